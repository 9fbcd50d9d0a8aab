// Fits a key's label to its key (labelFit.ts) in the page: text widths from a canvas in the
// label's own typeface, the key's content box from one ResizeObserver shared by every key. The fit
// is worked out while the key is drawn, from the box last seen, so a keystroke in a label draws
// its key once, fitted. The box observed is the key's content box, which the label fills: the
// key's size never follows its label, so a keystroke that takes the label onto another line
// reports nothing, and a label is fitted again only when that box, its text or its size changes.
import { useLayoutEffect, useMemo, useRef, useState, type RefObject } from 'react';
import { flushSync } from 'react-dom';
import { fitLabel, type LabelBox, type LabelFit, type MeasureText } from './labelFit';

// Texts already measured, by typeface; a typeface's table is cleared when it holds this many.
const MEASURE_CACHE_LIMIT = 2000;
// Each text's widths by whole size.
const measuredByFace = new Map<string, Map<string, number[]>>();
let canvasContext: CanvasRenderingContext2D | null | undefined;
let canvasFont = '';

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
  const faceKey = `${face}|${family}`;
  let measured = measuredByFace.get(faceKey);
  if (!measured) {
    measured = new Map();
    measuredByFace.set(faceKey, measured);
  }
  const texts = measured;
  return (text, fontSize) => {
    let bySize = texts.get(text);
    if (!bySize) {
      if (texts.size >= MEASURE_CACHE_LIMIT) texts.clear();
      bySize = [];
      texts.set(text, bySize);
    }
    let width = bySize[fontSize];
    if (width === undefined) {
      const font = `${face} ${fontSize}px ${family}`;
      if (font !== canvasFont) {
        context.font = font;
        canvasFont = font;
      }
      width = context.measureText(text).width;
      bySize[fontSize] = width;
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

interface Seen {
  box: LabelBox;
  measure: MeasureText | null;
}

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
  const [seen, setSeen] = useState<Seen | null>(null);
  const measure = useRef<MeasureText | null | undefined>(undefined);

  useLayoutEffect(() => {
    const element = ref.current;
    const target = boxRef.current;
    // Without a ResizeObserver (jsdom, old browsers) or canvas text metrics, labels keep their size.
    const watcher = sharedObserver();
    if (!element || !target || !watcher) return undefined;
    listeners.set(target, (box) => {
      if (measure.current === undefined) measure.current = measurerFor(element);
      const typeface = measure.current;
      setSeen((previous) =>
        previous && previous.box.width === box.width && previous.box.height === box.height
          ? previous
          : { box, measure: typeface },
      );
    });
    watcher.observe(target);
    return () => {
      watcher.unobserve(target);
      listeners.delete(target);
      setSeen(null);
    };
  }, [ref, boxRef]);

  return useMemo(() => {
    if (!seen?.measure) return { fontSize, cut: false, lines: null, shown: null, boxHeight: seen?.box.height ?? null };
    return { ...fitLabel(label, fontSize, seen.box, seen.measure), boxHeight: seen.box.height };
  }, [label, fontSize, seen]);
}
