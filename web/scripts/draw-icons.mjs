// Writes every icon file of the project (the list in icons.mjs) from the one drawing there. The
// output is committed; run this (`npm run icons`) after changing the picture: a test checks that
// the committed files are what the script draws.
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ICON_FILES } from './icons.mjs';

const root = fileURLToPath(new URL('../../', import.meta.url));
for (const { path, make } of ICON_FILES) {
  const file = join(root, path);
  mkdirSync(dirname(file), { recursive: true });
  writeFileSync(file, make());
  console.log(`wrote ${path}`);
}
