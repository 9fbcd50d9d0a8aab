// @vitest-environment node
import { execFile } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { compressBuild } from './compress.mjs';
import { checkBudget, entryScriptPaths, entryStyleSheetPaths, lanInitialScripts } from './size-budget.mjs';

const run = promisify(execFile);
const script = fileURLToPath(new URL('./size-budget.mjs', import.meta.url));

let dist: string;

// A build whose entry imports a shared chunk statically and the editor lazily.
function writeBuild() {
  mkdirSync(join(dist, 'assets'), { recursive: true });
  writeFileSync(
    join(dist, 'index.html'),
    '<!doctype html><html><head><script type="module" crossorigin src="/assets/index-a.js"></script>' +
      '<link rel="stylesheet" href="/assets/style-a.css"></head><body><div id="root"></div></body></html>',
  );
  writeFileSync(
    join(dist, 'assets/index-a.js'),
    `import{s as t}from"./shared-a.js";const e=()=>import("./editor-a.js");t(e);`,
  );
  writeFileSync(join(dist, 'assets/shared-a.js'), 'import"./deep-a.js";export const s=f=>f;');
  writeFileSync(join(dist, 'assets/deep-a.js'), 'globalThis.deep=1;');
  writeFileSync(join(dist, 'assets/editor-a.js'), `export default ${JSON.stringify('editor'.repeat(5000))};`);
  writeFileSync(join(dist, 'assets/style-a.css'), 'body{margin:0}');
  writeFileSync(join(dist, 'sw.js'), 'self.x=1;');
}

beforeEach(() => {
  dist = mkdtempSync(join(tmpdir(), 'tolvex-size-'));
});
afterEach(() => rmSync(dist, { recursive: true, force: true }));

describe('size budget', () => {
  it('finds module scripts and module preloads of the entry page', () => {
    expect(
      entryScriptPaths(
        '<script type="module" src="/assets/a.js"></script><script src="/classic.js"></script>' +
          "<link rel='modulepreload' href='/assets/b.js'><link rel=stylesheet href=/c.css>",
      ),
    ).toEqual(['/assets/a.js', '/assets/b.js']);
    expect(entryStyleSheetPaths("<link rel='modulepreload' href='/assets/b.js'><link rel=stylesheet href=/c.css>")).toEqual(['/c.css']);
  });

  it('counts the entry page, its scripts and static imports and its style sheet as the server sends them, never the lazily imported editor', async () => {
    writeBuild();
    await compressBuild(dist);
    expect(await lanInitialScripts(dist)).toEqual(['/assets/index-a.js', '/assets/shared-a.js', '/assets/deep-a.js']);
    const result = await checkBudget(dist);
    expect(result.ok).toBe(true);
    expect(result.lanStart).toEqual(['/index.html', '/assets/index-a.js', '/assets/shared-a.js', '/assets/deep-a.js', '/assets/style-a.css']);
    // The entry page has a gzip copy and is counted by it; the small files have none and count whole.
    const size = (path: string) => statSync(join(dist, path)).size;
    expect(result.lanBytes).toBe(
      size('index.html.gz') + size('assets/index-a.js') + size('assets/shared-a.js') + size('assets/deep-a.js') + size('assets/style-a.css'),
    );
    expect(result.files.map((file) => file.path)).toEqual([
      '/assets/deep-a.js',
      '/assets/editor-a.js',
      '/assets/index-a.js',
      '/assets/shared-a.js',
      '/assets/style-a.css',
      '/index.html',
      '/sw.js',
    ]);
  });

  it('passes within the limit and fails with status 1 above it', async () => {
    writeBuild();
    const { stdout } = await run(process.execPath, [script, '--dist', dist]);
    expect(stdout).toMatch(/\/assets\/index-a\.js +\d+ +\d+ +\(LAN panel start\)/);
    expect(stdout).toMatch(/within budget/);
    const { lanBytes } = await checkBudget(dist);
    const failure = await run(process.execPath, [script, '--dist', dist, '--limit', String(lanBytes - 1)]).catch(
      (error: { code: number; stdout: string }) => error,
    );
    expect(failure).toMatchObject({ code: 1 });
    expect((failure as { stdout: string }).stdout).toMatch(/OVER BUDGET/);
  });

  it('fails when the entry page names a script the build lacks', async () => {
    writeBuild();
    rmSync(join(dist, 'assets/deep-a.js'));
    await expect(checkBudget(dist)).rejects.toThrow(/deep-a\.js/);
  });
});
