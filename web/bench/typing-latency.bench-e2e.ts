// How long typing in a key's label takes to show with a large store: 50 layouts of 8 x 8 keys in
// the desktop editor behind the stand-in bridge. Each keystroke is timed on the page's performance
// timeline from the input event to the label in the deck (a measure "label shown"), to the start
// of the next frame ("label frame") and to that frame drawn ("label painted"); the browser's own
// event timing entries (those of 16 ms and more) and long tasks are counted as well. The automatic push of the whole store comes 650 ms after the
// last key and is timed as its own measure. A second case sets a key's "Label" beside the Scripts
// view's "Script Name" on a deck of 8 x 4 keys, in one page: rounds of eighteen keystrokes into
// each field, and the main thread's busy time per keystroke (the DevTools protocol's TaskDuration,
// read before and after a round, once the fades of the selection are over and before the
// automatic push) as min/median/max over the rounds and the ratio of the label's median to the
// script name's. Prints the figures; asserts nothing.
//
// With TOLVEX_BENCH_LOAD=n the cases run beside n busy processes, as on a machine busy with other
// work: started TOLVEX_BENCH_LOAD_WARMUP seconds (60 unless given) before the first case, so that
// the load average has risen, and stopped after the last; the load average is printed with the
// side-by-side figures.
//
//   npm run bench:web     (needs web/dist and build/dev/programs/tolvex-lan)
//   TOLVEX_BENCH_LOAD=18 npm run bench:web -- bench/typing-latency.bench-e2e.ts -t 'main-thread'
import { spawn, type ChildProcess } from 'node:child_process';
import { availableParallelism, loadavg } from 'node:os';
import { setTimeout as sleep } from 'node:timers/promises';
import { afterAll, beforeAll, it } from 'vitest';
import { createLayoutTable, largeStore, layoutStoreOf, savedLayout } from '../test-support/layoutTable';
import { createTableBackend } from '../e2e/harness/bridge';
import { standInEditorPerFile } from '../e2e/harness/standInEditor';
import { waitFor } from '../e2e/harness/wait';

// 30 characters: within the label's limit of 32.
const TEXT = 'Scene switch for evening live!';

const session = standInEditorPerFile();

const LOAD = Number(process.env.TOLVEX_BENCH_LOAD ?? 0);
const LOAD_WARMUP_S = Number(process.env.TOLVEX_BENCH_LOAD_WARMUP ?? 60);
const loaders: ChildProcess[] = [];

beforeAll(async () => {
  for (let index = 0; index < LOAD; index += 1) {
    loaders.push(spawn(process.execPath, ['-e', 'for (;;) {}'], { stdio: 'ignore' }));
  }
  if (LOAD > 0) await sleep(LOAD_WARMUP_S * 1000);
}, (LOAD_WARMUP_S + 30) * 1000);

afterAll(() => {
  for (const loader of loaders) loader.kill('SIGKILL');
});

const loadAverage = () => loadavg().map((value) => value.toFixed(1)).join(', ');

interface Timing {
  shown: number;
  frame: number;
  painted: number;
}

interface EventEntry {
  name: string;
  duration: number;
  delay: number;
  processing: number;
}

