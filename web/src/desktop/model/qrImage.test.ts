import { createRequire } from 'node:module';
import { describe, expect, it } from 'vitest';
import { createQrImageDataUrl } from './qrImage';

// The generator's own PNG reader (a dependency of the generator) decodes the image.
const { PNG } = createRequire(import.meta.url)('pngjs') as {
  PNG: { sync: { read(buffer: Buffer): { width: number; height: number; data: Buffer } } };
};

function decode(dataUrl: string) {
  const [head, base64] = dataUrl.split(',');
  expect(head).toBe('data:image/png;base64');
  return PNG.sync.read(Buffer.from(base64, 'base64'));
}

function colourAt(image: { width: number; data: Buffer }, x: number, y: number) {
  const at = (y * image.width + x) * 4;
  return `#${[0, 1, 2].map((i) => image.data[at + i].toString(16).padStart(2, '0')).join('')}`;
}

describe('createQrImageDataUrl', () => {
  it('draws a 320 px PNG in the two colours with a light margin around the finder patterns', async () => {
    const image = decode(await createQrImageDataUrl('http://192.168.1.24:3875/?token=K7Q2ZP'));
    expect([image.width, image.height]).toEqual([320, 320]);
    const colours = new Set<string>();
    for (let y = 0; y < image.height; y += 1) for (let x = 0; x < image.width; x += 1) colours.add(colourAt(image, x, y));
    expect([...colours].sort()).toEqual(['#162334', '#ffffff']);
    // Along the diagonal: the light margin, then the top-left finder pattern (a dark ring one module
    // wide, a light ring, a dark centre of three modules). The margin is two modules wide.
    let margin = 0;
    while (colourAt(image, margin, margin) === '#ffffff') margin += 1;
    const module = margin / 2;
    expect(module).toBeGreaterThan(6);
    expect(colourAt(image, Math.round(margin + 1.5 * module), Math.round(margin + 1.5 * module))).toBe('#ffffff');
    expect(colourAt(image, Math.round(margin + 3.5 * module), Math.round(margin + 3.5 * module))).toBe('#162334');
  });
});
