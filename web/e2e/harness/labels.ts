// Key labels as the page draws them, checked against the fitting rule in the page itself
// (labelCheck.js, which the window tests run in WebKit too), and the typefaces the label tests
// run with. Nothing here knows a font's measures, so the checks hold on any machine.
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { LABEL_FLOOR_PX, labelLineHeight } from '../../src/ui/labelFit';
import { checkLabels, type CheckedLabel, type LabelOutcome } from './labelCheck.js';
import { waitFor } from './wait';

export type { CheckedLabel, LabelOutcome };

// The faces the label tests force as the page's sans-serif, one browser each: desktops differ in
// which of them they have, and each has its own widths, ascent and descent (scripts/bootstrap
// installs them all).
export const SANS_SERIF_FACES = ['DejaVu Sans', 'Noto Sans', 'Liberation Sans', 'Nimbus Sans'];

// A fontconfig file that puts `face` first for sans-serif and is otherwise the system's own
// configuration: the value for FONTCONFIG_FILE. Generic requests alone are matched, before the
// system's rules add sans-serif to every family, so a page's named families stay what they are;
// Chromium asks for its sans-serif by its default setting's name, Arial.
export function sansSerifFontconfig(face: string): string {
  const file = join(mkdtempSync(join(tmpdir(), 'tolvex-fonts-')), 'fonts.conf');
  const first = (family: string) => `  <match target="pattern">
    <test qual="any" name="family"><string>${family}</string></test>
    <edit name="family" mode="prepend" binding="strong"><string>${face}</string></edit>
  </match>
`;
  writeFileSync(
    file,
    `<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
${first('sans-serif')}${first('Arial')}  <include ignore_missing="no">/etc/fonts/fonts.conf</include>
</fontconfig>
`,
  );
  return file;
}

// The sans-serif face the page draws with is `face`: the two measure a text alike, and unlike the
// other faces (a face missing from the machine falls back to another and fails here).
export async function expectSansSerif(page: Page, face: string): Promise<void> {
  const widths = await page.evaluate((faces) => {
    const context = document.createElement('canvas').getContext('2d')!;
    return ['sans-serif', ...faces].map((family) => {
      context.font = `600 40px ${family === 'sans-serif' ? family : `"${family}"`}`;
      return context.measureText('Hamburgefonstiv Studio 0123').width;
    });
  }, SANS_SERIF_FACES);
  const [generic, ...named] = widths;
  const same = SANS_SERIF_FACES.filter((_, index) => named[index] === generic);
  if (same.length !== 1 || same[0] !== face) {
    throw new Error(`sans-serif is drawn like ${JSON.stringify(same)}, not "${face}" (widths ${widths.join(', ')})`);
  }
}

const LINE_HEIGHTS: Record<number, number> = {};
for (let size = 1; size <= 72; size += 1) LINE_HEIGHTS[size] = labelLineHeight(size);

// Every key label under `root`, with what the rule found wrong in it; with `pixels`, judged on a
// screenshot of the page as well.
export async function drawnLabels(page: Page, root: string, { pixels = false } = {}): Promise<CheckedLabel[]> {
  const screenshot = pixels ? `data:image/png;base64,${(await page.screenshot()).toString('base64')}` : undefined;
  return page.evaluate(checkLabels, { selector: root, floor: LABEL_FLOOR_PX, lineHeights: LINE_HEIGHTS, screenshot });
}

// Checks every label under `root` (the part of it in view on a screenshot as well) and answers
// each label's outcome. Labels are fitted once the page has laid out their keys, so the check is
// repeated until it holds or the wait runs out (and then fails with what it found last, for every
// label that broke the rule).
export function expectLabelsFitted(page: Page, root: string): Promise<Map<string, LabelOutcome>> {
  return waitFor(
    async () => {
      await page.locator(root).scrollIntoViewIfNeeded();
      const drawn = await drawnLabels(page, root, { pixels: true });
      if (drawn.length === 0) throw new Error('no labels drawn');
      const failures = drawn.flatMap(({ label, problems }) => problems.map((what) => `${JSON.stringify(label)}: ${what}`));
      if (failures.length > 0) throw new Error(failures.join('; '));
      return new Map(drawn.map(({ label, outcome }) => [label, outcome]));
    },
    { timeoutMs: 5000, message: `the labels under ${root} fitted to their keys` },
  );
}
