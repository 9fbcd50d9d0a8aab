// The program's rules that the stand-in tables share, in the program's own words: the checks of a
// layout store, media uploads (checks and stored names), what deleting a file or a script clears
// in the layouts, user variable names, and a small part of bash for test runs. The contract test
// (e2e/command-contract.e2e.ts) holds them to the real program.
import type { MediaAssetInfo } from '../src/core/types';

type Json = Record<string, unknown>;

// ---- Layout store ----

const labelOf = (trigger: string) =>
  ({ onTap: 'tap', onDoubleTap: 'double tap', onHold: 'hold', onPress: 'press', onRelease: 'release' })[trigger] ?? 'tap';

// The first refusal of an action (a subset of the program's checks).
function actionProblem(action: Json, where: string): string | null {
  switch (action.type) {
    case 'brightness_adjust': {
      const delta = Number(action.delta);
      if (delta === 0) return `${where} brightness delta cannot be 0.`;
      return delta < -100 || delta > 100 ? `${where} brightness delta must be between -100 and 100.` : null;
    }
    case 'brightness_set':
      return Number(action.value) > 100 ? `${where} brightness value must be 0-100.` : null;
    case 'open_url': {
      const url = String(action.url ?? '').trim();
      if (url === '') return `${where} URL cannot be empty.`;
      return /^https?:\/\//.test(url) ? null : `${where} URL must start with http:// or https://.`;
    }
    case 'launch_app':
      return String(action.command ?? '').trim() === '' ? `${where} command cannot be empty.` : null;
    case 'set_variable': {
      const name = String(action.name ?? '').trim();
      if (name === '') return `${where} variable name cannot be empty.`;
      return /^[A-Za-z][A-Za-z0-9_]*$/.test(name) ? null : `${where} variable name must use A-Z, 0-9 and underscores.`;
    }
    case 'run_script':
      return String(action.scriptId ?? '').trim() === '' ? `${where} script id cannot be empty.` : null;
    case 'multi_action':
      return stepsProblem(action.steps, where);
    case 'multi_action_switch':
      return stepsProblem(action.onSteps, where) ?? stepsProblem(action.offSteps, where);
    default:
      return null;
  }
}

function stepsProblem(steps: unknown, where: string): string | null {
  const list = Array.isArray(steps) ? (steps as Json[]) : [];
  for (const [index, step] of list.entries()) {
    const problem = actionProblem((step.action ?? {}) as Json, `${where} step ${index + 1}`);
    if (problem) return problem;
  }
  return null;
}

export function storeProblem(store: Json): string | null {
  const layouts = Array.isArray(store.layouts) ? (store.layouts as Json[]) : [];
  if (layouts.length === 0) return 'At least one layout must exist.';
  for (const saved of layouts) {
    if (String(saved.name ?? '').trim() === '') return `Layout '${String(saved.id)}' name cannot be empty.`;
    const layout = saved.layout as Json;
    const buttons = layout.buttons as Json[];
    const columns = Number(layout.columns);
    const rows = Number(layout.rows);
    if (buttons.length !== columns * rows) {
      return `Grid must contain exactly ${columns * rows} buttons for a ${columns}x${rows} layout.`;
    }
    for (const [index, key] of buttons.entries()) {
      if (String(key.label ?? '').trim() === '') return `Button ${index + 1} label cannot be empty.`;
      const problem = actionProblem(key.action as Json, `Button ${index + 1} tap action`);
      if (problem) return problem;
      const interactions = (key.interactions ?? {}) as Json;
      for (const [trigger, action] of Object.entries(interactions)) {
        if (!action) continue;
        const found = actionProblem(action as Json, `Button ${index + 1} ${labelOf(trigger)} action`);
        if (found) return found;
      }
    }
  }
  if (!layouts.some((saved) => saved.id === store.activeLayoutId)) return 'Active layout id must match one saved layout.';
  return null;
}

// ---- What a delete clears ----

