// The accessibility check of a page: axe-core, put into the page through the browser's debugging
// protocol (so no page policy stops it), run over the whole document, and its violations given
// back as short lines that name the rule, the element and what is wrong.
//
// axe cannot measure text over a gradient (the page's own background, a primary button) and leaves
// it unchecked. So the check runs twice: once with every plain gradient standing as its first
// colour, once as its last, and the text must pass over both ends. Text shadows are taken away
// meanwhile: axe reads a key label's soft drop shadow as an outline and measures the text against
// it, while the text has to stand on its background without one.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import type { Page } from 'playwright-core';

const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

interface AxeNode {
  target: string[];
  failureSummary?: string;
}

interface AxeResult {
  id: string;
  nodes: AxeNode[];
}

type GradientEnd = 'first' | 'last';

// Replaces every gradient made only of colours by one of its ends and takes text shadows away (or,
// with null, puts the page back as it was).
function standInGradients(end: GradientEnd | null) {
  const marker = 'data-axe-stand-in';
  const changed = ['background-image', 'background-color', 'transition', 'text-shadow'];
  for (const element of Array.from(document.querySelectorAll<HTMLElement>(`[${marker}]`))) {
    const saved = JSON.parse(element.getAttribute(marker) ?? '{}') as Record<string, [string, string]>;
    for (const property of changed) {
      const [value, priority] = saved[property] ?? ['', ''];
      if (value === '') element.style.removeProperty(property);
      else element.style.setProperty(property, value, priority);
    }
    element.removeAttribute(marker);
  }
  if (end === null) return;
  for (const element of Array.from(document.querySelectorAll<HTMLElement>('body, body *'))) {
    const style = getComputedStyle(element);
    const image = style.backgroundImage;
    const colours = image.includes('gradient(') && !image.includes('url(') ? image.match(/rgba?\([^)]*\)/g) : null;
    const shadowed = style.textShadow !== 'none';
    if (!colours && !shadowed) continue;
    // The element's own inline values (a key's colour, say) come back afterwards.
    const saved = Object.fromEntries(changed.map((property) => [property, [element.style.getPropertyValue(property), element.style.getPropertyPriority(property)]]));
    element.setAttribute(marker, JSON.stringify(saved));
    // No transition, or a colour would be read on its way in.
    element.style.setProperty('transition', 'none', 'important');
    if (shadowed) element.style.setProperty('text-shadow', 'none', 'important');
    if (colours) {
      // The gradient's end over the element's own colour, as it is drawn.
      const channels = (colour: string) => (colour.match(/[\d.]+/g) ?? []).map(Number);
      const [r, g, b, a = 1] = channels(end === 'first' ? colours[0] : colours[colours.length - 1]);
      const [R, G, B, A = 1] = channels(style.backgroundColor);
      const alpha = a + A * (1 - a);
      const mix = (top: number, under: number) => (alpha === 0 ? 0 : Math.round((top * a + under * A * (1 - a)) / alpha));
      element.style.setProperty('background-image', 'none', 'important');
      element.style.setProperty('background-color', `rgba(${mix(r, R)}, ${mix(g, G)}, ${mix(b, B)}, ${alpha})`, 'important');
    }
  }
}

function lines(results: AxeResult[]): string[] {
  return results.flatMap(({ id, nodes }) =>
    nodes.map((node) => `${id} ${node.target.join(' ')}: ${(node.failureSummary ?? '').replace(/\s+/g, ' ').trim()}`),
  );
}

// One line per element that breaks a rule, e.g. "color-contrast .url-row__name: ... 3.95 ...".
export async function accessibilityViolations(page: Page): Promise<string[]> {
  const loaded = await page.evaluate(() => 'axe' in window);
  if (!loaded) await page.evaluate(AXE_SOURCE);
  // A dialog fading in or a menu dropping down is measured once it stands: mid-way its text is
  // still half transparent and reads as a contrast fault.
  await page.evaluate(async () => {
    const running = document.getAnimations().filter((animation) => animation.effect?.getTiming().iterations !== Infinity);
    await Promise.all(running.map((animation) => animation.finished.catch(() => undefined)));
  });
  const found = new Set<string>();
  for (const end of ['first', 'last'] as const) {
    await page.evaluate(standInGradients, end);
    try {
      const violations = await page.evaluate(async (onlyContrast: boolean) => {
        type Axe = { run(context: Document, options: object): Promise<{ violations: AxeResult[] }> };
        const axe = (window as unknown as { axe: Axe }).axe;
        // The default rules (WCAG 2.1 A and AA and the common best practices) the first time; then
        // only the contrast of text over the gradients' other end.
        const options = onlyContrast ? { runOnly: ['color-contrast'], resultTypes: ['violations'] } : { resultTypes: ['violations'] };
        const result = await axe.run(document, options);
        return result.violations.map(({ id, nodes }) => ({ id, nodes: nodes.map(({ target, failureSummary }) => ({ target, failureSummary })) }));
      }, end === 'last');
      for (const line of lines(violations)) found.add(line);
    } finally {
      await page.evaluate(standInGradients, null);
    }
  }
  return [...found];
}
