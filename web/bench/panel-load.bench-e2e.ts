// How fast a phone gets the LAN panel's token field: headless Chromium on a LAN-like address (not
// a secure context, so no service worker, as a phone over plain HTTP) with its CPU 4x slower and a
// slow network (1.6 Mbit/s down, 750 kbit/s up, 150 ms round trip), against the real LAN server.
// For a first visit (empty cache) and a second one (the same browser opening the panel again) it
// prints the bytes on the wire before the token field takes input, the time until it does (from
// the start of the navigation), and what went over the network. Rows: this build; the same files
// without their compressed copies; and, when TOLVEX_BENCH_BASELINE_LAN and
// TOLVEX_BENCH_BASELINE_WEB name another build's `tolvex-lan` and web build, that build. Prints
// the figures; asserts nothing.
//
//   npm run bench:web     (needs web/dist and build/dev/programs/tolvex-lan)
import { cpSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, it } from 'vitest';
import type { Browser, CDPSession, Page } from 'playwright-core';
import { launchBrowser } from '../e2e/harness/browser';
import { launchLanServer, launchServer, type RunningServer } from '../e2e/harness/launcher';
import { WEB_DIST_DIR } from '../e2e/harness/paths';
import { waitFor } from '../e2e/harness/wait';

const HOST = 'tolvex-panel.lan';
const RUNS = 5;
const CPU_SLOWDOWN = 4;
const NETWORK = {
  offline: false,
  latency: 150,
  downloadThroughput: 1_600_000 / 8,
  uploadThroughput: 750_000 / 8,
};
// Quiet time after which a visit counts as finished (later requests such as the favicon included).
const SETTLE_MS = 1500;
const TARGET_BYTES = 60_000;
const TARGET_FIELD_MS = 1500;

interface Fetch {
  path: string;
  status: number;
  bytes: number;
  fromCache: boolean;
  beforeField: boolean;
}

interface Visit {
  fieldMs: number;
  bytesBeforeField: number;
  fetches: Fetch[];
}

let browser: Browser;

beforeAll(async () => {
  browser = await launchBrowser({ hostsToLoopback: [HOST] });
});
afterAll(() => browser?.close());

// Records in the page when the token field is there and takes input, on the page's own clock.
function watchTokenField(page: Page) {
  return page.addInitScript(() => {
    const record = window as unknown as { __fieldReady?: { at: number; wall: number } };
    const check = () => {
      const field = document.getElementById('gate-token') as HTMLInputElement | null;
      if (record.__fieldReady || !field || field.disabled) return false;
      const at = performance.now();
      record.__fieldReady = { at, wall: performance.timeOrigin + at };
      return true;
    };
    const observer = new MutationObserver(() => {
      if (check()) observer.disconnect();
    });
    observer.observe(document, { childList: true, subtree: true });
  });
}

// One navigation to `url`: what went over the network (CDP's view) and when the field was ready.
async function visit(page: Page, cdp: CDPSession, url: string): Promise<Visit> {
  const requests = new Map<
    string,
    { path: string; wall: number; status: number; wireStatus: number | null; bytes: number; fromCache: boolean; done: boolean }
  >();
  let lastActivity = Date.now();
  const onSent = (event: { requestId: string; request: { url: string }; wallTime: number }) => {
    const address = new URL(event.request.url);
    if (!address.protocol.startsWith('http')) return;
    requests.set(event.requestId, {
      path: address.pathname,
      wall: event.wallTime * 1000,
      status: 0,
      wireStatus: null,
      bytes: 0,
      fromCache: false,
      done: false,
    });
    lastActivity = Date.now();
  };
  const onResponse = (event: { requestId: string; response: { status: number; fromDiskCache?: boolean } }) => {
    const entry = requests.get(event.requestId);
    if (!entry) return;
    entry.status = event.response.status;
    entry.fromCache ||= event.response.fromDiskCache === true;
  };
  // The status on the wire (a revalidated file is 304 there, 200 to the page).
  const onWire = (event: { requestId: string; statusCode: number }) => {
    const entry = requests.get(event.requestId);
    if (entry) entry.wireStatus = event.statusCode;
  };
  const onCached = (event: { requestId: string }) => {
    const entry = requests.get(event.requestId);
    if (entry) entry.fromCache = true;
  };
  const onFinished = (event: { requestId: string; encodedDataLength: number }) => {
    const entry = requests.get(event.requestId);
    if (!entry) return;
    entry.bytes = event.encodedDataLength;
    entry.done = true;
    lastActivity = Date.now();
  };
  cdp.on('Network.requestWillBeSent', onSent);
  cdp.on('Network.responseReceived', onResponse);
  cdp.on('Network.responseReceivedExtraInfo', onWire);
  cdp.on('Network.requestServedFromCache', onCached);
  cdp.on('Network.loadingFinished', onFinished);
  try {
    await page.goto(url);
    const ready = await waitFor(
      () => page.evaluate(() => (window as unknown as { __fieldReady?: { at: number; wall: number } }).__fieldReady ?? null),
      { message: 'the token field', timeoutMs: 60000 },
    );
    await waitFor(() => Date.now() - lastActivity > SETTLE_MS && [...requests.values()].every((entry) => entry.done), {
      message: 'a quiet network',
      timeoutMs: 60000,
    });
    // The field takes what is typed.
    await page.getByLabel('Connection token').fill('ab12cd');
    const fetches = [...requests.values()].map((entry) => ({
      path: entry.path,
      status: entry.wireStatus ?? entry.status,
      bytes: entry.fromCache ? 0 : entry.bytes,
      fromCache: entry.fromCache,
      beforeField: entry.wall <= ready.wall,
    }));
    const bytesBeforeField = fetches.filter((fetch) => fetch.beforeField).reduce((sum, fetch) => sum + fetch.bytes, 0);
    return { fieldMs: ready.at, bytesBeforeField, fetches };
  } finally {
    cdp.off('Network.requestWillBeSent', onSent);
    cdp.off('Network.responseReceived', onResponse);
    cdp.off('Network.responseReceivedExtraInfo', onWire);
    cdp.off('Network.requestServedFromCache', onCached);
    cdp.off('Network.loadingFinished', onFinished);
  }
}

