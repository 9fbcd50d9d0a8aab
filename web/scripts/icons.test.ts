// @vitest-environment node
// The committed icon files: what the script draws, every picture in them opaque 8-bit RGBA at its
// stated size, and each one the same picture as the largest, scaled down.
import { readFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { ICON_FILES } from './icons.mjs';

const ROOT = new URL('../../', import.meta.url);

function committed(path: string) {
  return readFileSync(new URL(path, ROOT));
}

interface Picture {
  where: string;
  size: number;
  rgba: Buffer;
}

// A PNG decoder of its own (every filter type), so the check does not lean on the encoder.
function decodePng(png: Buffer, where: string): Picture {
  expect(png.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])), where).toBe(true);
  let width = 0;
  let height = 0;
  const idat: Buffer[] = [];
  for (let at = 8; at < png.length; ) {
    const length = png.readUInt32BE(at);
    const type = png.subarray(at + 4, at + 8).toString('ascii');
    const data = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      // 8 bits per channel, RGBA, deflate, standard filters, not interlaced.
      expect([...data.subarray(8, 13)], `${where}: bit depth, colour type and methods`).toEqual([8, 6, 0, 0, 0]);
    }
    if (type === 'IDAT') idat.push(data);
    at += 12 + length;
  }
  expect(width, `${where}: square`).toBe(height);
  const rows = inflateSync(Buffer.concat(idat));
  const stride = width * 4;
  const rgba = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y += 1) {
    const filter = rows[y * (stride + 1)];
    for (let x = 0; x < stride; x += 1) {
      const raw = rows[y * (stride + 1) + 1 + x];
      const left = x >= 4 ? rgba[y * stride + x - 4] : 0;
      const up = y > 0 ? rgba[(y - 1) * stride + x] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = (left + up) >> 1;
      else if (filter === 4) {
        const upLeft = x >= 4 && y > 0 ? rgba[(y - 1) * stride + x - 4] : 0;
        const p = left + up - upLeft;
        const [a, b, c] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - upLeft)];
        predicted = a <= b && a <= c ? left : b <= c ? up : upLeft;
      }
      rgba[y * stride + x] = (raw + predicted) & 0xff;
    }
  }
  return { where, size: width, rgba };
}

function icoPictures(ico: Buffer, where: string): Picture[] {
  expect([ico.readUInt16LE(0), ico.readUInt16LE(2)], `${where}: an icon file`).toEqual([0, 1]);
  return Array.from({ length: ico.readUInt16LE(4) }, (_, index) => {
    const entry = 6 + index * 16;
    const side = ico[entry] || 256;
    const data = ico.subarray(ico.readUInt32LE(entry + 12), ico.readUInt32LE(entry + 12) + ico.readUInt32LE(entry + 8));
    const picture = decodePng(data, `${where} entry ${side}`);
    expect([picture.size, ico[entry + 1] || 256, ico.readUInt16LE(entry + 6)], picture.where).toEqual([side, side, 32]);
    return picture;
  });
}

function icnsPictures(icns: Buffer, where: string): { type: string; picture: Picture }[] {
  expect(icns.subarray(0, 4).toString('ascii')).toBe('icns');
  expect(icns.readUInt32BE(4), `${where}: total length`).toBe(icns.length);
  const out = [];
  for (let at = 8; at < icns.length; ) {
    const type = icns.subarray(at, at + 4).toString('ascii');
    const length = icns.readUInt32BE(at + 4);
    out.push({ type, picture: decodePng(icns.subarray(at + 8, at + length), `${where} ${type}`) });
    at += length;
  }
  return out;
}

// Every picture of every committed file, with the sizes each file must hold.
function readAll() {
  const png = (path: string) => decodePng(committed(path), path);
  const icns = icnsPictures(committed('src/app/icons/icon.icns'), 'icon.icns');
  const raw = committed('src/app/icons/window-icon.rgba');
  return {
    files: {
      'web/public/icons/icon-256.png': [png('web/public/icons/icon-256.png').size],
      'web/public/icons/icon-512.png': [png('web/public/icons/icon-512.png').size],
      'web/public/favicon.ico': icoPictures(committed('web/public/favicon.ico'), 'favicon.ico').map((p) => p.size),
      'src/app/icons/32x32.png': [png('src/app/icons/32x32.png').size],
      'src/app/icons/128x128.png': [png('src/app/icons/128x128.png').size],
      'src/app/icons/128x128@2x.png': [png('src/app/icons/128x128@2x.png').size],
      'src/app/icons/icon.ico': icoPictures(committed('src/app/icons/icon.ico'), 'icon.ico').map((p) => p.size),
      'src/app/icons/icon.icns': icns.map(({ type, picture }) => `${type} ${picture.size}`),
      'src/app/icons/window-icon.rgba': [raw.length],
    },
    pictures: [
      ...ICON_FILES.filter(({ path }) => path.endsWith('.png')).map(({ path }) => png(path)),
      ...icoPictures(committed('web/public/favicon.ico'), 'favicon.ico'),
      ...icoPictures(committed('src/app/icons/icon.ico'), 'icon.ico'),
      ...icns.map(({ picture }) => picture),
      { where: 'window-icon.rgba', size: 32, rgba: raw },
    ],
  };
}

