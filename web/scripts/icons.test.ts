// @vitest-environment node
import { readFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { drawIcon, ICON_SIZES, iconPng } from './icons.mjs';

function pixel(rgba: Buffer, size: number, x: number, y: number) {
  const offset = (y * size + x) * 4;
  return [...rgba.subarray(offset, offset + 4)];
}

describe('icons', () => {
  it.each(ICON_SIZES)('the committed icon-%d.png is what the script draws', (size) => {
    const committed = readFileSync(new URL(`../public/icons/icon-${size}.png`, import.meta.url));
    expect(committed.equals(iconPng(size))).toBe(true);
  });

  it('encodes an 8-bit RGBA PNG whose pixels decode to the drawing', () => {
    const png = iconPng(256);
    expect(png.subarray(12, 16).toString('ascii')).toBe('IHDR');
    expect([png.readUInt32BE(16), png.readUInt32BE(20), png[24], png[25]]).toEqual([256, 256, 8, 6]);
    const idat = png.indexOf('IDAT');
    const rows = inflateSync(png.subarray(idat + 4, idat + 4 + png.readUInt32BE(idat - 4)));
    const drawn = drawIcon(256);
    for (let y = 0; y < 256; y += 1) {
      expect(rows[y * 1025]).toBe(0);
      expect(rows.subarray(y * 1025 + 1, (y + 1) * 1025).equals(drawn.subarray(y * 1024, (y + 1) * 1024))).toBe(true);
    }
  });

  it.each([32, 256, 512])('draws blue to the edges, an opaque white T in the middle, at %d pixels', (size) => {
    const rgba = drawIcon(size);
    const at = (fx: number, fy: number) => pixel(rgba, size, Math.floor(fx * size), Math.floor(fy * size));
    const blue = [0x18, 0x67, 0xd8, 255];
    const white = [255, 255, 255, 255];
    expect([at(0, 0), at(0.999, 0.999), at(0.5, 0.9), at(0.3, 0.6)]).toEqual([blue, blue, blue, blue]);
    // Crossbar and stem.
    expect([at(0.26, 0.3), at(0.74, 0.3), at(0.5, 0.6), at(0.5, 0.74)]).toEqual([white, white, white, white]);
    for (let index = 3; index < rgba.length; index += 4) expect(rgba[index]).toBe(255);
  });
});