// Every action of a key (its main one, its triggers' and their steps') rebuilt with `strip`.
function mapActions(action: Json, strip: (action: Json) => Json): Json {
  if (action.type === 'multi_action') {
    return { ...action, steps: (action.steps as Json[]).map((step) => ({ ...step, action: mapActions(step.action as Json, strip) })) };
  }
  if (action.type === 'multi_action_switch') {
    const each = (steps: Json[]) => steps.map((step) => ({ ...step, action: mapActions(step.action as Json, strip) }));
    return { ...action, onSteps: each(action.onSteps as Json[]), offSteps: each(action.offSteps as Json[]) };
  }
  return strip(action);
}

function mapStore(store: Json, button: (key: Json) => Json, layout: (grid: Json) => Json = (grid) => grid): Json {
  return {
    ...store,
    layouts: (store.layouts as Json[]).map((saved) => {
      const grid = layout(saved.layout as Json);
      return { ...saved, layout: { ...grid, buttons: (grid.buttons as Json[]).map(button) } };
    }),
  };
}

function mapKeyActions(key: Json, strip: (action: Json) => Json): Json {
  const interactions = key.interactions as Record<string, Json | null> | undefined;
  return {
    ...key,
    action: mapActions(key.action as Json, strip),
    ...(interactions
      ? { interactions: Object.fromEntries(Object.entries(interactions).map(([trigger, action]) => [trigger, action && mapActions(action, strip)])) }
      : {}),
  };
}

// A text refers to a file when it ends with the file's path (any address before it).
const refersTo = (text: unknown, urlPath: string) => {
  const value = String(text ?? '').trim();
  return value !== '' && value.endsWith(urlPath.trim());
};

// Deleting a media file clears the backgrounds that show it and the URL actions that open it.
export function withoutAssetReferences(store: Json, urlPath: string): Json {
  const clearBackground = (owner: Json): Json => {
    const style = owner.style as Json | undefined;
    return style && refersTo(style.backgroundMediaUrl, urlPath) ? { ...owner, style: { ...style, backgroundMediaUrl: '' } } : owner;
  };
  const strip = (action: Json): Json => (action.type === 'open_url' && refersTo(action.url, urlPath) ? { type: 'none' } : action);
  return mapStore(store, (key) => clearBackground(mapKeyActions(key, strip)), clearBackground);
}

// Deleting a script clears the actions that run it.
export function withoutScriptActions(store: Json, scriptId: string): Json {
  const strip = (action: Json): Json =>
    action.type === 'run_script' && String(action.scriptId ?? '').trim() === scriptId.trim() ? { type: 'none' } : action;
  return mapStore(store, (key) => mapKeyActions(key, strip));
}

// ---- Media uploads ----

const MIME_BY_EXTENSION: Record<string, string> = {
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  png: 'image/png',
  webp: 'image/webp',
  gif: 'image/gif',
  svg: 'image/svg+xml',
  bmp: 'image/bmp',
  avif: 'image/avif',
  mp4: 'video/mp4',
  webm: 'video/webm',
  ogg: 'video/ogg',
  mov: 'video/quicktime',
  avi: 'video/x-msvideo',
  mkv: 'video/x-matroska',
};
const EXTENSION_BY_MIME: Record<string, string> = {
  ...Object.fromEntries(Object.entries(MIME_BY_EXTENSION).map(([extension, mime]) => [mime, extension])),
  'image/jpeg': 'jpg',
  'image/jpg': 'jpg',
};

export type StoredAsset = MediaAssetInfo;

export function assetEntry(fileName: string, sizeBytes: number, modifiedMs: number): StoredAsset {
  const extension = fileName.includes('.') ? fileName.slice(fileName.lastIndexOf('.') + 1).toLowerCase() : '';
  return {
    id: fileName,
    fileName,
    folderPath: '',
    urlPath: `/media/${fileName}`,
    mimeType: MIME_BY_EXTENSION[extension] ?? 'application/octet-stream',
    sizeBytes,
    modifiedMs,
  };
}

