// Key labels as the page draws them, checked against the fitting rule with the page's own
// measurements. It runs inside the page: the browser tests pass it to Chromium (labels.ts), the
// window tests read this file and run it in WebKit (tests/window/test_key_labels.py), so both hold
// the same rule. Nothing here knows a font: each word is measured in the label's computed typeface
// at every size the rule may pick, a copy of the label is laid out in its key's width at each of
// those sizes (the browser's own line breaking), and what is drawn is judged by line boxes and ink,
// never by a glyph box (a font's ascent and descent) against a line box.
//
// Checked for every label: a whole size with the line height the page sets for it; no word broken
// across lines; every line box inside the key's content box; no ink (measured on the canvas from
// each word's place) outside the box that clips it, the label's or else the key's; the largest size
// at which the words fit the width and the lines the height, within the pixel the page keeps beside
// a line; at the floor a word cut only when it does not fit the width (ending in an ellipsis) and
// lines cut only when they do not fit the height, as many whole lines shown as fit. Where a label
// clips at the key's side, the engine cuts what runs past it, so its ink there is judged on a
// screenshot of the page: the last column of pixels before that side holds no stroke, which a
// glyph or an ellipsis cut there would leave.

/**
 * @typedef {{ selector: string, floor: number, lineHeights: Record<number, number>, screenshot?: string }} CheckOptions
 * @typedef {'kept' | 'shrunk' | 'cut' | 'lines cut'} LabelOutcome
 * @typedef {{ label: string, ownSize: number, fontSize: number, cut: boolean, shownLines: number | null,
 *   outcome: LabelOutcome, problems: string[], pixelsChecked: boolean }} CheckedLabel
 */

/**
 * Every key label under `selector`, each with what the rule found wrong in it.
 * @param {CheckOptions} options
 * @returns {Promise<CheckedLabel[]>}
 */
