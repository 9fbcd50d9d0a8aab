// Key labels as the page draws them, checked against the fitting rule with the page's own
// measurements: each word's width in the label's computed typeface at every size the rule may
// pick, and the key's content box. Nothing here knows a font, so the checks hold on any machine.
import { expect } from 'vitest';
import type { Page } from 'playwright-core';
import { waitFor } from './wait';

// Below this size a label is not shrunk further: a word still too wide is cut instead.
const FLOOR_PX = 10;

export interface DrawnLabel {
  label: string;
  // The key's own size (the button's title font size) and the size the label is drawn at.
  ownSize: number;
  fontSize: number;
  cut: boolean;
  // The width of the key's content box, which the label spans.
  room: number;
  // The widest word of the label at each whole size from the floor to the key's own size.
  widestAt: Record<number, number>;
  // A line of the label runs past its box (the style sheet draws an ellipsis there).
  overflows: boolean;
  // Words of the label drawn over more than one line.
  brokenWords: string[];
}

// How every key label under `root` is drawn, with the widths the rule decides by.
export function drawnLabels(page: Page, root: string): Promise<DrawnLabel[]> {
  return page.evaluate(
    ({ selector, floor }) => {
      const context = document.createElement('canvas').getContext('2d')!;
      const px = (value: string) => Number.parseFloat(value) || 0;
      return [...document.querySelectorAll<HTMLElement>(`${selector} .key-tile__label`)].map((label) => {
        const key = label.closest<HTMLElement>('.key-tile')!;
        const keyStyle = getComputedStyle(key);
        const labelStyle = getComputedStyle(label);
        const text = label.textContent ?? '';
        const words = text.split(/\s+/u).filter((word) => word !== '');
        const ownSize = px(keyStyle.fontSize);
        const widestAt: Record<number, number> = {};
        for (let size = Math.min(floor, ownSize); size <= ownSize; size += 1) {
          context.font = `${labelStyle.fontStyle} ${labelStyle.fontWeight} ${size}px ${labelStyle.fontFamily}`;
          widestAt[size] = Math.max(0, ...words.map((word) => context.measureText(word).width));
        }
        const box = key.getBoundingClientRect();
        const room =
          box.width -
          px(keyStyle.borderLeftWidth) -
          px(keyStyle.borderRightWidth) -
          px(keyStyle.paddingLeft) -
          px(keyStyle.paddingRight);
        const brokenWords: string[] = [];
        const node = label.firstChild;
        if (node && node.nodeType === Node.TEXT_NODE) {
          for (const match of text.matchAll(/\S+/gu)) {
            const range = document.createRange();
            range.setStart(node, match.index ?? 0);
            range.setEnd(node, (match.index ?? 0) + match[0].length);
            const lines = new Set([...range.getClientRects()].map((rect) => Math.round(rect.top)));
            if (lines.size > 1) brokenWords.push(match[0]);
          }
        }
        return {
          label: text,
          ownSize,
          fontSize: px(labelStyle.fontSize),
          cut: label.dataset.cut === 'true',
          room,
          widestAt,
          overflows: label.scrollWidth > label.clientWidth,
          brokenWords,
        };
      });
    },
    { selector: root, floor: FLOOR_PX },
  );
}

export type LabelOutcome = 'kept' | 'shrunk' | 'cut';

// Checks one drawn label against the rule and tells which of its three outcomes it took. The
// page keeps up to a pixel of room beside a fitted word, so "fits" is checked both with and
// without that pixel: the drawn size must lie between the two answers.
export function expectFitted(drawn: DrawnLabel): LabelOutcome {
  const name = JSON.stringify(drawn.label);
  const floor = Math.min(FLOOR_PX, drawn.ownSize);
  const largestFitting = (room: number) => {
    for (let size = drawn.ownSize; size >= floor; size -= 1) if (drawn.widestAt[size] <= room) return size;
    return null;
  };
  const loose = largestFitting(drawn.room);
  const tight = largestFitting(drawn.room - 1);
  expect(drawn.brokenWords, `${name}: words broken across lines`).toEqual([]);
  expect(Number.isInteger(drawn.fontSize), `${name}: a whole size`).toBe(true);
  if (drawn.cut) {
    expect(drawn.fontSize, `${name}: cut only at the floor`).toBe(floor);
    expect(tight, `${name}: cut although every word fits at ${tight} px`).toBeNull();
    // A word within the spare pixel of fitting may still be drawn whole; any wider runs into the
    // ellipsis.
    if (loose === null) expect(drawn.overflows, `${name}: the cut word runs into the ellipsis`).toBe(true);
    return 'cut';
  }
  expect(loose, `${name}: a word wider than the key even at the floor is not cut`).not.toBeNull();
  expect(drawn.fontSize, `${name}: larger than the largest size at which every word fits`).toBeLessThanOrEqual(loose!);
  expect(drawn.fontSize, `${name}: smaller than the largest size at which every word fits`).toBeGreaterThanOrEqual(
    tight ?? floor,
  );
  expect(drawn.overflows, `${name}: a line runs past the key although the label is not cut`).toBe(false);
  return drawn.fontSize === drawn.ownSize ? 'kept' : 'shrunk';
}

// Checks every label under `root` and answers each label's outcome. Labels are fitted once the
// page has laid out their keys, so the check is repeated until it holds or the wait runs out
// (and then fails with what it found last).
export function expectLabelsFitted(page: Page, root: string): Promise<Map<string, LabelOutcome>> {
  return waitFor(
    async () => {
      const drawn = await drawnLabels(page, root);
      expect(drawn.length, 'labels drawn').toBeGreaterThan(0);
      return new Map(drawn.map((label) => [label.label, expectFitted(label)]));
    },
    { timeoutMs: 5000, message: `the labels under ${root} fitted to their keys` },
  );
}