// Area-weighted down-scaling: each target pixel is the mean of the source area it covers.
function downscale(source: Picture, size: number) {
  const scale = source.size / size;
  const out = new Float64Array(size * size * 4);
  for (let y = 0; y < size; y += 1) {
    for (let sy = Math.floor(y * scale); sy < Math.ceil((y + 1) * scale); sy += 1) {
      const wy = Math.min(sy + 1, (y + 1) * scale) - Math.max(sy, y * scale);
      for (let x = 0; x < size; x += 1) {
        const target = (y * size + x) * 4;
        for (let sx = Math.floor(x * scale); sx < Math.ceil((x + 1) * scale); sx += 1) {
          const weight = (wy * (Math.min(sx + 1, (x + 1) * scale) - Math.max(sx, x * scale))) / (scale * scale);
          const from = (sy * source.size + sx) * 4;
          for (let c = 0; c < 4; c += 1) out[target + c] += weight * source.rgba[from + c];
        }
      }
    }
  }
  return out;
}

let decoded: ReturnType<typeof readAll> | undefined;
function decodedIcons() {
  decoded ??= readAll();
  return decoded;
}

describe('icons', () => {
  it.each(ICON_FILES.map(({ path }) => path))('the committed %s is what the script draws', (path) => {
    const file = ICON_FILES.find((entry) => entry.path === path);
    expect(committed(path).equals(file!.make())).toBe(true);
  });

  it('every file holds its sizes', () => {
    const icoSizes = [16, 24, 32, 48, 64, 256];
    expect(decodedIcons().files).toEqual({
      'web/public/icons/icon-256.png': [256],
      'web/public/icons/icon-512.png': [512],
      'web/public/favicon.ico': icoSizes,
      'src/app/icons/32x32.png': [32],
      'src/app/icons/128x128.png': [128],
      'src/app/icons/128x128@2x.png': [256],
      'src/app/icons/icon.ico': icoSizes,
      'src/app/icons/icon.icns': [
        'icp4 16',
        'icp5 32',
        'icp6 64',
        'ic07 128',
        'ic08 256',
        'ic09 512',
        'ic10 1024',
        'ic11 32',
        'ic12 64',
        'ic13 256',
        'ic14 512',
      ],
      'src/app/icons/window-icon.rgba': [4096],
    });
  });

  it('the largest picture is the blue tile with the white T, edge to edge', () => {
    const largest = decodedIcons().pictures.find((p) => p.size === 1024)!;
    const at = (fx: number, fy: number) => {
      const offset = (Math.floor(fy * 1024) * 1024 + Math.floor(fx * 1024)) * 4;
      return [...largest.rgba.subarray(offset, offset + 4)];
    };
    const blue = [0x18, 0x67, 0xd8, 255];
    const white = [255, 255, 255, 255];
    // Corners and edges, beside the stem, above the crossbar and below the stem.
    expect([at(0, 0), at(0.999, 0), at(0, 0.999), at(0.999, 0.999), at(0.35, 0.6), at(0.5, 0.2), at(0.5, 0.8)]).toEqual(
      Array(7).fill(blue),
    );
    // The crossbar's ends and middle, the stem's top and foot.
    expect([at(0.26, 0.3), at(0.74, 0.3), at(0.5, 0.3), at(0.5, 0.46), at(0.5, 0.74)]).toEqual(Array(5).fill(white));
  });

  it('every picture is opaque and the largest one scaled down', () => {
    const { pictures } = decodedIcons();
    const largest = pictures.find((p) => p.size === 1024)!;
    const scaled = new Map<number, Float64Array>();
    for (const picture of pictures) {
      expect(picture.rgba.length, picture.where).toBe(picture.size * picture.size * 4);
      let translucent = 0;
      for (let index = 3; index < picture.rgba.length; index += 4) if (picture.rgba[index] !== 255) translucent += 1;
      expect(translucent, `${picture.where}: pixels that are not opaque`).toBe(0);

      if (!scaled.has(picture.size)) scaled.set(picture.size, downscale(largest, picture.size));
      const expected = scaled.get(picture.size)!;
      let worst = 0;
      for (let index = 0; index < expected.length; index += 1) {
        worst = Math.max(worst, Math.abs(picture.rgba[index] - expected[index]));
      }
      expect(worst, `${picture.where}: largest difference from the largest picture scaled down`).toBeLessThanOrEqual(2);
    }
  }, 120_000);
});
