// The application icon: a square of brand blue filled edge to edge with a bold white "T" in its
// centre, drawn from two rectangles on a 32-unit grid so that every size that is a multiple of 32
// (the window's 32×32 icon, 256, 512) is drawn pixel-exact, without anti-aliasing.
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

// RGBA pixels, row by row, every pixel opaque.
/** @param {number} size */
export function drawIcon(size) {
  if (size % ICON_GRID !== 0) throw new Error(`icon size ${size} is not a multiple of ${ICON_GRID}`);
  const unit = size / ICON_GRID;
  const pixels = Buffer.alloc(size * size * 4);
  for (let y = 0; y < size; y += 1) {
    for (let x = 0; x < size; x += 1) {
      const gx = Math.floor(x / unit);
      const gy = Math.floor(y / unit);
      const inLetter = ICON_RECTANGLES.some((r) => gx >= r.x0 && gx < r.x1 && gy >= r.y0 && gy < r.y1);
      const [red, green, blue] = inLetter ? ICON_WHITE : ICON_BLUE;
      pixels.set([red, green, blue, 0xff], (y * size + x) * 4);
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

export const ICON_SIZES = [256, 512];

/** @param {number} size */
export function iconPng(size) {
  return encodePng(size, size, drawIcon(size));
}
