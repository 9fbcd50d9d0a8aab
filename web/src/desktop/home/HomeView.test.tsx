import { fireEvent, renderHook, act, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { createDesktopTable, failWith, TABLE_LAN_URL, TABLE_TOKEN } from '../../../test-support/desktopTable';
import { elapse, renderShell, settle, settleUntil, typeInto, fakeClockPerTest } from '../../../test-support/desktopShell';
import { useCopyToClipboard, type CopyLabel } from '../model/useCopyToClipboard';

function stubClipboard(refuse = false) {
  const written: string[] = [];
  Object.defineProperty(navigator, 'clipboard', {
    configurable: true,
    value: {
      writeText: async (text: string) => {
        if (refuse) throw new DOMException('Write permission denied.', 'NotAllowedError');
        written.push(text);
      },
    },
  });
  return written;
}

fakeClockPerTest();
afterEach(() => {
  delete (navigator as { clipboard?: unknown }).clipboard;
});

const shownRows = (container: HTMLElement) =>
  Array.from(container.querySelectorAll('.url-row')).map((row) => [
    row.querySelector('.url-row__name')?.textContent,
    row.querySelector('.url-row__url')?.textContent,
  ]);

describe('Home', () => {
  it('before the first status reply: no URL rows, waiting for the first sync, runtime unavailable', async () => {
    const { table } = createDesktopTable({ get_server_info: () => new Promise(() => undefined) });
    const { container, getByText, open, getByRole } = await renderShell(table);
    expect(getByRole('heading', { level: 1 }).textContent).toBe('Home');
    expect(shownRows(container)).toEqual([]);
    expect(getByText(/^Last synced:/).textContent).toBe('Last synced: Waiting for first sync');
    expect(container.querySelector('.token-card__active')).toBeNull();
    const corner = container.querySelector('.runtime-corner')!;
    expect(corner.className).toContain('runtime-corner--offline');
    expect(Array.from(corner.querySelectorAll('p')).map((line) => line.textContent)).toEqual([
      'Runtime unavailable',
      'Active connections: --',
      'Active layout: Main',
    ]);
    await open('Settings');
    expect(getByText(/^Runtime port:/).textContent).toBe('Runtime port: --');
    expect(getByText(/^Last synced:/).textContent).toBe('Last synced: Waiting for first sync');
    expect((getByRole('button', { name: 'Refresh Now' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('shows the local and LAN rows, and only the local one without a LAN address', async () => {
    const { table } = createDesktopTable();
    const { container, getByText } = await renderShell(table);
    expect(shownRows(container)).toEqual([
      ['Local', 'http://127.0.0.1:3875'],
      ['LAN', TABLE_LAN_URL],
    ]);
    expect(getByText(/^Last synced:/).textContent).not.toBe('Last synced: Waiting for first sync');
    const withoutLan = table.get_server_info as () => Record<string, unknown>;
    table.get_server_info = () => ({ ...withoutLan(), networkUrl: null });
    await elapse(3000);
    expect(shownRows(container)).toEqual([['Local', 'http://127.0.0.1:3875']]);
  });

  it('saves a typed token and generates one when the field holds the active token', async () => {
    const { table, state } = createDesktopTable();
    const { getByLabelText, getByRole, container, bridge } = await renderShell(table);
    const field = getByLabelText('Custom token') as HTMLInputElement;
    const action = () => container.querySelector('.token-card .button--primary') as HTMLButtonElement;
    const activeLine = () => container.querySelector('.token-card__active')?.textContent;

    // Each change passes through the token rules: upper case, A-Z and 0-9 only, six at most.
    typeInto(field, 'ab-1 2');
    expect(field.value).toBe('AB12');
    expect([action().textContent, action().disabled]).toEqual(['Save Token', true]);
    typeInto(field, 'ab12cdE');
    expect(field.value).toBe('AB12CD');
    expect([action().textContent, action().disabled]).toEqual(['Save Token', false]);
    typeInto(field, TABLE_TOKEN.toLowerCase());
    expect([action().textContent, action().disabled]).toEqual(['Generate Token', false]);

    typeInto(field, 'AB12CD');
    fireEvent.click(action());
    expect(action().disabled).toBe(true);
    await settle();
    expect(bridge.calls.filter((call) => call.name === 'set_server_token').map((call) => call.args)).toEqual([{ token: 'AB12CD' }]);
    expect(getByRole('status').textContent).toBe('Token updated.');
    expect(activeLine()).toBe('Active token: AB12CD');
    expect(state.token).toBe('AB12CD');

    fireEvent.click(getByRole('button', { name: 'Generate Token' }));
    await settle();
    expect(getByRole('status').textContent).toBe('New token generated.');
    expect(activeLine()).toBe(`Active token: ${state.token}`);
    expect(field.value).toBe(state.token);
  });

  it.each<[string, string, string]>([
    ['a refused save', 'set_server_token', 'Could not update token.'],
    ['a failed generation', 'generate_server_token', 'Could not generate token.'],
  ])('shows the fixed text for %s and keeps the token', async (_case, command, text) => {
    const { table } = createDesktopTable({
      [command]: failWith('No space left on device (os error 28)'),
    });
    const { getByLabelText, container, queryByRole } = await renderShell(table);
    if (command === 'set_server_token') typeInto(getByLabelText('Custom token'), 'AB12CD');
    fireEvent.click(container.querySelector('.token-card .button--primary')!);
    await settle();
    expect(within(container.querySelector('.token-card') as HTMLElement).getByRole('alert').textContent).toBe(text);
    expect(queryByRole('status')).toBeNull();
    expect(container.querySelector('.token-card__active')?.textContent).toBe(`Active token: ${TABLE_TOKEN}`);
    expect((container.querySelector('.token-card .button--primary') as HTMLButtonElement).disabled).toBe(false);
  });

  it('copies the URLs and the active token, not the edited one', async () => {
    const written = stubClipboard();
    const { getByRole, getByLabelText } = await renderShell(createDesktopTable().table);
    fireEvent.click(getByRole('button', { name: 'Copy LAN URL' }));
    await settle();
    expect(getByRole('status').textContent).toBe('LAN URL copied.');
    typeInto(getByLabelText('Custom token'), 'AB12CD');
    fireEvent.click(getByRole('button', { name: 'Copy Token' }));
    await settle();
    expect(written).toEqual([TABLE_LAN_URL, TABLE_TOKEN]);
    expect(getByRole('status').textContent).toBe('Token copied.');
  });

  it('says so when the clipboard refuses', async () => {
    stubClipboard(true);
    const { getByRole, queryByRole } = await renderShell(createDesktopTable().table);
    fireEvent.click(getByRole('button', { name: 'Copy Local URL' }));
    await settle();
    expect(getByRole('alert').textContent).toBe('Could not copy local url.');
    expect(queryByRole('status')).toBeNull();
  });

  it.each<[CopyLabel, string, boolean, string, string]>([
    ['Local URL', ' http://127.0.0.1:3875 ', false, 'Local URL copied.', ''],
    ['LAN URL', '   ', false, '', 'LAN URL is not available yet.'],
    ['Token', '', false, '', 'Token is not available yet.'],
    ['LAN URL', 'http://192.168.1.24:3875', true, '', 'Could not copy lan url.'],
  ])('copy %s %j (refused: %s)', async (label, value, refuse, notice, error) => {
    const written = stubClipboard(refuse);
    const { result } = renderHook(() => useCopyToClipboard());
    await act(() => result.current.copyToClipboard(label, value));
    expect([result.current.homeNotice, result.current.homeError]).toEqual([notice, error]);
    expect(written).toEqual(notice === '' ? [] : [value.trim()]);
  });
});

describe('the QR dialog', () => {
  it('encodes the LAN URL with a "/" and the token, and closes with Escape, the overlay or Close', async () => {
    const { getByRole, queryByRole, container } = await renderShell(createDesktopTable().table);
    const opener = getByRole('button', { name: 'Show QR: LAN' });
    opener.focus();
    fireEvent.click(opener);
    const dialog = getByRole('dialog', { name: 'LAN connection QR code' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(within(dialog).getByRole('heading').textContent).toBe('LAN Connection QR');
    expect(within(dialog).getByText('Scan to open Tolvex and connect with token prefilled.')).toBeTruthy();
    expect(within(dialog).getByText('Generating QR code...')).toBeTruthy();
    await settleUntil(() => within(dialog).queryByRole('img') !== null, 'the QR image');
    expect(within(dialog).queryByText('Generating QR code...')).toBeNull();
    const image = within(dialog).getByRole('img') as HTMLImageElement;
    expect(image.alt).toBe('LAN tokenized connection QR');
    expect(image.src.startsWith('data:image/png;base64,')).toBe(true);
    expect(within(dialog).getByText('Encoded URL')).toBeTruthy();
    expect(dialog.querySelector('code')?.textContent).toBe(`${TABLE_LAN_URL}/?token=${TABLE_TOKEN}`);

    fireEvent.keyDown(window, { key: 'Escape' });
    expect(queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
    // With no dialog open, Escape changes nothing.
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(getByRole('heading', { level: 1 }).textContent).toBe('Home');

    fireEvent.click(getByRole('button', { name: 'Show QR: Local' }));
    await settle();
    const overlay = container.querySelector('.dialog-overlay')!;
    const box = getByRole('dialog', { name: 'Local connection QR code' });
    fireEvent.mouseDown(box);
    fireEvent.click(box);
    expect(queryByRole('dialog')).not.toBeNull();
    fireEvent.mouseDown(overlay);
    fireEvent.click(overlay);
    expect(queryByRole('dialog')).toBeNull();

    fireEvent.click(getByRole('button', { name: 'Show QR: Local' }));
    fireEvent.click(within(getByRole('dialog')).getByRole('button', { name: 'Close' }));
    expect(queryByRole('dialog')).toBeNull();
  });

  it("shows the generator's message when the link cannot be drawn", async () => {
    const { table } = createDesktopTable();
    const info = table.get_server_info as () => Record<string, unknown>;
    table.get_server_info = () => ({ ...info(), networkUrl: `http://192.168.1.24:3875/${'x'.repeat(4000)}` });
    const { getByRole } = await renderShell(table);
    fireEvent.click(getByRole('button', { name: 'Show QR: LAN' }));
    const dialog = getByRole('dialog', { name: 'LAN connection QR code' });
    await settleUntil(() => within(dialog).queryByRole('alert') !== null, 'the QR failure');
    expect(within(dialog).getByRole('alert').textContent).toMatch(/too big/);
    expect(within(dialog).queryByRole('img')).toBeNull();
    expect(within(dialog).queryByText('Generating QR code...')).toBeNull();
  });

  it('stays closed while the token is not a valid one', async () => {
    const { table } = createDesktopTable();
    const info = table.get_server_info as () => Record<string, unknown>;
    table.get_server_info = () => ({ ...info(), token: 'abc' });
    const { getByRole, queryByRole } = await renderShell(table);
    fireEvent.click(getByRole('button', { name: 'Show QR: Local' }));
    await settle();
    expect(queryByRole('dialog')).toBeNull();
  });
});
