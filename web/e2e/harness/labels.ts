// Key labels as the page draws them, checked against the fitting rule with the page's own
// measurements: each word's width in the label's computed typeface at every size the rule may
// pick, the key's content box, and how tall the label is at each of those sizes as the browser
// itself breaks its lines (a copy of the label laid out in the key's width). Nothing here knows a
// font, so the checks hold on any machine.
import { expect } from 'vitest';
import type { Page } from 'playwright-core';
import { LABEL_FLOOR_PX, labelLineHeight } from '../../src/ui/labelFit';
import { waitFor } from './wait';

export interface DrawnLabel {
  label: string;
  // The key's own size (the button's title font size) and the size the label is drawn at.
  ownSize: number;
  fontSize: number;
  // The label's line height as drawn, and the one the page sets for its size.
  lineHeight: number;
  wantedLineHeight: number;
  // A word is cut (wider than the key even at the floor).
  cut: boolean;
  // How many lines the page shows when the lines do not all fit even at the floor, else null.
  shownLines: number | null;
  // The key's content box, which the label spans.
  room: number;
  roomHeight: number;
  // The widest word of the label at each whole size from the floor to the key's own size.
  widestAt: Record<number, number>;
  // How tall the label is at each of those sizes when its lines break in the key's width, and in
  // that width less the pixel the page keeps beside a line.
  heightAt: Record<number, number>;
  tightHeightAt: Record<number, number>;
  // A line of the label runs past its box (the style sheet draws an ellipsis there).
  overflows: boolean;
  // Words of the label drawn over more than one line.
  brokenWords: string[];
  // The label's lines drawn (or hidden) outside the key's content box, in the order of the text.
  linesOutside: number;
  // The lines that show, inside the label's own box.
  visibleLines: number;
  // The label's box lies inside the key's content box.
  boxInside: boolean;
}

// How every key label under `root` is drawn, with the widths and heights the rule decides by.
export function drawnLabels(page: Page, root: string): Promise<DrawnLabel[]> {
  const lineHeights: Record<number, number> = {};
  for (let size = 1; size <= 72; size += 1) lineHeights[size] = labelLineHeight(size);
  return page.evaluate(
    ({ selector, floor, lineHeights }) => {
      const context = document.createElement('canvas').getContext('2d')!;
      const px = (value: string) => Number.parseFloat(value) || 0;
      // Half a device pixel: how far layout may round a box's edge.
      const snap = 0.5 / window.devicePixelRatio;
      return [...document.querySelectorAll<HTMLElement>(`${selector} .key-tile__label`)].map((label) => {
        const key = label.closest<HTMLElement>('.key-tile')!;
        const keyStyle = getComputedStyle(key);
        const labelStyle = getComputedStyle(label);
        const text = label.textContent ?? '';
        const words = text.split(/[ \t\r\n]+/u).filter((word) => word !== '');
        const ownSize = px(keyStyle.fontSize);
        const box = key.getBoundingClientRect();
        const content = {
          left: box.left + px(keyStyle.borderLeftWidth) + px(keyStyle.paddingLeft),
          right: box.right - px(keyStyle.borderRightWidth) - px(keyStyle.paddingRight),
          top: box.top + px(keyStyle.borderTopWidth) + px(keyStyle.paddingTop),
          bottom: box.bottom - px(keyStyle.borderBottomWidth) - px(keyStyle.paddingBottom),
        };
        const room = content.right - content.left;
        const roomHeight = content.bottom - content.top;

        // A copy of the label in the key, laid out in a given width at a given size with the line
        // height the page gives that size, and nothing else of the drawn label's own style.
        const probe = document.createElement('span');
        probe.className = 'key-tile__label';
        probe.textContent = text;
        probe.style.cssText = 'position:absolute;left:0;top:0;visibility:hidden;max-height:none;';
        key.append(probe);
        const heightIn = (width: number, size: number) => {
          probe.style.width = `${width}px`;
          probe.style.fontSize = `${size}px`;
          probe.style.lineHeight = `${lineHeights[size]}px`;
          return probe.getBoundingClientRect().height;
        };
        const widestAt: Record<number, number> = {};
        const heightAt: Record<number, number> = {};
        const tightHeightAt: Record<number, number> = {};
        for (let size = Math.min(floor, ownSize); size <= ownSize; size += 1) {
          context.font = `${labelStyle.fontStyle} ${labelStyle.fontWeight} ${size}px ${labelStyle.fontFamily}`;
          widestAt[size] = Math.max(0, ...words.map((word) => context.measureText(word).width));
          heightAt[size] = heightIn(room, size);
          tightHeightAt[size] = heightIn(room - 1, size);
        }
        probe.remove();

        const brokenWords: string[] = [];
        const lineBoxes = new Map<number, DOMRect>();
        const node = label.firstChild;
        if (node && node.nodeType === Node.TEXT_NODE) {
          for (const match of text.matchAll(/\S+/gu)) {
            const range = document.createRange();
            range.setStart(node, match.index ?? 0);
            range.setEnd(node, (match.index ?? 0) + match[0].length);
            const rects = [...range.getClientRects()].filter((rect) => rect.width > 0);
            const lines = new Set(rects.map((rect) => Math.round(rect.top)));
            if (lines.size > 1) brokenWords.push(match[0]);
            for (const rect of rects) lineBoxes.set(Math.round(rect.top), rect);
          }
        }
        const own = label.getBoundingClientRect();
        const lines = [...lineBoxes.values()];
        const inside = (rect: DOMRect, within: { top: number; bottom: number }) =>
          rect.top >= within.top - snap && rect.bottom <= within.bottom + snap;
        return {
          label: text,
          ownSize,
          fontSize: px(labelStyle.fontSize),
          lineHeight: px(labelStyle.lineHeight),
          wantedLineHeight: lineHeights[px(labelStyle.fontSize)] ?? 0,
          cut: label.dataset.cut === 'true',
          shownLines: label.dataset.lines === undefined ? null : Number(label.dataset.lines),
          room,
          roomHeight,
          widestAt,
          heightAt,
          tightHeightAt,
          overflows: label.scrollWidth > label.clientWidth,
          brokenWords,
          linesOutside: lines.filter((rect) => !inside(rect, content)).length,
          visibleLines: lines.filter((rect) => inside(rect, own)).length,
          boxInside: own.top >= content.top - snap && own.bottom <= content.bottom + snap,
        };
      });
    },
    { selector: root, floor: LABEL_FLOOR_PX, lineHeights },
  );
}

