// The application icon, the one picture behind every icon file of the project: a square of brand
// blue filled edge to edge with a bold white "T" in its centre, drawn from two rectangles on a
// 32-unit grid. Every pixel is opaque; a pixel that an edge crosses gets white in proportion to the
// part of it the letter covers, so sizes that are a multiple of 32 are pixel-exact and the others
// are the same picture, smoothed.
//
// In units of size/32, with x to the right and y downwards, end exclusive:
//   crossbar x 8..24, y 8..14;  stem x 13..19, y 14..24.
import { deflateSync } from 'node:zlib';

export const ICON_BLUE = [0x18, 0x67, 0xd8];
export const ICON_WHITE = [0xff, 0xff, 0xff];
export const ICON_GRID = 32;
export const ICON_RECTANGLES = [
  { x0: 8, x1: 24, y0: 8, y1: 14 },
  { x0: 13, x1: 19, y0: 14, y1: 24 },
];

/** @param {number} a0 @param {number} a1 @param {number} b0 @param {number} b1 */
function overlap(a0, a1, b0, b1) {
  return Math.max(0, Math.min(a1, b1) - Math.max(a0, b0));
}

// RGBA pixels, row by row, every pixel opaque.
/** @param {number} size */
export function drawIcon(size) {
  if (!Number.isInteger(size) || size < 1) throw new Error(`icon size ${size} is not a positive whole number`);
  const unit = size / ICON_GRID;
  const pixels = Buffer.alloc(size * size * 4);
  for (let y = 0; y < size; y += 1) {
    for (let x = 0; x < size; x += 1) {
      // The rectangles do not overlap, so their covered areas add up.
      let covered = 0;
      for (const r of ICON_RECTANGLES) {
        covered += overlap(x, x + 1, r.x0 * unit, r.x1 * unit) * overlap(y, y + 1, r.y0 * unit, r.y1 * unit);
      }
      const colour = ICON_BLUE.map((blue, channel) => Math.round(blue + (ICON_WHITE[channel] - blue) * covered));
      pixels.set([...colour, 0xff], (y * size + x) * 4);
    }
  }
  return pixels;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

/** @param {Uint8Array} bytes */
function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) crc = CRC_TABLE[(crc ^ byte) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

/** @param {string} type @param {Buffer} data */
function chunk(type, data) {
  const typed = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(typed));
  return Buffer.concat([length, typed, crc]);
}

// A PNG of 8-bit RGBA pixels (colour type 6), no filtering, maximum compression: the same pixels
// always give the same bytes.
/** @param {number} width @param {number} height @param {Buffer} rgba */
export function encodePng(width, height, rgba) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const rows = Buffer.alloc(height * (width * 4 + 1));
  for (let y = 0; y < height; y += 1) {
    rgba.copy(rows, y * (width * 4 + 1) + 1, y * width * 4, (y + 1) * width * 4);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/** @param {number} size */
export function iconPng(size) {
  return encodePng(size, size, drawIcon(size));
}

// The sizes inside the Windows icon (and the favicon): each image a PNG, which every current
// browser and Windows since Vista read.
export const ICO_SIZES = [16, 24, 32, 48, 64, 256];

export function iconIco() {
  const images = ICO_SIZES.map(iconPng);
  const header = Buffer.alloc(6 + 16 * images.length);
  header.writeUInt16LE(0, 0);
  header.writeUInt16LE(1, 2); // an icon, not a cursor
  header.writeUInt16LE(images.length, 4);
  let offset = header.length;
  images.forEach((png, index) => {
    const entry = 6 + 16 * index;
    const side = ICO_SIZES[index] >= 256 ? 0 : ICO_SIZES[index]; // 0 stands for 256
    header.writeUInt8(side, entry);
    header.writeUInt8(side, entry + 1);
    header.writeUInt16LE(1, entry + 4); // colour planes
    header.writeUInt16LE(32, entry + 6); // bits per pixel
    header.writeUInt32LE(png.length, entry + 8);
    header.writeUInt32LE(offset, entry + 12);
    offset += png.length;
  });
  return Buffer.concat([header, ...images]);
}

// The macOS icon's elements, by type and pixel size, each a PNG ("@2x" types carry twice the
// points' pixels).
export const ICNS_ELEMENTS = [
  { type: 'icp4', size: 16 },
  { type: 'icp5', size: 32 },
  { type: 'icp6', size: 64 },
  { type: 'ic07', size: 128 },
  { type: 'ic08', size: 256 },
  { type: 'ic09', size: 512 },
  { type: 'ic10', size: 1024 },
  { type: 'ic11', size: 32 },
  { type: 'ic12', size: 64 },
  { type: 'ic13', size: 256 },
  { type: 'ic14', size: 512 },
];

export function iconIcns() {
  const elements = ICNS_ELEMENTS.map(({ type, size }) => {
    const png = iconPng(size);
    const head = Buffer.alloc(8);
    head.write(type, 0, 'ascii');
    head.writeUInt32BE(png.length + 8, 4);
    return Buffer.concat([head, png]);
  });
  const head = Buffer.alloc(8);
  head.write('icns', 0, 'ascii');
  head.writeUInt32BE(8 + elements.reduce((sum, element) => sum + element.length, 0), 4);
  return Buffer.concat([head, ...elements]);
}

// Every icon file of the project, by path from the repository's root: the web application's
// (the manifest's two icons and the favicon), the packaging icons beside the desktop program's
// sources, and the window icon that the program embeds as raw RGBA pixels.
/** @type {{ path: string, make: () => Buffer }[]} */
export const ICON_FILES = [
  { path: 'web/public/icons/icon-256.png', make: () => iconPng(256) },
  { path: 'web/public/icons/icon-512.png', make: () => iconPng(512) },
  { path: 'web/public/favicon.ico', make: iconIco },
  { path: 'src/app/icons/32x32.png', make: () => iconPng(32) },
  { path: 'src/app/icons/128x128.png', make: () => iconPng(128) },
  { path: 'src/app/icons/128x128@2x.png', make: () => iconPng(256) },
  { path: 'src/app/icons/icon.icns', make: iconIcns },
  { path: 'src/app/icons/icon.ico', make: iconIco },
  { path: 'src/app/icons/window-icon.rgba', make: () => drawIcon(32) },
];