// A first and a second visit in a fresh browser profile.
async function twoVisits(server: RunningServer) {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
  try {
    const page = await context.newPage();
    await watchTokenField(page);
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions', NETWORK);
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: CPU_SLOWDOWN });
    const url = `http://${HOST}:${server.port}/`;
    const first = await visit(page, cdp, url);
    const second = await visit(page, cdp, url);
    return { first, second };
  } finally {
    await context.close();
  }
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const kb = (bytes: number) => `${(bytes / 1000).toFixed(1)} kB`;
const networked = (fetches: Fetch[]) => fetches.filter((fetch) => !fetch.fromCache);
const describeFetches = (fetches: Fetch[]) =>
  networked(fetches)
    .map((fetch) => `${fetch.path} ${fetch.status} ${kb(fetch.bytes)}${fetch.beforeField ? '' : ' (after the field)'}`)
    .join(', ');

interface Row {
  name: string;
  runs: Array<{ first: Visit; second: Visit }>;
}

function report(rows: Row[]) {
  const lines = [
    `LAN panel load, CPU ${CPU_SLOWDOWN}x slower, ${NETWORK.downloadThroughput * 8 / 1e6} Mbit/s, ${NETWORK.latency} ms round trip, median of ${RUNS}`,
    `${'build'.padEnd(24)}${'first: bytes'.padStart(14)}${'field'.padStart(10)}${'second: bytes'.padStart(16)}${'field'.padStart(10)}${'fetched'.padStart(9)}`,
  ];
  for (const row of rows) {
    const first = row.runs.map((run) => run.first);
    const second = row.runs.map((run) => run.second);
    lines.push(
      `${row.name.padEnd(24)}${kb(median(first.map((v) => v.bytesBeforeField))).padStart(14)}` +
        `${`${median(first.map((v) => v.fieldMs)).toFixed(0)} ms`.padStart(10)}` +
        `${kb(median(second.map((v) => networked(v.fetches).reduce((sum, f) => sum + f.bytes, 0)))).padStart(16)}` +
        `${`${median(second.map((v) => v.fieldMs)).toFixed(0)} ms`.padStart(10)}` +
        `${String(median(second.map((v) => networked(v.fetches).length))).padStart(9)}`,
    );
  }
  for (const row of rows) {
    lines.push(`${row.name}, first visit: ${describeFetches(row.runs[0].first.fetches)}`);
    lines.push(`${row.name}, second visit: ${describeFetches(row.runs[0].second.fetches)}`);
  }
  const own = rows[0].runs;
  lines.push(
    `targets: at most ${kb(TARGET_BYTES)} before the field (${kb(median(own.map((run) => run.first.bytesBeforeField)))}), ` +
      `field within ${TARGET_FIELD_MS} ms on a first visit (${median(own.map((run) => run.first.fieldMs)).toFixed(0)} ms), ` +
      `a second visit fetching only the entry page (${describeFetches(own[0].second.fetches)})`,
  );
  console.log(lines.join('\n'));
}

async function measure(name: string, start: () => Promise<RunningServer>): Promise<Row> {
  const server = await start();
  try {
    const runs = [];
    for (let run = 0; run < RUNS; run += 1) runs.push(await twoVisits(server));
    return { name, runs };
  } finally {
    await server.stop();
  }
}

it('loads the token field on a slow phone', async () => {
  const plainDist = mkdtempSync(join(tmpdir(), 'tolvex-plain-dist-'));
  cpSync(WEB_DIST_DIR, plainDist, { recursive: true, filter: (source) => !/\.(br|gz)$/.test(source) });
  try {
    const rows = [
      await measure('this build', () => launchLanServer()),
      await measure('no compressed copies', () => launchLanServer({ webDir: plainDist })),
    ];
    const baselineLan = process.env.TOLVEX_BENCH_BASELINE_LAN;
    const baselineWeb = process.env.TOLVEX_BENCH_BASELINE_WEB;
    if (baselineLan && baselineWeb) {
      rows.push(await measure('baseline build', () => launchServer({ program: baselineLan, args: ['--web-dir', baselineWeb] })));
    }
    report(rows);
  } finally {
    rmSync(plainDist, { recursive: true, force: true });
  }
}, 600000);