// Kept at its own size, shrunk, a word cut at the floor, or lines cut at the floor (and no word).
export type LabelOutcome = 'kept' | 'shrunk' | 'cut' | 'lines cut';

// Checks one drawn label against the rule and tells which of its outcomes it took. The
// page keeps up to a pixel of room beside a line, so "fits" is checked both with and without
// that pixel: the drawn size must lie between the two answers. Lines the browser breaks must fit
// the key's height at the drawn size, and every drawn line lies inside the key's content box.
export function expectFitted(drawn: DrawnLabel): LabelOutcome {
  const name = JSON.stringify(drawn.label);
  const floor = Math.min(LABEL_FLOOR_PX, drawn.ownSize);
  const largestFitting = (fits: (size: number) => boolean) => {
    for (let size = drawn.ownSize; size >= floor; size -= 1) if (fits(size)) return size;
    return null;
  };
  const loose = largestFitting((size) => drawn.widestAt[size] <= drawn.room && drawn.heightAt[size] <= drawn.roomHeight);
  const tight = largestFitting(
    (size) => drawn.widestAt[size] <= drawn.room - 1 && drawn.tightHeightAt[size] <= drawn.roomHeight,
  );
  expect(drawn.brokenWords, `${name}: words broken across lines`).toEqual([]);
  expect(Number.isInteger(drawn.fontSize), `${name}: a whole size`).toBe(true);
  expect(drawn.lineHeight, `${name}: the line height the page sets for the size`).toBe(drawn.wantedLineHeight);
  expect(drawn.boxInside, `${name}: the label's box inside the key's content box`).toBe(true);
  if (drawn.cut || drawn.shownLines !== null) {
    expect(drawn.fontSize, `${name}: cut only at the floor`).toBe(floor);
    expect(tight, `${name}: cut although the label fits at ${tight} px`).toBeNull();
    if (drawn.cut) {
      expect(drawn.widestAt[floor] > drawn.room - 1, `${name}: a word cut although every word fits the width`).toBe(true);
      // A word within a pixel of fitting, either side of the room, may still be drawn whole (or
      // overflow by less than the page's scroll sizes show); any wider runs into the ellipsis.
      if (drawn.widestAt[floor] > drawn.room + 1) expect(drawn.overflows, `${name}: the cut word runs into the ellipsis`).toBe(true);
    }
    if (drawn.shownLines !== null) {
      expect(drawn.tightHeightAt[floor], `${name}: lines cut although they fit the height`).toBeGreaterThan(drawn.roomHeight);
      expect(drawn.shownLines, `${name}: as many whole lines as fit the key`).toBe(
        Math.max(1, Math.floor(drawn.roomHeight / drawn.lineHeight)),
      );
      expect(drawn.visibleLines, `${name}: the lines shown`).toBe(drawn.shownLines);
    } else {
      expect(drawn.linesOutside, `${name}: lines outside the key although none is cut`).toBe(0);
    }
    return drawn.cut ? 'cut' : 'lines cut';
  }
  expect(loose, `${name}: a label that does not fit its key even at the floor is not cut`).not.toBeNull();
  expect(drawn.fontSize, `${name}: larger than the largest size at which the label fits`).toBeLessThanOrEqual(loose!);
  expect(drawn.fontSize, `${name}: smaller than the largest size at which the label fits`).toBeGreaterThanOrEqual(
    tight ?? floor,
  );
  expect(drawn.overflows, `${name}: a line runs past the key although the label is not cut`).toBe(false);
  expect(drawn.linesOutside, `${name}: lines outside the key's content box`).toBe(0);
  return drawn.fontSize === drawn.ownSize ? 'kept' : 'shrunk';
}

// Checks every label under `root` and answers each label's outcome. Labels are fitted once the
// page has laid out their keys, so the check is repeated until it holds or the wait runs out
// (and then fails with what it found last, for every label that broke the rule).
export function expectLabelsFitted(page: Page, root: string): Promise<Map<string, LabelOutcome>> {
  return waitFor(
    async () => {
      const drawn = await drawnLabels(page, root);
      expect(drawn.length, 'labels drawn').toBeGreaterThan(0);
      const outcomes = new Map<string, LabelOutcome>();
      const failures: string[] = [];
      for (const label of drawn) {
        try {
          outcomes.set(label.label, expectFitted(label));
        } catch (error) {
          failures.push(error instanceof Error ? error.message.split('\n')[0] : String(error));
        }
      }
      if (failures.length > 0) throw new Error(failures.join('; '));
      return outcomes;
    },
    { timeoutMs: 5000, message: `the labels under ${root} fitted to their keys` },
  );
}
