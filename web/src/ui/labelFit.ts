// How a key's label fits its key. The label is drawn as the style sheet lays it out: lines break
// only between words (at spaces, tabs and carriage returns, which collapse into one space) and at
// the label's own line breaks, never inside a word. It takes the largest whole size, up to its
// own, at which every word fits the key's width and all its lines fit the key's height, down to a
// readable floor. At the floor a word still wider than the key is cut (the style sheet draws the
// ellipsis), and lines that still do not fit the height end after the last whole line that does,
// with an ellipsis: the page then draws the lines given here, broken as measured, instead of
// leaving the breaking and the cut to the engine (a line clamp ends no word that overflows in an
// ellipsis, and WebKit's puts its own ellipsis past the side of a centred line). No DOM here: text
// widths come from `measure`.
//
// The line count is what the browser's own greedy breaking gives: each line takes words while
// they fit, a space between two words counting as one space. A browser may also break after a
// hyphen or a special space, which this model keeps inside the word; that only ever gives the
// browser fewer lines than counted here, never more.

// The smallest size a label is shrunk to; below it a word is cut instead.
export const LABEL_FLOOR_PX = 10;
// Room kept between a line and the key's edge, so a rounding difference between the measure and
// the page's own layout never moves a word that was found to fit onto another line.
const SLACK_PX = 1;
// A label's line height for its font size, in whole pixels: browsers disagree on how they round a
// fractional line height, so the page sets this one and both draw exactly it.
const LINE_HEIGHT_RATIO = 1.2;

export function labelLineHeight(fontSize: number): number {
  return Math.round(fontSize * LINE_HEIGHT_RATIO);
}

// The width in pixels of `text` drawn at `fontSize` pixels in the key's typeface.
export type MeasureText = (text: string, fontSize: number) => number;

// The key's content box, which the label fills.
export interface LabelBox {
  width: number;
  height: number;
}

export interface LabelFit {
  fontSize: number;
  // A word is wider than the key even at the floor.
  cut: boolean;
  // How many lines are shown when the label's lines do not all fit the key's height even at the
  // floor; null when they all show.
  lines: number | null;
  // The text drawn in their place when lines are cut: the lines that show, one per line, the last
  // ending in an ellipsis; null when the label is drawn as it is.
  shown: string | null;
}

const LABEL_ELLIPSIS = '\u2026';

// Characters a line may break at, collapsed into one space; a line feed always breaks.
const SPACES = /[ \t\r]+/u;

// The label's own lines, each as its words. A line feed that ends the label starts no line.
export function labelLines(label: string): string[][] {
  const lines = label.split('\n');
  if (lines.length > 1 && lines[lines.length - 1] === '') lines.pop();
  return lines.map((line) => line.split(SPACES).filter((word) => word !== ''));
}

// The words of a label, in the order they are drawn.
export function labelWords(label: string): string[] {
  return labelLines(label).flat();
}

// Whether every word fits `room` at `fontSize`, trying the widest word at the label's own size
// first: at another size it is most likely still the widest.
function wordsFit(words: readonly string[], widest: number, fontSize: number, room: number, measure: MeasureText): boolean {
  if (words.length === 0) return true;
  if (measure(words[widest], fontSize) > room) return false;
  return words.every((word) => measure(word, fontSize) <= room);
}

// The lines the label takes at `fontSize` in a line `room` wide, breaking greedily, each as its
// words; a word wider than the room takes a line of its own.
function breakLines(lines: readonly (readonly string[])[], fontSize: number, room: number, measure: MeasureText): string[][] {
  const space = measure(' ', fontSize);
  const broken: string[][] = [];
  for (const words of lines) {
    let line: string[] = [];
    broken.push(line);
    let used = -1;
    for (const word of words) {
      const width = measure(word, fontSize);
      if (used >= 0 && used + space + width > room) {
        line = [word];
        broken.push(line);
        used = width;
      } else {
        line.push(word);
        used = used < 0 ? width : used + space + width;
      }
    }
  }
  return broken;
}

// How many lines the label takes at `fontSize` in a line `room` wide.
export function countLines(lines: readonly (readonly string[])[], fontSize: number, room: number, measure: MeasureText): number {
  return breakLines(lines, fontSize, room, measure).length;
}

// The size (whole pixels) at which the label fits `box`, whether a word is still too wide and how
// many lines show. A label is never drawn larger than its own size.
export function fitLabel(label: string, fontSize: number, box: LabelBox, measure: MeasureText): LabelFit {
  const lines = labelLines(label);
  const words = lines.flat();
  const room = box.width - SLACK_PX;
  if (words.length === 0 || room <= 0 || box.height <= 0) return { fontSize, cut: false, lines: null, shown: null };
  const floor = Math.min(LABEL_FLOOR_PX, fontSize);
  const ownWidths = words.map((word) => measure(word, fontSize));
  const widest = ownWidths.indexOf(Math.max(...ownWidths));
  const fits = (size: number) =>
    wordsFit(words, widest, size, room, measure) && countLines(lines, size, room, measure) * labelLineHeight(size) <= box.height;
  if (fits(fontSize)) return { fontSize, cut: false, lines: null, shown: null };
  // Text widths grow nearly in proportion to the size: start from the size at which the widest
  // word would just fit in proportion, step down while the label does not fit, then up while the
  // next size does (hinting makes a size a little wider or narrower than in proportion), so the
  // label gets the largest size that fits without every size being measured.
  const largest = Math.ceil(fontSize) - 1;
  let size = Math.max(floor, Math.min(largest, Math.floor((fontSize * room) / ownWidths[widest])));
  while (size > floor && !fits(size)) size -= 1;
  while (size < largest && fits(size + 1)) size += 1;
  if (size > floor || fits(floor)) return { fontSize: size, cut: false, lines: null, shown: null };
  const cut = !wordsFit(words, widest, floor, room, measure);
  const count = Math.max(1, Math.floor(box.height / labelLineHeight(floor)));
  const broken = breakLines(lines, floor, room, measure);
  if (broken.length <= count) return { fontSize: floor, cut, lines: null, shown: null };
  const shown = broken.slice(0, count).map((line) => line.join(' '));
  shown[count - 1] += LABEL_ELLIPSIS;
  return { fontSize: floor, cut, lines: count, shown: shown.join('\n') };
}
