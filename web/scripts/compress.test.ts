// @vitest-environment node
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { brotliDecompressSync, gunzipSync } from 'node:zlib';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { compressBuild } from './compress.mjs';

let dist: string;

beforeEach(() => {
  dist = mkdtempSync(join(tmpdir(), 'tolvex-compress-'));
  mkdirSync(join(dist, 'assets'));
  mkdirSync(join(dist, 'icons'));
});
afterEach(() => rmSync(dist, { recursive: true, force: true }));

const script = 'export function key(label) { return label === "" ? "Button" : label; }\n'.repeat(40);
const files = () => readdirSync(dist, { recursive: true }).map(String).sort();

describe('compressed copies of the build', () => {
  it('writes a brotli and a gzip copy beside every file that compresses, never for pictures', async () => {
    writeFileSync(join(dist, 'index.html'), `<!doctype html>${'<div id="root"></div>'.repeat(20)}`);
    writeFileSync(join(dist, 'assets/index-DTz8zVjK.js'), script);
    writeFileSync(join(dist, 'assets/style-BbBRxzht.css'), '.key-tile { display: flex; }\n'.repeat(30));
    writeFileSync(join(dist, 'manifest.webmanifest'), JSON.stringify({ name: 'Tolvex Remote Grid', icons: Array(8).fill({ src: '/icons/icon-256.png' }) }));
    writeFileSync(join(dist, 'icons/icon-256.png'), Buffer.alloc(2000));
    await compressBuild(dist);
    expect(files()).toEqual([
      'assets',
      'assets/index-DTz8zVjK.js',
      'assets/index-DTz8zVjK.js.br',
      'assets/index-DTz8zVjK.js.gz',
      'assets/style-BbBRxzht.css',
      'assets/style-BbBRxzht.css.br',
      'assets/style-BbBRxzht.css.gz',
      'icons',
      'icons/icon-256.png',
      'index.html',
      'index.html.br',
      'index.html.gz',
      'manifest.webmanifest',
      'manifest.webmanifest.br',
      'manifest.webmanifest.gz',
    ]);
    const plain = readFileSync(join(dist, 'assets/index-DTz8zVjK.js'));
    expect(brotliDecompressSync(readFileSync(join(dist, 'assets/index-DTz8zVjK.js.br')))).toEqual(plain);
    expect(gunzipSync(readFileSync(join(dist, 'assets/index-DTz8zVjK.js.gz')))).toEqual(plain);
    // Every form of a file carries the file's own date, to the nanosecond.
    for (const name of ['index.html', 'assets/index-DTz8zVjK.js', 'manifest.webmanifest']) {
      const plainTime = statSync(join(dist, name), { bigint: true }).mtimeNs;
      for (const suffix of ['.br', '.gz']) expect(statSync(join(dist, name + suffix), { bigint: true }).mtimeNs).toBe(plainTime);
    }
  });

  it('writes no copy that would not be smaller, and drops such a copy left from before', async () => {
    writeFileSync(join(dist, 'tiny.js'), 'x=1');
    writeFileSync(join(dist, 'tiny.js.br'), 'from an earlier build');
    await compressBuild(dist);
    expect(files()).toEqual(['assets', 'icons', 'tiny.js']);
  });

  it('runs again over its own output without copies of copies', async () => {
    writeFileSync(join(dist, 'assets/index-DTz8zVjK.js'), script);
    await compressBuild(dist);
    await compressBuild(dist);
    expect(files()).toEqual(['assets', 'assets/index-DTz8zVjK.js', 'assets/index-DTz8zVjK.js.br', 'assets/index-DTz8zVjK.js.gz', 'icons']);
  });
});