export async function checkLabels({ selector, floor, lineHeights, screenshot }) {
  const context = /** @type {CanvasRenderingContext2D} */ (document.createElement('canvas').getContext('2d'));
  /** @param {string} value */
  const px = (value) => Number.parseFloat(value) || 0;
  // Half a device pixel: how far layout may round a box's edge.
  const snap = 0.5 / window.devicePixelRatio;
  // Where a line's baseline lies comes from the font's ascent and descent, which engines round
  // their own way: ink is allowed that much past a box it must stay inside.
  const baselineSlack = 1;

  /** @type {ImageData | null} */
  let pixels = null;
  let scale = 1;
  if (screenshot) {
    const image = new Image();
    image.src = screenshot;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const drawing = /** @type {CanvasRenderingContext2D} */ (canvas.getContext('2d', { willReadFrequently: true }));
    drawing.drawImage(image, 0, 0);
    pixels = drawing.getImageData(0, 0, canvas.width, canvas.height);
    scale = image.naturalWidth / window.innerWidth;
  }
  // Text is drawn near white on the key's dark face; a stroke that covers most of a pixel is this
  // bright in every channel, the face and the text's shadow never are.
  /** @param {number} x @param {number} y */
  const textAt = (x, y) => {
    if (!pixels || x < 0 || y < 0 || x >= pixels.width || y >= pixels.height) return false;
    const at = (y * pixels.width + x) * 4;
    return pixels.data[at] > 200 && pixels.data[at + 1] > 200 && pixels.data[at + 2] > 200;
  };

  return [...document.querySelectorAll(`${selector} .key-tile__label`)].map((element) => {
    const label = /** @type {HTMLElement} */ (element);
    const key = /** @type {HTMLElement} */ (label.closest('.key-tile'));
    const keyStyle = getComputedStyle(key);
    const labelStyle = getComputedStyle(label);
    // The page draws the lines it cut in place of the label and names the key by the whole label.
    const drawnText = label.textContent ?? '';
    const text = key.getAttribute('aria-label') ?? drawnText;
    /** @type {string[]} */
    const problems = [];
    /** @param {string} what */
    const problem = (what) => problems.push(what);
    const words = text.split(/[ \t\r\n]+/u).filter((word) => word !== '');
    const ownSize = px(keyStyle.fontSize);
    const fontSize = px(labelStyle.fontSize);
    const lineHeight = px(labelStyle.lineHeight);
    const box = key.getBoundingClientRect();
    const padding = {
      left: box.left + px(keyStyle.borderLeftWidth),
      right: box.right - px(keyStyle.borderRightWidth),
      top: box.top + px(keyStyle.borderTopWidth),
      bottom: box.bottom - px(keyStyle.borderBottomWidth),
    };
    const content = {
      left: padding.left + px(keyStyle.paddingLeft),
      right: padding.right - px(keyStyle.paddingRight),
      top: padding.top + px(keyStyle.paddingTop),
      bottom: padding.bottom - px(keyStyle.paddingBottom),
    };
    const room = content.right - content.left;
    const roomHeight = content.bottom - content.top;
    /** @param {number} size */
    const fontAt = (size) => `${labelStyle.fontStyle} ${labelStyle.fontWeight} ${size}px ${labelStyle.fontFamily}`;

    // A copy of the label in the key, laid out in a given width at a given size with the line
    // height the page gives that size, and nothing else of the drawn label's own style.
    const probe = document.createElement('span');
    probe.className = 'key-tile__label';
    probe.textContent = text;
    probe.style.cssText = 'position:absolute;left:0;top:0;visibility:hidden;max-height:none;';
    key.append(probe);
    /** @param {number} width @param {number} size */
    const heightIn = (width, size) => {
      probe.style.width = `${width}px`;
      probe.style.fontSize = `${size}px`;
      probe.style.lineHeight = `${lineHeights[size]}px`;
      return probe.getBoundingClientRect().height;
    };
    const lowest = Math.min(floor, ownSize);
    /** @type {Record<number, number>} */
    const widestAt = {};
    /** @param {number} size @param {number} width */
    const fits = (size, width) => {
      if (widestAt[size] === undefined) {
        context.font = fontAt(size);
        widestAt[size] = Math.max(0, ...words.map((word) => context.measureText(word).width));
      }
      return widestAt[size] <= width && heightIn(width, size) <= roomHeight;
    };
    /** @param {number} width */
    const largest = (width) => {
      for (let size = ownSize; size >= lowest; size -= 1) if (fits(size, width)) return size;
      return null;
    };
    const loose = largest(room);
    const tight = largest(room - 1);
    const tallAtFloor = heightIn(room - 1, lowest) > roomHeight;
    probe.remove();

    // The drawn words, each with its glyph boxes, on the line box it sits in: a line box is the
    // line height tall, stacked from the label's top, and holds every glyph box whose middle lies
    // in it (a glyph box may be taller than its line box).
    const own = label.getBoundingClientRect();
    context.font = fontAt(fontSize);
    const ascent = context.measureText('').fontBoundingBoxAscent;
    const descent = context.measureText('').fontBoundingBoxDescent;
    const lineOf = (/** @type {DOMRect} */ rect) => Math.floor(((rect.top + rect.bottom) / 2 - own.top) / lineHeight);
    const lineTop = (/** @type {number} */ line) => own.top + line * lineHeight;
    const clipsSide = labelStyle.overflowX !== 'visible';
    // What clips the label's ink above and below: the label itself, or else the key.
    const above = labelStyle.overflowY === 'visible' ? padding : own;
    const lines = new Set();
    let runsPast = false;
    const node = label.firstChild;
    if (node && node.nodeType === Node.TEXT_NODE) {
      const range = document.createRange();
      for (const match of drawnText.matchAll(/\S+/gu)) {
        range.setStart(node, match.index ?? 0);
        range.setEnd(node, (match.index ?? 0) + match[0].length);
        const rects = [...range.getClientRects()].filter((rect) => rect.width > 0);
        const onLines = new Set(rects.map(lineOf));
        if (onLines.size > 1) problem(`"${match[0]}" broken across lines`);
        for (const line of onLines) lines.add(line);
        const ink = context.measureText(match[0]);
        for (const rect of rects) {
          if (rect.left < content.left - snap || rect.right > content.right + snap) runsPast = true;
          const baseline = lineTop(lineOf(rect)) + (lineHeight - ascent - descent) / 2 + ascent;
          const inkBox = {
            left: rect.left - ink.actualBoundingBoxLeft,
            right: rect.left + ink.actualBoundingBoxRight,
            top: baseline - ink.actualBoundingBoxAscent,
            bottom: baseline + ink.actualBoundingBoxDescent,
          };
          // Where the label clips at the key's side, the engine cuts a line that runs past it and
          // draws the ellipsis, and gives the boxes of its words as drawn, as laid out or both:
          // what it drew there is judged on the screenshot.
          if (!clipsSide && (inkBox.left < padding.left - snap || inkBox.right > padding.right + snap)) {
            problem(`the ink of "${match[0]}" cut at the key's side`);
          }
          if (inkBox.top < above.top - baselineSlack || inkBox.bottom > above.bottom + baselineSlack) {
            problem(`the ink of "${match[0]}" cut at the key's top or bottom`);
          }
        }
      }
    }
    for (const line of lines) {
      const top = lineTop(line);
      if (top < content.top - snap || top + lineHeight > content.bottom + snap) problem(`line ${line + 1} outside the key`);
    }

    // The last column of pixels before the side the label clips at, and its first and last rows
    // where it clips above and below: a stroke there is a glyph or an ellipsis cut by that edge.
    let pixelsChecked = false;
    const inView = own.left >= 0 && own.top >= 0 && own.right <= window.innerWidth && own.bottom <= window.innerHeight;
    if (pixels && inView && !key.classList.contains('key-tile--own-face')) {
      const [left, right] = [Math.floor(own.left * scale), Math.ceil(own.right * scale)];
      const [top, bottom] = [Math.floor(own.top * scale), Math.ceil(own.bottom * scale)];
      const strokeIn = (/** @type {number[]} */ xs, /** @type {number[]} */ ys) => xs.some((x) => ys.some((y) => textAt(x, y)));
      const span = (/** @type {number} */ from, /** @type {number} */ to) => Array.from({ length: Math.max(0, to - from) }, (_, i) => from + i);
      if (clipsSide) {
        pixelsChecked = true;
        if (strokeIn([right - 1], span(top, bottom))) problem("a glyph cut at the key's side");
      }
      if (above === own) {
        pixelsChecked = true;
        if (strokeIn(span(left, right), [top, bottom - 1])) problem("a glyph cut at the label's top or bottom");
      }
    }

    if (!Number.isInteger(fontSize)) problem(`not a whole size: ${fontSize}`);
    if (lineHeight !== lineHeights[fontSize]) problem(`line height ${lineHeight} px at ${fontSize} px`);
    const cut = label.dataset.cut === 'true';
    const shownLines = label.dataset.lines === undefined ? null : Number(label.dataset.lines);
    /** @type {LabelOutcome} */
    let outcome = fontSize === ownSize ? 'kept' : 'shrunk';
    if (cut || shownLines !== null) {
      outcome = cut ? 'cut' : 'lines cut';
      if (fontSize !== lowest) problem(`cut at ${fontSize} px, above the floor`);
      if (tight !== null) problem(`cut although it fits at ${tight} px`);
      if (cut && widestAt[lowest] <= room - 1) problem('a word cut although every word fits the width');
      // A word within a pixel of fitting, either side of the room, may still be drawn whole;
      // any wider must end in the ellipsis the label draws where it clips.
      if (cut && widestAt[lowest] > room + 1 && !(clipsSide && labelStyle.textOverflow === 'ellipsis')) {
        problem('a cut word without an ellipsis');
      }
      if (shownLines !== null) {
        if (!tallAtFloor) problem('lines cut although they fit the height');
        const fitting = Math.max(1, Math.floor(roomHeight / lineHeight));
        if (shownLines !== fitting || lines.size !== shownLines) problem(`${lines.size} lines shown of ${fitting}`);
        if (!drawnText.endsWith('\u2026')) problem('the last line shown does not end in an ellipsis');
      }
    } else {
      if (loose === null) problem('does not fit even at the floor, yet is not cut');
      else if (fontSize > loose || fontSize < (tight ?? lowest)) {
        problem(`${fontSize} px, not the largest that fits (${tight}..${loose})`);
      }
      if (runsPast) problem('a line runs past the key');
    }
    return { label: text, ownSize, fontSize, cut, shownLines, outcome, problems, pixelsChecked };
  });
}