function decodeDataUrl(dataUrl: string): { mimeType: string; bytes: Uint8Array } {
  const match = /^data:([^;,]*)(;[^,]*)?,(.*)$/s.exec(dataUrl);
  if (!match) throw new Error('Invalid data URL payload.');
  if (!(match[2] ?? '').includes(';base64')) throw new Error('Only base64 data URLs are supported.');
  const text = atob(match[3].trim());
  return { mimeType: match[1].trim().toLowerCase(), bytes: Uint8Array.from(text, (char) => char.charCodeAt(0)) };
}

// An upload as the program stores it: images and videos only, under "<stem>-<time>-<number>.<ext>"
// (the stem lower-case with anything but letters, digits, "_" and "-" made "-"; the extension from
// the name when it is plain letters and digits, else from the type; `number` has four digits).
// Throws the program's refusal.
export function uploadedAsset(fileName: string, dataUrl: string, now: number, number: number): { asset: StoredAsset; bytes: Uint8Array } {
  const { mimeType, bytes } = decodeDataUrl(dataUrl);
  if (!mimeType.startsWith('image/') && !mimeType.startsWith('video/')) {
    throw new Error('Only image/* and video/* assets are supported.');
  }
  if (bytes.length === 0) throw new Error('Asset payload is empty.');
  const dot = fileName.lastIndexOf('.');
  const stem = (dot > 0 ? fileName.slice(0, dot) : fileName).toLowerCase().replace(/[^a-z0-9_-]/g, '-').replace(/^-+|-+$/g, '') || 'asset';
  const named = dot > 0 ? fileName.slice(dot + 1).trim().toLowerCase() : '';
  const extension = /^[a-z0-9]{1,10}$/.test(named) ? named : EXTENSION_BY_MIME[mimeType];
  if (!extension) throw new Error('Could not determine file extension for this media type.');
  return { asset: assetEntry(`${stem}-${now}-${number}.${extension}`, bytes.length, now), bytes };
}

// ---- User variables ----

export const SYSTEM_VARIABLE_NAMES = [
  'CURRENT_FOCUSED_APPLICATION',
  'CURRENT_WINDOW_TITLE',
  'BROWSER_PROFILE_ID',
  'BROWSER_PROFILE_NAME',
  'CURRENT_BROWSER_TAB_TITLE',
  'CURRENT_BROWSER_TAB_URL',
];

// A user variable's name as the program keeps it (trimmed, upper-case); throws its refusal.
export function variableName(name: unknown): string {
  const upper = String(name ?? '').trim().toUpperCase();
  if (upper === '') throw new Error('Variable name cannot be empty.');
  if (!/^[A-Z]/.test(upper)) throw new Error('Variable name must start with A-Z.');
  if (!/^[A-Z0-9_]+$/.test(upper)) throw new Error('Variable name must use only uppercase A-Z, digits, and underscores.');
  return upper;
}

// ---- Test runs ----

export interface ScriptRun {
  ok: boolean;
  exitCode: number;
  stdout: string;
  stderr: string;
  message: string;
}

// A bash script of `echo WORDS` (quoted or not; `>&2` at the end for standard error), `sleep N`
// and `exit N` commands, one a line or separated by ";", run as bash runs them (`sleepMs` is how
// long it sleeps); other commands do nothing here.
export function runBash(code: string): { result: ScriptRun; sleepMs: number } {
  let stdout = '';
  let stderr = '';
  let exitCode = 0;
  let sleepMs = 0;
  for (const command of code.split(/[;\n]/)) {
    const words = [...command.matchAll(/"([^"]*)"|'([^']*)'|(\S+)/g)].map((word) => word[1] ?? word[2] ?? word[3]);
    if (words[0] === 'exit') {
      exitCode = Number(words[1] ?? 0);
      break;
    }
    if (words[0] === 'sleep') sleepMs += Number(words[1] ?? 0) * 1000;
    if (words[0] !== 'echo') continue;
    const toStderr = words.at(-1) === '>&2';
    const text = `${words.slice(1, toStderr ? -1 : undefined).join(' ')}\n`;
    if (toStderr) stderr += text;
    else stdout += text;
  }
  const message = exitCode === 0 ? 'Script finished successfully.' : `Script failed with exit code ${exitCode}.`;
  return { result: { ok: exitCode === 0, exitCode, stdout, stderr, message }, sleepMs };
}