function summary(values: number[]) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms, max ${sorted[sorted.length - 1].toFixed(1)} ms`;
}

it.each([
  ['50 layouts of 8 x 8 keys', largeStore(), 'Layout 25', 'L25 key 20'],
  ['2 small layouts (the baseline of the headless browser)', undefined, 'Main', 'Key 2'],
])('typing a label in a store of %s', async (_name, store, layout, key) => {
  const { table } = createLayoutTable({ store });
  const backend = createTableBackend(table);
  const { page } = await session.openEditor(backend, { view: 'Layouts' });
  await page.locator('.layout-card').filter({ has: page.getByText(layout, { exact: true }) }).click();
  await page.getByRole('grid', { name: 'Control grid preview' }).getByRole('button', { name: key }).click();
  const field = page.locator('.key-editor').getByLabel('Label');
  await field.fill('');
  await waitFor(() => backend.calls.filter((call) => call.name === 'set_grid_layouts').length === 1, { message: 'the first push' });
  const before = backend.calls.length;

  await page.evaluate(() => {
    const state = {
      timings: [] as Array<{ shown: number; frame: number; painted: number }>,
      slowEvents: [] as Array<{ name: string; duration: number; delay: number; processing: number }>,
      longTasks: 0,
    };
    (window as unknown as { __typing: typeof state }).__typing = state;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries() as PerformanceEventTiming[]) {
        state.slowEvents.push({
          name: entry.name,
          duration: entry.duration,
          delay: entry.processingStart - entry.startTime,
          processing: entry.processingEnd - entry.processingStart,
        });
      }
    }).observe({ type: 'event', durationThreshold: 16 } as PerformanceObserverInit);
    new PerformanceObserver((list) => {
      state.longTasks += list.getEntries().length;
    }).observe({ type: 'longtask' });
    const input = document.querySelector<HTMLInputElement>('.key-editor input[placeholder="Button label"]')!;
    const label = document.querySelector('.deck-preview__key--selected .key-tile__label')!;
    input.addEventListener('input', (event) => {
      const start = event.timeStamp;
      const wanted = input.value;
      const watcher = new MutationObserver(() => {
        if (label.textContent !== wanted) return;
        watcher.disconnect();
        const shown = performance.now();
        performance.measure('label shown', { start, end: shown });
        // The frame that draws the label starts with the next animation frame; a message posted
        // from there arrives once that frame's style, layout and paint are done.
        requestAnimationFrame(() => {
          const frame = performance.now();
          performance.measure('label frame', { start, end: frame });
          const channel = new MessageChannel();
          channel.port1.onmessage = () => {
            const painted = performance.now();
            performance.measure('label painted', { start, end: painted });
            state.timings.push({ shown: shown - start, frame: frame - start, painted: painted - start });
          };
          channel.port2.postMessage(null);
        });
      });
      watcher.observe(label, { characterData: true, childList: true, subtree: true });
    });
  });

  await field.pressSequentially(TEXT, { delay: 60 });
  await waitFor(() => backend.calls.slice(before).some((call) => call.name === 'set_grid_layouts'), { message: 'the push after typing' });
  await page.getByText('Synced live').waitFor();
  const result = await page.evaluate(
    () =>
      (window as unknown as { __typing: { timings: Timing[]; slowEvents: EventEntry[]; longTasks: number } }).__typing,
  );
  const shown = result.timings.map((timing) => timing.shown);
  const frame = result.timings.map((timing) => timing.frame);
  const painted = result.timings.map((timing) => timing.painted);
  const drawn = result.timings.map((timing) => timing.painted - timing.frame);
  const slowKeys = result.slowEvents.filter((entry) => ['keydown', 'keypress', 'keyup', 'input', 'beforeinput'].includes(entry.name));
  console.log(
    [
      `keystrokes: ${result.timings.length} of ${TEXT.length}`,
      `input to label in the deck: ${summary(shown)}`,
      `input to the next frame: ${summary(frame)}`,
      `input to that frame drawn: ${summary(painted)}`,
      `drawing that frame (style, layout, paint): ${summary(drawn)}`,
      `keyboard event timing entries of 16 ms or more: ${slowKeys.length}`,
      ...(slowKeys.length > 0
        ? [
            `  their duration (to the next paint): ${summary(slowKeys.map((entry) => entry.duration))}`,
            `  their input delay: ${summary(slowKeys.map((entry) => entry.delay))}`,
            `  their handlers' processing: ${summary(slowKeys.map((entry) => entry.processing))}`,
            ...['keydown', 'keypress', 'input', 'keyup'].map((name) => {
              const own = slowKeys.filter((entry) => entry.name === name).map((entry) => entry.processing);
              return own.length > 0 ? `    ${name}: ${summary(own)}` : `    ${name}: none of 16 ms or more`;
            }),
          ]
        : []),
      `long tasks while typing and pushing: ${result.longTasks}`,
    ].join('\n'),
  );
});

