// The stand-in command tables (test-support) held to the program: one table of requests and the
// answers the program gives, run against every stand-in that implements the commands and against
// the real tolvex-host, so that the Vitest and browser tests that stand in for the program meet
// the program's answers and its refusals word for word. A value is matched as toMatchObject does
// (these fields at least, every array whole); a refusal's text exactly.
import { describe, expect, it } from 'vitest';
import type { CommandOutcome } from '../test-support/commandTable';
import { createDesktopTable } from '../test-support/desktopTable';
import { createLayoutTable } from '../test-support/layoutTable';
import { createLibraryTable } from '../test-support/libraryTable';
import { createSmartLayoutTable, smartLayoutRule } from '../test-support/smartLayoutTable';
import { createTableBackend, launchHostBackend, type CommandBackend, type ProcessBackend } from './harness/bridge';
import { layoutFiles } from './harness/layouts';

type Json = Record<string, unknown>;
type StandIn = 'desktop' | 'smartLayout' | 'layout' | 'library';

interface Given {
  store?: Json;
  userVariables?: Array<{ name: string; value: string }>;
}

// An argument or an expected value may be computed from the answers before it (an id the program
// chose, say).
type FromAnswers<T> = T | ((answers: unknown[]) => T);

interface Step {
  name: string;
  args?: FromAnswers<Json>;
  value?: ((answers: unknown[]) => unknown) | Json | unknown[] | string | number | boolean | null;
  error?: string;
}

interface ContractCase {
  name: string;
  standIns: StandIn[];
  given?: Given;
  steps: Step[];
}

const TOKEN_REFUSED = 'Token must be exactly 6 characters using A-Z and 0-9 only';
const LOCAL_URL = expect.stringMatching(/^http:\/\/127\.0\.0\.1:\d+$/);
const PNG = `data:image/png;base64,${Buffer.from('\x89PNG\r\n\x1a\n1234', 'latin1').toString('base64')}`;
const SYSTEM_VARIABLES = [
  'CURRENT_FOCUSED_APPLICATION',
  'CURRENT_WINDOW_TITLE',
  'BROWSER_PROFILE_ID',
  'BROWSER_PROFILE_NAME',
  'CURRENT_BROWSER_TAB_TITLE',
  'CURRENT_BROWSER_TAB_URL',
].map((name) => ({ name, value: 'Unknown' }));
const EMPTY_LOG_PAGE = { page: 1, pageSize: 100, totalCount: 0, totalPages: 1, items: [] };

const key = (label: string, action: Json = { type: 'none' }, extra: Json = {}) => ({ label, action, ...extra });
const grid = (columns: number, rows: number, buttons: Json[], extra: Json = {}) => ({
  version: 1,
  columns,
  rows,
  style: { backgroundColor: '', backgroundMediaUrl: '' },
  buttons,
  ...extra,
});
const storeOf = (layouts: Json[], activeLayoutId = 'main') => ({ version: 1, activeLayoutId, layouts });
const MAIN_AND_STREAMING = storeOf([
  { id: 'main', name: 'Main', layout: grid(2, 1, [key('A'), key('B')]) },
  { id: 'streaming', name: 'Streaming', layout: grid(1, 1, [key('Scene')]) },
]);
// One layout "Main" of two keys, the first with `action`.
const withFirstKey = (action: Json, second: Json = key('B')) => ({
  store: storeOf([{ id: 'main', name: 'Main', layout: grid(2, 1, [key('A', action), second]) }]),
});

const rule = (extra: Json = {}): Json => ({ ...smartLayoutRule('r1', 'main', { appMatcher: 'code' }), ...extra });
const rules = (...list: Json[]) => ({ config: { version: 1, enabled: true, fallbackLayoutId: 'default', rules: list } });
const refusedConfig = (config: { config: Json }, error: string): Step => ({ name: 'set_smart_layout_config', args: config, error });
const refusedStore = (store: { store: Json }, error: string): Step => ({ name: 'set_grid_layouts', args: store, error });
const upload = (fileName: string, dataUrl: string) => ({ fileName, folderPath: '', dataUrl });
const bash = (code: string) => ({ script: { id: null, name: 'Test', language: 'bash', code } });
const variable = (name: string, value = 'x', previousName: string | null = null) => ({ name, value, previousName });

