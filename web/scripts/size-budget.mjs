// Size budget of the LAN panel: what a phone loads before the token screen shows (the entry page,
// its module scripts and everything they import statically, its style sheets), counted as the LAN
// server sends it (the gzip copy beside a file, else the file), may weigh at most 58 KB, so that
// with the HTTP headers it stays within 60 KB on the wire. Lazily imported chunks (the editor, the
// command bridge) do not count. Prints every file of the build with its raw and gzip size, and
// exits with status 1 when the budget is exceeded.
//
//   node scripts/size-budget.mjs [--dist DIR] [--limit BYTES]
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, posix, relative, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { init, parse } from 'es-module-lexer';
import { isCompressedCopy } from './compress.mjs';

export const LAN_START_BUDGET_BYTES = 58 * 1024;

/** @param {string} folder @returns {string[]} */
function listFiles(folder) {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    return statSync(path).isDirectory() ? listFiles(path) : [path];
  });
}

/** @param {string} tag */
function attributes(tag) {
  /** @type {Record<string, string>} */
  const found = {};
  for (const match of tag.matchAll(/([a-zA-Z-]+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))?/g)) {
    found[match[1].toLowerCase()] = match[2] ?? match[3] ?? match[4] ?? '';
  }
  return found;
}

// Site paths ("/assets/index-….js") of the scripts the entry page loads itself: module scripts and
// module preloads.
/** @param {string} html */
export function entryScriptPaths(html) {
  /** @type {string[]} */
  const paths = [];
  for (const match of html.matchAll(/<(script|link)\b([^>]*)>/gi)) {
    const attrs = attributes(match[2]);
    const isModuleScript = match[1].toLowerCase() === 'script' && attrs.type === 'module' && attrs.src;
    const isPreload = match[1].toLowerCase() === 'link' && attrs.rel === 'modulepreload' && attrs.href;
    if (isModuleScript) paths.push(attrs.src);
    else if (isPreload) paths.push(attrs.href);
  }
  return paths;
}

// Site paths of the style sheets the entry page links.
/** @param {string} html */
export function entryStyleSheetPaths(html) {
  /** @type {string[]} */
  const paths = [];
  for (const match of html.matchAll(/<link\b([^>]*)>/gi)) {
    const attrs = attributes(match[1]);
    if (attrs.rel === 'stylesheet' && attrs.href) paths.push(attrs.href);
  }
  return paths;
}

/** @param {string} fromSitePath @param {string} specifier */
function toSitePath(fromSitePath, specifier) {
  if (specifier.startsWith('/')) return specifier;
  return posix.normalize(posix.join(posix.dirname(fromSitePath), specifier));
}

/** @param {string} dist @param {string} sitePath */
function fileOf(dist, sitePath) {
  return join(dist, ...sitePath.split('/').filter(Boolean));
}

// Every script the entry page loads before any lazy import runs: the entry scripts and, recursively,
// their static imports. Site paths, in discovery order.
/** @param {string} dist @returns {Promise<string[]>} */
export async function lanInitialScripts(dist) {
  await init;
  const pending = entryScriptPaths(readFileSync(join(dist, 'index.html'), 'utf8'));
  const seen = new Set();
  while (pending.length > 0) {
    const sitePath = /** @type {string} */ (pending.shift());
    if (seen.has(sitePath)) continue;
    seen.add(sitePath);
    const [imports] = parse(readFileSync(fileOf(dist, sitePath), 'utf8'));
    for (const entry of imports) {
      // d === -1 marks a static import; dynamic ones (d >= 0) load later, on demand.
      if (entry.d === -1 && entry.n && !/^[a-z]+:/i.test(entry.n)) pending.push(toSitePath(sitePath, entry.n));
    }
  }
  return [...seen];
}

/** @param {Buffer} buffer */
export function gzipBytes(buffer) {
  return gzipSync(buffer).length;
}

/** @typedef {{ path: string, raw: number, gzip: number }} FileFigures */

// Raw and gzip size of every file of the build, by site path; the compressed copies beside the
// files are not files of their own.
/** @param {string} dist @returns {FileFigures[]} */
export function buildFigures(dist) {
  return listFiles(dist)
    .filter((file) => !isCompressedCopy(file))
    .map((file) => {
      const bytes = readFileSync(file);
      return { path: `/${relative(dist, file).split(sep).join('/')}`, raw: bytes.length, gzip: gzipBytes(bytes) };
    })
    .sort((a, b) => a.path.localeCompare(b.path));
}

// The bytes the LAN server sends for a file to a browser that accepts gzip: its gzip copy when the
// build wrote one, else the file itself.
/** @param {string} dist @param {string} sitePath */
export function servedBytes(dist, sitePath) {
  const file = fileOf(dist, sitePath);
  try {
    return statSync(`${file}.gz`).size;
  } catch {
    return statSync(file).size;
  }
}

/** @typedef {{ files: FileFigures[], lanStart: string[], lanBytes: number, limit: number, ok: boolean }} BudgetResult */

/** @param {string} dist @param {number} [limit] @returns {Promise<BudgetResult>} */
export async function checkBudget(dist, limit = LAN_START_BUDGET_BYTES) {
  const files = buildFigures(dist);
  const html = readFileSync(join(dist, 'index.html'), 'utf8');
  const lanStart = ['/index.html', ...(await lanInitialScripts(dist)), ...entryStyleSheetPaths(html)];
  const lanBytes = lanStart.reduce((sum, path) => sum + servedBytes(dist, path), 0);
  return { files, lanStart, lanBytes, limit, ok: lanBytes <= limit };
}

/** @param {BudgetResult} result */
export function formatReport(result) {
  const lan = new Set(result.lanStart);
  const width = Math.max(...result.files.map((file) => file.path.length), 4);
  const lines = [`${'file'.padEnd(width)}  ${'raw'.padStart(9)}  ${'gzip'.padStart(9)}`];
  for (const file of result.files) {
    const mark = lan.has(file.path) ? '  (LAN panel start)' : '';
    lines.push(`${file.path.padEnd(width)}  ${String(file.raw).padStart(9)}  ${String(file.gzip).padStart(9)}${mark}`);
  }
  const total = result.files.reduce((sum, file) => ({ raw: sum.raw + file.raw, gzip: sum.gzip + file.gzip }), {
    raw: 0,
    gzip: 0,
  });
  lines.push(`${'total'.padEnd(width)}  ${String(total.raw).padStart(9)}  ${String(total.gzip).padStart(9)}`);
  lines.push(
    `LAN panel before the token screen, as the server sends it: ${result.lanBytes} bytes of ${result.limit} allowed: ${
      result.ok ? 'within budget' : 'OVER BUDGET'
    }`,
  );
  return lines.join('\n');
}

/** @param {string[]} argv */
function parseArgs(argv) {
  const options = { dist: fileURLToPath(new URL('../dist', import.meta.url)), limit: LAN_START_BUDGET_BYTES };
  for (let index = 0; index < argv.length; index += 1) {
    const value = argv[index + 1];
    if (argv[index] === '--dist' && value) options.dist = value;
    else if (argv[index] === '--limit' && value && /^\d+$/.test(value)) options.limit = Number(value);
    else throw new Error('usage: size-budget.mjs [--dist DIR] [--limit BYTES]');
    index += 1;
  }
  return options;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  try {
    const options = parseArgs(process.argv.slice(2));
    const result = await checkBudget(options.dist, options.limit);
    console.log(formatReport(result));
    process.exitCode = result.ok ? 0 : 1;
  } catch (error) {
    console.error(error instanceof Error ? error.message : String(error));
    process.exitCode = 2;
  }
}