// Eighteen characters, typed over the field's whole text.
const ROUND_TEXT = 'Evening Live Scene';
const ROUNDS = 12;

function spread(values: number[]) {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted.length % 2 ? sorted[(sorted.length - 1) / 2] : (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2;
  return { min: sorted[0], median, max: sorted[sorted.length - 1] };
}

function shown(values: number[]) {
  const { min, median, max } = spread(values);
  return `min ${min.toFixed(2)} ms, median ${median.toFixed(2)} ms, max ${max.toFixed(2)} ms`;
}

it('main-thread time per keystroke: "Label" beside "Script Name" on an 8 x 4 deck', async () => {
  const { table } = createLayoutTable({ store: layoutStoreOf([savedLayout('deck', 'Bench Deck', 8, 4)]) });
  const backend = createTableBackend(table);
  const { page } = await session.openEditor(backend, { view: 'Layouts' });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const busy = async () => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    return (metrics.find((metric) => metric.name === 'TaskDuration')?.value ?? 0) * 1000;
  };
  const navigation = page.getByRole('navigation', { name: 'Navigation' });
  const pushes = () => backend.calls.filter((call) => call.name === 'set_grid_layouts').length;
  const settle = () => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  // The fades that opening a view and selecting a key or a script start (140-180 ms) are over
  // before a round is measured: they are not typing.
  const still = () => page.evaluate(() => Promise.all(document.getAnimations().map((animation) => animation.finished)));

  const fields = {
    Label: async () => {
      await navigation.getByRole('button', { name: 'Layouts' }).click();
      await page.locator('.layout-card').first().click();
      await page.locator('.deck-preview__key[data-index="9"]').click();
      return page.locator('.key-editor').getByLabel('Label');
    },
    'Script Name': async () => {
      await navigation.getByRole('button', { name: 'Scripts' }).click();
      await page.locator('.scripts-list__item').first().click();
      return page.getByLabel('Script Name');
    },
  };
  const perKey: Record<keyof typeof fields, number[]> = { Label: [], 'Script Name': [] };
  // Rounds whose keys came so far apart (a busy machine) that the label's automatic push went out
  // while they were typed: its time is counted with the keys'.
  let pushedWhileTyping = 0;
  const loadBefore = loadAverage();
  for (let round = 0; round < ROUNDS; round += 1) {
    for (const name of Object.keys(fields) as Array<keyof typeof fields>) {
      const field = await fields[name]();
      await field.selectText();
      const pushed = pushes();
      await still();
      await settle();
      const before = await busy();
      await field.pressSequentially(ROUND_TEXT, { delay: 40 });
      await settle();
      const spent = (await busy()) - before;
      if (pushes() > pushed) pushedWhileTyping += 1;
      perKey[name].push(spent / ROUND_TEXT.length);
      // Let the label's automatic push go out before the view is left (leaving would flush it).
      if (name === 'Label') await waitFor(() => pushes() > pushed, { message: 'the push after typing' });
    }
  }
  const label = spread(perKey.Label);
  const script = spread(perKey['Script Name']);
  console.log(
    [
      `main-thread time per keystroke over ${ROUNDS} rounds of ${ROUND_TEXT.length} keys` +
        (LOAD > 0 ? ` beside ${LOAD} busy processes` : '') +
        ` (load average ${loadBefore} before, ${loadAverage()} after; ${availableParallelism()} cores):`,
      `  Label: ${shown(perKey.Label)}`,
      `  Script Name: ${shown(perKey['Script Name'])}`,
      `  Label / Script Name, median: ${(label.median / script.median).toFixed(2)}x`,
      `  label rounds with the automatic push inside them: ${pushedWhileTyping}`,
    ].join('\n'),
  );
}, 600000);
