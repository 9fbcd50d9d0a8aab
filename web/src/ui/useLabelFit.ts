// Fits a key's label to its key (labelFit.ts) in the page: text widths from a canvas in the
// label's own typeface, the label's width from one ResizeObserver shared by every key. A label is
// fitted again only when its width, its text or its size changes, never on every frame. The width
// observed is the key's content box, which the label fills: the key's size never follows its
// label, so a keystroke that takes the label onto another line reports nothing.
import { useCallback, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { flushSync } from 'react-dom';
import { fitLabel, type LabelFit, type MeasureText } from './labelFit';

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

type WidthListener = (width: number) => void;
const listeners = new Map<Element, WidthListener>();
let observer: ResizeObserver | null | undefined;

// The layout width (transforms such as a pressed key's scale do not count) of every observed
// key. The new sizes of all keys that changed are drawn together, before the frame is painted.
function sharedObserver(): ResizeObserver | null {
  if (observer === undefined) {
    observer =
      typeof ResizeObserver === 'undefined'
        ? null
        : new ResizeObserver((entries) => {
            flushSync(() => {
              for (const entry of entries) listeners.get(entry.target)?.(entry.contentRect.width);
            });
          });
  }
  return observer;
}

// The size `label` is drawn at inside `ref`'s element, whose own size is `fontSize` pixels and
// which fills the content box of `boxRef`'s element. The width comes only from the observer
// (delivered after layout, before the frame is painted), so a new label is fitted to the width
// last seen without forcing a layout.
export function useLabelFit(
  ref: RefObject<HTMLElement>,
  label: string,
  fontSize: number,
  boxRef: RefObject<HTMLElement>,
): LabelFit {
  const [fit, setFit] = useState<LabelFit>({ fontSize, cut: false });
  const width = useRef<number | null>(null);
  const measure = useRef<MeasureText | null>(null);
  const wanted = useRef({ label, fontSize });
  wanted.current = { label, fontSize };

  const refit = useCallback(() => {
    const { label: text, fontSize: size } = wanted.current;
    const next =
      width.current === null || !measure.current
        ? { fontSize: size, cut: false }
        : fitLabel(text, size, width.current, measure.current);
    setFit((previous) => (previous.fontSize === next.fontSize && previous.cut === next.cut ? previous : next));
  }, []);

  useLayoutEffect(() => {
    const element = ref.current;
    const box = boxRef.current;
    // Without a ResizeObserver (jsdom, old browsers) or canvas text metrics, labels keep their size.
    const watcher = sharedObserver();
    if (!element || !box || !watcher) return undefined;
    listeners.set(box, (seen) => {
      if (seen === width.current) return;
      width.current = seen;
      measure.current ??= measurerFor(element);
      refit();
    });
    watcher.observe(box);
    return () => {
      watcher.unobserve(box);
      listeners.delete(box);
      width.current = null;
    };
  }, [ref, boxRef, refit]);

  useLayoutEffect(refit, [label, fontSize, refit]);
  return fit;
}
