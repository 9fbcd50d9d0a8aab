// How a key's label fits its key. The label breaks only between words and at its own line breaks,
// so the widest word decides: while every word fits, the label keeps its own font size; a wider
// word draws the label smaller until it fits, down to a readable floor; past the floor that word
// is cut (the style sheet draws the ellipsis). No DOM here: text widths come from `measure`.

// The smallest size a label is shrunk to; below it a word is cut instead.
export const LABEL_FLOOR_PX = 10;
// Room kept between a word and the key's edge, so a rounding difference between the measure and
// the page's own layout never cuts a word that was found to fit.
const SLACK_PX = 1;

// The width in pixels of `text` drawn at `fontSize` pixels in the key's typeface.
export type MeasureText = (text: string, fontSize: number) => number;

export interface LabelFit {
  fontSize: number;
  // A word is wider than the key even at the floor.
  cut: boolean;
}

// The words of a label: what lies between white space (line breaks included).
export function labelWords(label: string): string[] {
  return label.split(/\s+/u).filter((word) => word !== '');
}

function widestWord(words: readonly string[], fontSize: number, measure: MeasureText): number {
  let widest = 0;
  for (const word of words) widest = Math.max(widest, measure(word, fontSize));
  return widest;
}

// The font size (whole pixels) at which the label's every word fits `width`, and whether one is
// still too wide at the floor. A label is never drawn larger than its own size.
export function fitLabel(label: string, fontSize: number, width: number, measure: MeasureText): LabelFit {
  const words = labelWords(label);
  const room = width - SLACK_PX;
  if (words.length === 0 || room <= 0) return { fontSize, cut: false };
  if (widestWord(words, fontSize, measure) <= room) return { fontSize, cut: false };
  const floor = Math.min(LABEL_FLOOR_PX, fontSize);
  // Text widths grow nearly in proportion to the size: start from the proportional size, then
  // step down where hinting makes a size a little wider than that, or up where it makes the next
  // size narrower, so the label gets the largest size that fits.
  const largest = Math.ceil(fontSize) - 1;
  let size = Math.floor((fontSize * room) / widestWord(words, fontSize, measure));
  size = Math.max(floor, Math.min(size, largest));
  while (size > floor && widestWord(words, size, measure) > room) size -= 1;
  while (size < largest && widestWord(words, size + 1, measure) <= room) size += 1;
  return { fontSize: size, cut: widestWord(words, size, measure) > room };
}