const CONTRACT: ContractCase[] = [
  {
    name: 'set_server_token takes six of A-Z and 0-9, trimmed, and refuses anything else',
    standIns: ['desktop', 'library'],
    steps: [
      { name: 'set_server_token', args: { token: ' ab12cd ' }, error: TOKEN_REFUSED },
      { name: 'set_server_token', args: { token: 'ABC12' }, error: TOKEN_REFUSED },
      { name: 'set_server_token', args: { token: 'ABC-12' }, error: TOKEN_REFUSED },
      { name: 'set_server_token', args: { token: ' K7Q2ZP ' }, value: { token: 'K7Q2ZP', port: expect.any(Number), localUrl: LOCAL_URL } },
      { name: 'get_server_info', value: { token: 'K7Q2ZP', localUrl: LOCAL_URL } },
    ],
  },
  {
    name: 'generate_server_token puts a new token in force',
    standIns: ['desktop', 'library'],
    steps: [
      { name: 'generate_server_token', value: { token: expect.stringMatching(/^[A-Z0-9]{6}$/), localUrl: LOCAL_URL } },
      { name: 'get_server_info', value: (answers) => ({ token: (answers[0] as Json).token }) },
    ],
  },
  {
    name: 'the action log of a new program: empty pages within bounds, and a clear that leaves it empty',
    standIns: ['desktop', 'library'],
    steps: [
      { name: 'get_action_logs_page', args: { page: 1 }, value: EMPTY_LOG_PAGE },
      { name: 'get_action_logs_page', args: { page: 5, pageSize: 20 }, value: { ...EMPTY_LOG_PAGE, pageSize: 20 } },
      { name: 'get_action_logs_page', args: { page: 0, pageSize: 0 }, value: { ...EMPTY_LOG_PAGE, pageSize: 1 } },
      { name: 'get_action_logs_page', args: { page: 1, pageSize: 9999 }, value: { ...EMPTY_LOG_PAGE, pageSize: 500 } },
      { name: 'get_action_logs_stats', value: { totalCount: 0, storageBytes: 0 } },
      { name: 'clear_action_logs', value: { totalCount: 0, storageBytes: 0 } },
    ],
  },
  {
    name: 'set_smart_layout_config refuses a rule with the first problem it finds, and keeps what was saved',
    standIns: ['smartLayout'],
    given: { store: MAIN_AND_STREAMING },
    steps: [
      refusedConfig(rules(rule({ id: '  ' })), 'Smart layout rule 1 id cannot be empty.'),
      refusedConfig(rules(rule(), rule({ layoutId: 'streaming' })), "Duplicate smart layout rule id 'r1' found."),
      refusedConfig(rules(rule({ appMatcher: ' ' })), 'Smart layout rule 1 app matcher cannot be empty.'),
      refusedConfig(rules(rule({ appMatcher: 'code(' })), 'Smart layout rule 1 focused app regex is invalid: missing ): code('),
      refusedConfig(rules(rule({ appMatcher: '(?<=a)b' })), 'Smart layout rule 1 focused app regex is invalid: invalid perl operator: (?<'),
      refusedConfig(rules(rule({ appMatcher: '(?<!a)b' })), 'Smart layout rule 1 focused app regex is invalid: invalid perl operator: (?<'),
      refusedConfig(rules(rule({ appMatcher: 'a(?=b)' })), 'Smart layout rule 1 focused app regex is invalid: invalid perl operator: (?='),
      refusedConfig(rules(rule({ appMatcher: '(?x) a b' })), 'Smart layout rule 1 focused app regex is invalid: invalid perl operator: (?x'),
      refusedConfig(rules(rule({ appMatcher: '(a)\\1' })), 'Smart layout rule 1 focused app regex is invalid: invalid escape sequence: \\1'),
      refusedConfig(rules(rule({ appMatcher: 'code[' })), 'Smart layout rule 1 focused app regex is invalid: missing ]: ['),
      refusedConfig(
        rules(rule({ source: 'browser_tab_url', browserTabUrlRegex: '(?<=a)b' })),
        'Smart layout rule 1 tab URL regex is invalid: invalid perl operator: (?<',
      ),
      refusedConfig(rules(rule({ source: 'browser_tab_url', browserTabUrlRegex: 'docs(' })), 'Smart layout rule 1 tab URL regex is invalid: missing ): docs('),
      refusedConfig(rules(rule({ browserTabUrlRegex: 'docs(' })), 'Smart layout rule 1 tab URL regex is invalid: missing ): docs('),
      refusedConfig(
        rules(rule({ source: 'user_variable', userVariableName: ' ' })),
        'Smart layout rule 1 variable name cannot be empty for user variable source.',
      ),
      refusedConfig(rules(rule({ layoutId: ' ' })), 'Smart layout rule 1 layout id cannot be empty.'),
      refusedConfig(rules(rule(), rule({ id: 'r2' })), "Only one smart layout rule is allowed per layout id 'main'."),
      refusedConfig(rules(rule({ layoutId: 'gone' })), "Smart layout rule 'r1' references unknown layout id 'gone'."),
      { name: 'get_smart_layout_config', value: { version: 1, enabled: false, fallbackLayoutId: 'default', rules: [] } },
    ],
  },
  {
    name: 'a saved configuration comes back trimmed, with the variable name upper-case, and switches the layout at once',
    standIns: ['smartLayout'],
    given: { store: MAIN_AND_STREAMING, userVariables: [{ name: 'MODE', value: 'on' }] },
    steps: [
      // "Equals" takes any text, a pattern or not.
      { name: 'set_smart_layout_config', args: rules(rule({ matchType: 'equals', appMatcher: 'code(' })), value: { rules: [{ appMatcher: 'code(' }] } },
      { name: 'get_grid_layouts', value: { activeLayoutId: 'main' } },
      {
        name: 'set_smart_layout_config',
        args: {
          config: {
            version: 1,
            enabled: true,
            fallbackLayoutId: ' main ',
            rules: [rule({ id: ' v ', source: 'user_variable', userVariableName: ' mode ', appMatcher: ' ON ', matchType: 'equals', layoutId: ' streaming ' })],
          },
        },
        value: {
          version: 1,
          enabled: true,
          fallbackLayoutId: 'main',
          rules: [
            {
              id: 'v',
              appMatcher: 'ON',
              layoutId: 'streaming',
              browserTabUrlRegex: '',
              userVariableName: 'MODE',
              enabled: true,
              matchType: 'equals',
              source: 'user_variable',
            },
          ],
        },
      },
      { name: 'get_grid_layouts', value: { activeLayoutId: 'streaming' } },
      { name: 'get_smart_layout_config', value: { fallbackLayoutId: 'main', rules: [{ id: 'v', userVariableName: 'MODE' }] } },
    ],
  },
  {
    name: 'a disabled configuration is saved without switching',
    standIns: ['smartLayout'],
    given: { store: MAIN_AND_STREAMING, userVariables: [{ name: 'MODE', value: 'on' }] },
    steps: [
      {
        name: 'set_smart_layout_config',
        args: { config: { ...rules(rule({ source: 'user_variable', userVariableName: 'MODE', appMatcher: 'on', layoutId: 'streaming' })).config, enabled: false } },
        value: { enabled: false },
      },
      { name: 'get_grid_layouts', value: { activeLayoutId: 'main' } },
    ],
  },
  {
    name: 'set_grid_layouts refuses a store with the first problem it finds',
    standIns: ['layout', 'library'],
    steps: [
      refusedStore({ store: storeOf([]) }, 'At least one layout must exist.'),
      refusedStore({ store: storeOf([{ id: 'main', name: '  ', layout: grid(2, 1, [key('A'), key('B')]) }]) }, "Layout 'main' name cannot be empty."),
      refusedStore({ store: storeOf([{ id: 'main', name: 'Main', layout: grid(2, 1, [key('A')]) }]) }, 'Grid must contain exactly 2 buttons for a 2x1 layout.'),
      refusedStore(withFirstKey({ type: 'none' }, key(' ')), 'Button 2 label cannot be empty.'),
      refusedStore(withFirstKey({ type: 'brightness_adjust', delta: 0 }), 'Button 1 tap action brightness delta cannot be 0.'),
      refusedStore(withFirstKey({ type: 'brightness_adjust', delta: 101 }), 'Button 1 tap action brightness delta must be between -100 and 100.'),
      refusedStore(withFirstKey({ type: 'brightness_set', value: 101 }), 'Button 1 tap action brightness value must be 0-100.'),
      refusedStore(withFirstKey({ type: 'open_url', url: ' ' }), 'Button 1 tap action URL cannot be empty.'),
      refusedStore(withFirstKey({ type: 'open_url', url: 'ftp://x' }), 'Button 1 tap action URL must start with http:// or https://.'),
      refusedStore(withFirstKey({ type: 'launch_app', command: ' ', args: [] }), 'Button 1 tap action command cannot be empty.'),
      refusedStore(withFirstKey({ type: 'set_variable', name: ' ', value: 'x' }), 'Button 1 tap action variable name cannot be empty.'),
      refusedStore(withFirstKey({ type: 'set_variable', name: '9x', value: 'x' }), 'Button 1 tap action variable name must use A-Z, 0-9 and underscores.'),
      refusedStore(withFirstKey({ type: 'set_variable', name: 'a-b', value: 'x' }), 'Button 1 tap action variable name must use A-Z, 0-9 and underscores.'),
      refusedStore(withFirstKey({ type: 'run_script', scriptId: ' ' }), 'Button 1 tap action script id cannot be empty.'),
      refusedStore(
        withFirstKey({ type: 'multi_action', steps: [{ delayMs: 0, action: { type: 'none' } }, { delayMs: 0, action: { type: 'open_url', url: '' } }] }),
        'Button 1 tap action step 2 URL cannot be empty.',
      ),
      refusedStore(
        withFirstKey({
          type: 'multi_action_switch',
          onSteps: [{ delayMs: 0, action: { type: 'none' } }],
          offSteps: [{ delayMs: 0, action: { type: 'brightness_adjust', delta: 0 } }],
          initialStateOn: false,
        }),
        'Button 1 tap action step 1 brightness delta cannot be 0.',
      ),
      refusedStore(
        withFirstKey({ type: 'none' }, key('B', { type: 'none' }, { interactions: { onHold: { type: 'launch_app', command: '', args: [] } } })),
        'Button 2 hold action command cannot be empty.',
      ),
      refusedStore(
        withFirstKey({ type: 'none' }, key('B', { type: 'none' }, { interactions: { onDoubleTap: { type: 'open_url', url: 'x' } } })),
        'Button 2 double tap action URL must start with http:// or https://.',
      ),
      refusedStore({ store: storeOf([{ id: 'main', name: 'Main', layout: grid(2, 1, [key('A'), key('B')]) }], 'gone') }, 'Active layout id must match one saved layout.'),
    ],
  },
  {
    name: 'set_grid_layouts saves a store that passes, and get_grid_layouts gives it back',
    standIns: ['layout', 'library'],
    steps: [
      {
        name: 'set_grid_layouts',
        args: withFirstKey({ type: 'set_variable', name: 'lamp', value: 'on' }, key('B', { type: 'run_script', scriptId: 'script-1' })),
        value: {
          activeLayoutId: 'main',
          layouts: [{ id: 'main', name: 'Main', layout: { columns: 2, rows: 1, buttons: [{ label: 'A', action: { name: 'lamp' } }, { label: 'B' }] } }],
        },
      },
      { name: 'get_grid_layouts', value: { layouts: [{ layout: { buttons: [{ action: { type: 'set_variable', name: 'lamp' } }, { action: { scriptId: 'script-1' } }] } }] } },
    ],
  },
  {
    name: 'upload_media_asset takes images and videos as base64 data URLs and names the file after them',
    standIns: ['layout', 'library'],
    steps: [
      { name: 'upload_media_asset', args: upload('notes.txt', 'data:text/plain;base64,aGk='), error: 'Only image/* and video/* assets are supported.' },
      { name: 'upload_media_asset', args: upload('a.png', 'data:image/png;base64,'), error: 'Asset payload is empty.' },
      { name: 'upload_media_asset', args: upload('a.png', 'nonsense'), error: 'Invalid data URL payload.' },
      { name: 'upload_media_asset', args: upload('a.png', 'data:image/png,abc'), error: 'Only base64 data URLs are supported.' },
      {
        name: 'upload_media_asset',
        args: upload('Stage Left.PNG', PNG),
        value: {
          id: expect.stringMatching(/^stage-left-\d+-\d{4}\.png$/),
          fileName: expect.stringMatching(/^stage-left-\d+-\d{4}\.png$/),
          folderPath: '',
          urlPath: expect.stringMatching(/^\/media\/stage-left-\d+-\d{4}\.png$/),
          mimeType: 'image/png',
          sizeBytes: 12,
          modifiedMs: expect.any(Number),
        },
      },
      { name: 'upload_media_asset', args: upload('photo', 'data:image/jpeg;base64,/9j/'), value: { fileName: expect.stringMatching(/^photo-\d+-\d{4}\.jpg$/), mimeType: 'image/jpeg' } },
      { name: 'upload_media_asset', args: upload('clip.webm', 'data:video/webm;base64,GkXfo58='), value: { fileName: expect.stringMatching(/^clip-\d+-\d{4}\.webm$/), sizeBytes: 5 } },
      { name: 'list_media_assets', value: (answers) => expect.arrayContaining([expect.objectContaining({ id: (answers[4] as Json).id })]) },
    ],
  },
  {
    name: 'delete_media_asset removes the file and clears what shows or opens it in every layout',
    standIns: ['library'],
    steps: [
      { name: 'delete_media_asset', args: { assetId: 'nope.png' }, error: 'Asset not found.' },
      { name: 'upload_media_asset', args: upload('glow.png', PNG), value: { fileName: expect.stringMatching(/^glow-/) } },
      {
        name: 'set_grid_layouts',
        args: (answers) => {
          const url = (answers[1] as Json).urlPath as string;
          const open = { type: 'open_url', url: `http://192.168.1.24:3875${url}` };
          const style = { backgroundColor: '', backgroundMediaUrl: url };
          return {
            store: storeOf([
              {
                id: 'main',
                name: 'Main',
                layout: grid(
                  2,
                  1,
                  [
                    key('Shown', { type: 'none' }, { style }),
                    key('Opened', open, {
                      interactions: { onHold: open, onDoubleTap: { type: 'multi_action', steps: [{ delayMs: 0, action: open }] } },
                    }),
                  ],
                  { style },
                ),
              },
            ]),
          };
        },
        value: { activeLayoutId: 'main' },
      },
      { name: 'delete_media_asset', args: (answers) => ({ assetId: (answers[1] as Json).id }), value: [] },
      { name: 'list_media_assets', value: [] },
      {
        name: 'get_grid_layouts',
        value: {
          layouts: [
            {
              layout: {
                style: { backgroundMediaUrl: '' },
                buttons: [
                  { style: { backgroundMediaUrl: '' } },
                  {
                    action: { type: 'none' },
                    interactions: { onHold: { type: 'none' }, onDoubleTap: { type: 'multi_action', steps: [{ action: { type: 'none' } }] } },
                  },
                ],
              },
            },
          ],
        },
      },
    ],
  },
  {
    name: 'upsert_user_script and delete_user_script: names trimmed and cut, unknown ids refused, actions that ran a deleted script cleared',
    standIns: ['library'],
    steps: [
      { name: 'upsert_user_script', args: { script: { id: null, name: '  ', language: 'bash', code: 'echo hi' } }, error: 'Script name cannot be empty.' },
      { name: 'upsert_user_script', args: { script: { id: 'nope', name: 'X', language: 'bash', code: 'echo hi' } }, error: 'Script could not be found.' },
      { name: 'delete_user_script', args: { scriptId: 'nope' }, error: 'Script could not be found.' },
      {
        name: 'upsert_user_script',
        args: { script: { id: null, name: ` ${'x'.repeat(73)} `, language: 'bash', code: 'echo hi' } },
        value: { version: 1, scripts: [{ id: expect.stringMatching(/^script-\d+-[0-9a-f]{8}$/), name: 'x'.repeat(72), language: 'bash', code: 'echo hi' }] },
      },
      {
        name: 'upsert_user_script',
        args: (answers) => ({ script: { id: ((answers[3] as Json).scripts as Json[])[0].id, name: 'Deploy', language: 'python', code: 'print(1)' } }),
        value: (answers) => ({ scripts: [{ id: ((answers[3] as Json).scripts as Json[])[0].id, name: 'Deploy', language: 'python', code: 'print(1)' }] }),
      },
      {
        name: 'set_grid_layouts',
        args: (answers) => {
          const run = { type: 'run_script', scriptId: ((answers[3] as Json).scripts as Json[])[0].id };
          return withFirstKey(run, key('B', { type: 'multi_action', steps: [{ delayMs: 0, action: run }] }, { interactions: { onHold: run } }));
        },
        value: { activeLayoutId: 'main' },
      },
      { name: 'delete_user_script', args: (answers) => ({ scriptId: ((answers[3] as Json).scripts as Json[])[0].id }), value: { version: 1, scripts: [] } },
      {
        name: 'get_grid_layouts',
        value: {
          layouts: [
            {
              layout: {
                buttons: [
                  { action: { type: 'none' } },
                  { action: { type: 'multi_action', steps: [{ action: { type: 'none' } }] }, interactions: { onHold: { type: 'none' } } },
                ],
              },
            },
          ],
        },
      },
    ],
  },
  {
    name: 'run_user_script runs bash and answers with the status, both outputs and a message',
    standIns: ['library'],
    steps: [
      { name: 'run_user_script', args: bash('echo hello   world'), value: { ok: true, exitCode: 0, stdout: 'hello world\n', stderr: '', message: 'Script finished successfully.' } },
      {
        name: 'run_user_script',
        args: bash('echo stopped on purpose >&2\nexit 3'),
        value: { ok: false, exitCode: 3, stdout: '', stderr: 'stopped on purpose\n', message: 'Script failed with exit code 3.' },
      },
      { name: 'run_user_script', args: bash('exit 4'), value: { ok: false, exitCode: 4, stdout: '', stderr: '', message: 'Script failed with exit code 4.' } },
      {
        name: 'run_user_script',
        args: bash('echo "hello from bash"\necho \'warning\' >&2'),
        value: { ok: true, exitCode: 0, stdout: 'hello from bash\n', stderr: 'warning\n', message: 'Script finished successfully.' },
      },
      { name: 'run_user_script', args: bash('sleep 1; echo done'), value: { ok: true, exitCode: 0, stdout: 'done\n', stderr: '' } },
      { name: 'run_user_script', args: bash(' \n '), error: 'Script code cannot be empty.' },
    ],
  },
  {
    name: 'user variables: names upper-cased and checked, system names refused, renames and deletes by any case',
    standIns: ['library'],
    steps: [
      { name: 'upsert_user_variable', args: variable('CURRENT_WINDOW_TITLE'), error: 'CURRENT_WINDOW_TITLE is a system variable and cannot be edited.' },
      { name: 'upsert_user_variable', args: variable('current_window_title'), error: 'CURRENT_WINDOW_TITLE is a system variable and cannot be edited.' },
      { name: 'upsert_user_variable', args: variable(' stage mode '), error: 'Variable name must use only uppercase A-Z, digits, and underscores.' },
      { name: 'upsert_user_variable', args: variable('9x'), error: 'Variable name must start with A-Z.' },
      { name: 'upsert_user_variable', args: variable(' '), error: 'Variable name cannot be empty.' },
      { name: 'upsert_user_variable', args: variable(' stage ', 'rehearsal'), value: { systemVariables: SYSTEM_VARIABLES, userVariables: [{ name: 'STAGE', value: 'rehearsal' }] } },
      { name: 'upsert_user_variable', args: variable('beta', 'b'), value: { userVariables: [{ name: 'BETA', value: 'b' }, { name: 'STAGE', value: 'rehearsal' }] } },
      { name: 'upsert_user_variable', args: variable('mode', 'live', 'stage'), value: { userVariables: [{ name: 'BETA', value: 'b' }, { name: 'MODE', value: 'live' }] } },
      { name: 'delete_user_variable', args: { name: 'CURRENT_WINDOW_TITLE' }, error: 'CURRENT_WINDOW_TITLE is a system variable and cannot be deleted.' },
      { name: 'delete_user_variable', args: { name: 'nope' }, value: { userVariables: [{ name: 'BETA' }, { name: 'MODE' }] } },
      { name: 'delete_user_variable', args: { name: ' mode ' }, value: { userVariables: [{ name: 'BETA', value: 'b' }] } },
      { name: 'get_variables_snapshot', value: { systemVariables: SYSTEM_VARIABLES, userVariables: [{ name: 'BETA', value: 'b' }] } },
    ],
  },
];

