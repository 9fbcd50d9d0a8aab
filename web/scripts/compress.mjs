// The last step of the web build: a brotli copy ("name.br") and a gzip copy ("name.gz") beside
// every file of the build that compresses, so the LAN server can send phones the smaller bytes
// without compressing anything itself. A copy that would not be smaller is not written. Each copy
// gets its file's modification time, to the nanosecond (the file is given the same time, as the
// clock's own fraction cannot be set exactly), so every form of a file carries one date. The server
// checks each copy against its file's bytes and sends it only while they agree, whatever the dates.
//
//   node scripts/compress.mjs [DIR]   (default: dist)
import { readdirSync, readFileSync, statSync, unlinkSync, utimesSync, writeFileSync } from 'node:fs';
import { extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, constants } from 'node:zlib';
import { gzipAsync } from '@gfx/zopfli';

// Text and other formats that are not compressed already (pictures, fonts and videos are).
export const COMPRESSIBLE_EXTENSIONS = new Set(['.html', '.js', '.mjs', '.css', '.json', '.webmanifest', '.map', '.svg', '.txt', '.xml', '.ico', '.wasm']);
export const COPY_SUFFIXES = ['.br', '.gz'];

/** @param {string} folder @returns {string[]} */
function listFiles(folder) {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    return statSync(path).isDirectory() ? listFiles(path) : [path];
  });
}

/** @param {string} path */
export function isCompressedCopy(path) {
  return COPY_SUFFIXES.some((suffix) => path.endsWith(suffix));
}

/** @param {Buffer} bytes */
export function brotli(bytes) {
  return brotliCompressSync(bytes, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
      [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    },
  });
}

// Zopfli's gzip: any gzip reader reads it, and it is some 3 % smaller than zlib's best, which is what
// a phone gets over plain HTTP (browsers ask for brotli only over HTTPS).
/** @param {Buffer} bytes @returns {Promise<Buffer>} */
export async function gzip(bytes) {
  return Buffer.from(await gzipAsync(bytes, { numiterations: 15 }));
}

/** @typedef {{ path: string, raw: number, br: number | null, gz: number | null }} CompressedFile */

// Writes the copies for every compressible file under `dist` (and removes copies left from an
// earlier run that no longer pay off). Returns what was done, by file.
/** @param {string} dist @returns {Promise<CompressedFile[]>} */
export async function compressBuild(dist) {
  /** @type {CompressedFile[]} */
  const done = [];
  for (const path of listFiles(dist)) {
    if (isCompressedCopy(path) || !COMPRESSIBLE_EXTENSIONS.has(extname(path).toLowerCase())) continue;
    const bytes = readFileSync(path);
    /** @type {CompressedFile} */
    const entry = { path, raw: bytes.length, br: null, gz: null };
    /** @type {string[]} */
    const written = [];
    for (const [suffix, encode] of /** @type {const} */ ([['.br', brotli], ['.gz', gzip]])) {
      const packed = await encode(bytes);
      const key = suffix === '.br' ? 'br' : 'gz';
      if (packed.length < bytes.length) {
        writeFileSync(path + suffix, packed);
        written.push(path + suffix);
        entry[key] = packed.length;
      } else {
        try {
          unlinkSync(path + suffix);
        } catch {
          // There was none.
        }
      }
    }
    if (written.length > 0) {
      // One time value for all of them: the same conversion then gives each the same nanoseconds.
      const { atime, mtime } = statSync(path);
      for (const file of [path, ...written]) utimesSync(file, atime, mtime);
    }
    done.push(entry);
  }
  return done;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const dist = process.argv[2] ?? fileURLToPath(new URL('../dist', import.meta.url));
  const done = await compressBuild(dist);
  console.log(`compressed copies of ${done.filter((entry) => entry.br !== null || entry.gz !== null).length} files in ${dist}`);
}
