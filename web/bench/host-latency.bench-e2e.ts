// How soon the editor and a LAN panel see each other's changes through the program's real commands
// (tests/programs/tolvex-host behind the stand-in bridge): a press on the LAN panel until its row
// shows in the editor's Logs view (which reloads its page on a timer), and a label edited in the
// layout editor until the LAN panel draws it (after the automatic push's debounce of 650 ms).
// Each is timed from the test's side, over RUNS repetitions, the presses spread over the view's
// reload period. Prints the figures; asserts nothing.
//
//   npm run bench:web     (needs web/dist and build/dev/programs/tolvex-host)
import { it } from 'vitest';
import { button, layoutStoreOf, savedLayout } from '../test-support/layoutTable';
import { hostEditorPerFile } from '../e2e/harness/hostEditor';
import { waitFor } from '../e2e/harness/wait';

const RUNS = 12;
const LOGS_PERIOD_MS = 1500;
const PUSH_DELAY_MS = 650;

const SEEDED = layoutStoreOf([
  savedLayout('main', 'Main', 2, 1, [button('Lamp', { type: 'set_variable', name: 'LAMP', value: 'on' }), button('Quiet')]),
]);

const session = hostEditorPerFile(SEEDED);

function summary(values: number[]) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(0)} ms, p95 ${at(0.95).toFixed(0)} ms, max ${sorted[sorted.length - 1].toFixed(0)} ms (${values.length} runs)`;
}

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

it('a LAN press until its row shows in the Logs view', async () => {
  const backend = await session.startHost();
  const lan = await session.openLanPage(backend);
  const { page } = await session.openEditor(backend, { view: 'Logs' });
  await page.getByText('No key activity yet.').waitFor();
  const total = async () => Number((await page.getByText(/^Total logs: /).textContent())?.replace('Total logs: ', ''));
  const key = lan.page.getByRole('region', { name: 'Button grid' }).locator('.key-tile', { hasText: 'Lamp' });
  const times: number[] = [];
  for (let run = 1; run <= RUNS; run += 1) {
    // Presses at different points of the view's reload period; a tap leaves two lines (its
    // release, then the tap), and the first to show counts.
    await pause((run * LOGS_PERIOD_MS) / RUNS);
    const before = await total();
    const pressed = performance.now();
    await key.click();
    await waitFor(async () => (await total()) > before, { intervalMs: 10, message: `press ${run} in the Logs view` });
    times.push(performance.now() - pressed);
    await waitFor(async () => (await total()) === before + 2, { message: `both lines of press ${run}` });
  }
  console.log(`LAN press to its row in the Logs view (reloaded every ${LOGS_PERIOD_MS} ms): ${summary(times)}`);
});

it('a label edited in the layout editor until the LAN panel draws it', async () => {
  const backend = await session.startHost();
  const lan = await session.openLanPage(backend);
  const { page } = await session.openEditor(backend, { view: 'Layouts' });
  await page.locator('.layout-card', { hasText: 'Main' }).click();
  await page.getByRole('grid', { name: 'Control grid preview' }).getByRole('button', { name: 'Quiet' }).click();
  const field = page.locator('.key-editor').getByLabel('Label');
  const grid = lan.page.getByRole('region', { name: 'Button grid' });
  const times: number[] = [];
  for (let run = 1; run <= RUNS; run += 1) {
    const label = `Quiet ${run}`;
    const typed = performance.now();
    await field.fill(label);
    await waitFor(() => grid.locator('.key-tile', { hasText: label }).count(), { intervalMs: 10, message: `"${label}" on the LAN panel` });
    times.push(performance.now() - typed);
  }
  console.log(
    [
      `label edit to the LAN panel: ${summary(times)}`,
      `  of which the push's debounce: ${PUSH_DELAY_MS} ms; after it: ${summary(times.map((time) => time - PUSH_DELAY_MS))}`,
    ].join('\n'),
  );
});
