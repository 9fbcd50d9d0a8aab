// Writes public/icons/icon-{256,512}.png. The output is committed; run this after changing the
// picture in icons.mjs (a test checks that the committed files match).
import { mkdirSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { ICON_SIZES, iconPng } from './icons.mjs';

const folder = fileURLToPath(new URL('../public/icons/', import.meta.url));
mkdirSync(folder, { recursive: true });
for (const size of ICON_SIZES) {
  const file = `${folder}icon-${size}.png`;
  writeFileSync(file, iconPng(size));
  console.log(`wrote ${file}`);
}
