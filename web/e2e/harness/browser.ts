// Headless Debian Chromium for page tests. Playwright gives every launch a fresh profile.
import { chromium, type Browser, type Page } from 'playwright-core';
import { CHROMIUM } from './paths';

export const CHROMIUM_ARGS = [
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export interface BrowserOptions {
  // Host names mapped to 127.0.0.1, e.g. a LAN-like name that is not a secure context.
  hostsToLoopback?: string[];
  // Set in the browser's environment over the test's own (FONTCONFIG_FILE, say).
  env?: Record<string, string>;
}

export function launchBrowser(options: BrowserOptions = {}): Promise<Browser> {
  const rules = (options.hostsToLoopback ?? []).map((host) => `MAP ${host} 127.0.0.1`);
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    chromiumSandbox: false,
    timeout: 60000,
    ...(options.env ? { env: { ...process.env, ...options.env } } : {}),
    args: [...CHROMIUM_ARGS, ...(rules.length > 0 ? [`--host-resolver-rules=${rules.join(',')}`] : [])],
  });
}

// Collects the page's uncaught errors and console errors, to assert that there were none. The
// browser's own lines about failed loads (the favicon's 404, a fetch made offline on purpose) are
// left out: tests check network outcomes themselves.
export function collectPageErrors(page: Page): string[] {
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error' && !message.text().startsWith('Failed to load resource:')) errors.push(message.text());
  });
  return errors;
}