// Each stand-in table, started from what the case gives (and otherwise empty, as a new program is).
function standInBackend(standIn: StandIn, given: Given): CommandBackend {
  const userVariables = given.userVariables ?? [];
  switch (standIn) {
    case 'desktop': {
      const { table, state } = createDesktopTable();
      state.logEntries = [];
      return createTableBackend(table);
    }
    case 'smartLayout': {
      const { table, state } = createSmartLayoutTable({ userVariables: Object.fromEntries(userVariables.map(({ name, value }) => [name, value])) });
      if (given.store) state.store = given.store as unknown as typeof state.store;
      return createTableBackend(table);
    }
    case 'layout':
      return createTableBackend(createLayoutTable({ store: given.store, assets: [] }).table);
    case 'library': {
      const { table, state } = createLibraryTable();
      Object.assign(state, { assets: [], scripts: [], userVariables, logEntries: [] });
      if (given.store) state.store = given.store as unknown as typeof state.store;
      return createTableBackend(table);
    }
  }
}

function hostFiles(given: Given): Record<string, string> {
  return {
    ...(given.store ? layoutFiles(given.store) : {}),
    ...(given.userVariables ? { 'variables.json': JSON.stringify({ version: 1, userVariables: given.userVariables }) } : {}),
  };
}

const computed = <T,>(value: FromAnswers<T>, answers: unknown[]): T =>
  typeof value === 'function' ? (value as (answers: unknown[]) => T)(answers) : value;

async function runCase(backend: CommandBackend, steps: Step[]) {
  const answers: unknown[] = [];
  for (const [index, step] of steps.entries()) {
    const outcome: CommandOutcome = await backend.invoke(step.name, computed(step.args ?? {}, answers));
    const where = `step ${index + 1} (${step.name})`;
    if (step.error !== undefined) {
      expect(outcome, where).toEqual({ ok: false, error: step.error });
    } else {
      expect(outcome, where).toMatchObject({ ok: true, value: computed(step.value, answers) });
    }
    answers.push(outcome.ok ? outcome.value : null);
  }
}

describe.each(CONTRACT.map((contract) => [contract.name, contract] as const))('%s', (_name, contract) => {
  it.each(contract.standIns)('the stand-in table "%s"', async (standIn) => {
    await runCase(standInBackend(standIn, contract.given ?? {}), contract.steps);
  });

  it('tolvex-host', async () => {
    let host: ProcessBackend | undefined;
    try {
      host = await launchHostBackend({ configFiles: hostFiles(contract.given ?? {}) });
      await runCase(host, contract.steps);
    } finally {
      await host?.stop();
    }
  });
});
