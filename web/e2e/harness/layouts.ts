// Layout stores for the LAN host: the "grid-layout.json" text to seed before start, a rewrite of
// it during a test (the LAN host reloads it on SIGHUP, as if the desktop window had changed it),
// and the action log the presses leave.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { RunningServer } from './launcher';
import { waitFor } from './wait';

export interface SeedButton {
  label: string;
  action?: Record<string, unknown>;
  interactions?: Record<string, unknown>;
  style?: Record<string, unknown>;
}

export function layoutStore(columns: number, rows: number, buttons: SeedButton[], name = 'Main') {
  return {
    version: 1,
    activeLayoutId: 'main',
    layouts: [
      {
        id: 'main',
        name,
        layout: {
          version: 1,
          columns,
          rows,
          style: { backgroundColor: '', backgroundMediaUrl: '' },
          buttons: buttons.map((button) => ({ action: { type: 'none' }, ...button })),
        },
      },
    ],
  };
}

export function layoutFiles(store: object): Record<string, string> {
  return { 'grid-layout.json': JSON.stringify(store, null, 2) };
}

// Rewrites the store file and has the host put it in force and send it to every client.
export async function changeLayoutStore(server: RunningServer, store: object) {
  const reloads = () => server.stderr().split('grid-layout.json reloaded').length - 1;
  const before = reloads();
  writeFileSync(join(server.configDir, 'grid-layout.json'), JSON.stringify(store, null, 2));
  server.child.kill('SIGHUP');
  await waitFor(() => reloads() > before, { message: 'the layout store reloaded' });
}

export interface ActionLogLine {
  buttonIndex: number;
  buttonLabel: string;
  trigger: string;
  actionType: string;
  ok: boolean;
  resultMessage: string;
}

// The action log's entries, without their ids and times.
export function readActionLog(server: RunningServer): ActionLogLine[] {
  let text = '';
  try {
    text = readFileSync(join(server.configDir, 'action-logs.jsonl'), 'utf8');
  } catch {
    return [];
  }
  return text
    .split('\n')
    .filter((line) => line !== '')
    .map((line) => {
      const entry = JSON.parse(line) as ActionLogLine;
      const { buttonIndex, buttonLabel, trigger, actionType, ok, resultMessage } = entry;
      return { buttonIndex, buttonLabel, trigger, actionType, ok, resultMessage };
    });
}
