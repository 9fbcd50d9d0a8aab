// Fits a key's label to its key (labelFit.ts) in the page: text widths from a canvas in the
// label's own typeface, the key's content box from one ResizeObserver shared by every key. A label
// is fitted again only when that box, its text or its size changes, never on every frame. The box
// observed is the key's content box, which the label fills: the key's size never follows its
// label, so a keystroke that takes the label onto another line reports nothing.
import { useCallback, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { flushSync } from 'react-dom';
import { fitLabel, type LabelBox, type LabelFit, type MeasureText } from './labelFit';

// Widths already measured, by font and text; cleared when it grows past this many entries.
const MEASURE_CACHE_LIMIT = 4000;
const widths = new Map<string, number>();
let canvasContext: CanvasRenderingContext2D | null | undefined;

function context2d(): CanvasRenderingContext2D | null {
  if (canvasContext === undefined) canvasContext = document.createElement('canvas').getContext('2d');
  return canvasContext;
}

// Measures text in `element`'s typeface, or null when the page cannot measure text.
function measurerFor(element: HTMLElement): MeasureText | null {
  const context = context2d();
  if (!context) return null;
  const style = getComputedStyle(element);
  const face = `${style.fontStyle} ${style.fontWeight}`;
  const family = style.fontFamily;
  return (text, fontSize) => {
    const font = `${face} ${fontSize}px ${family}`;
    const key = `${font}\u0000${text}`;
    let width = widths.get(key);
    if (width === undefined) {
      if (widths.size >= MEASURE_CACHE_LIMIT) widths.clear();
      context.font = font;
      width = context.measureText(text).width;
      widths.set(key, width);
    }
    return width;
  };
}

type BoxListener = (box: LabelBox) => void;
const listeners = new Map<Element, BoxListener>();
let observer: ResizeObserver | null | undefined;

// The layout size (transforms such as a pressed key's scale do not count) of every observed key's
// content box. The new sizes of all keys that changed are drawn together, before the frame is
// painted.
function sharedObserver(): ResizeObserver | null {
  if (observer === undefined) {
    observer =
      typeof ResizeObserver === 'undefined'
        ? null
        : new ResizeObserver((entries) => {
            flushSync(() => {
              for (const entry of entries) {
                const { width, height } = entry.contentRect;
                listeners.get(entry.target)?.({ width, height });
              }
            });
          });
  }
  return observer;
}

export interface FittedLabel extends LabelFit {
  // The height of the content box the label fills, once observed: the label is never drawn
  // taller, whatever the engine makes of a percentage of a key sized by its aspect ratio.
  boxHeight: number | null;
}

const sameFit = (a: FittedLabel, b: FittedLabel) =>
  a.fontSize === b.fontSize && a.cut === b.cut && a.lines === b.lines && a.boxHeight === b.boxHeight;

// How `label` is drawn inside `ref`'s element, whose own size is `fontSize` pixels and which fills
// the content box of `boxRef`'s element. The box comes only from the observer (delivered after
// layout, before the frame is painted), so a new label is fitted to the box last seen without
// forcing a layout.
export function useLabelFit(
  ref: RefObject<HTMLElement>,
  label: string,
  fontSize: number,
  boxRef: RefObject<HTMLElement>,
): FittedLabel {
  const [fit, setFit] = useState<FittedLabel>({ fontSize, cut: false, lines: null, boxHeight: null });
  const box = useRef<LabelBox | null>(null);
  const measure = useRef<MeasureText | null>(null);
  const wanted = useRef({ label, fontSize });
  wanted.current = { label, fontSize };

  const refit = useCallback(() => {
    const { label: text, fontSize: size } = wanted.current;
    const seen = box.current;
    const next: FittedLabel =
      seen === null || !measure.current
        ? { fontSize: size, cut: false, lines: null, boxHeight: seen?.height ?? null }
        : { ...fitLabel(text, size, seen, measure.current), boxHeight: seen.height };
    setFit((previous) => (sameFit(previous, next) ? previous : next));
  }, []);

  useLayoutEffect(() => {
    const element = ref.current;
    const target = boxRef.current;
    // Without a ResizeObserver (jsdom, old browsers) or canvas text metrics, labels keep their size.
    const watcher = sharedObserver();
    if (!element || !target || !watcher) return undefined;
    listeners.set(target, (seen) => {
      if (seen.width === box.current?.width && seen.height === box.current.height) return;
      box.current = seen;
      measure.current ??= measurerFor(element);
      refit();
    });
    watcher.observe(target);
    return () => {
      watcher.unobserve(target);
      listeners.delete(target);
      box.current = null;
    };
  }, [ref, boxRef, refit]);

  useLayoutEffect(refit, [label, fontSize, refit]);
  return fit;
}
