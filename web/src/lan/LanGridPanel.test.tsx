import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeWebSocket } from '../../test-support/fakeWebSocket';
import { installPointerEvents } from '../../test-support/pointerEvents';
import { LanPanelRoot } from './LanPanelRoot';
import { keyLabel, trackCount } from '../ui/KeyTile';

const PAGE = window.location.origin;

const button = (label: string, style: Record<string, unknown> = {}) => ({ label, action: { type: 'none' }, style });

const LAYOUT = {
  buttons: [button('Alpha'), button('Beta'), button('Gamma'), button('Delta')],
  columns: 2,
  rows: 2,
  style: { backgroundColor: '', backgroundMediaUrl: '' },
  version: 1,
};

const pressFrame = (index: number, trigger: string) =>
  `{"type":"grid/press","payload":{"index":${index},"trigger":"${trigger}"}}`;

let vibrate: ReturnType<typeof vi.fn>;

beforeEach(() => {
  FakeWebSocket.install();
  installPointerEvents();
  vibrate = vi.fn(() => true);
  Object.defineProperty(window.navigator, 'vibrate', { value: vibrate, configurable: true, writable: true });
  window.localStorage.clear();
  window.localStorage.setItem('tolvex_lan_token', 'AB12CD');
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  delete (window.navigator as { vibrate?: unknown }).vibrate;
});

function connectedGrid(layout: unknown = LAYOUT) {
  render(<LanPanelRoot apiBase={PAGE} />);
  const socket = FakeWebSocket.latest();
  act(() => socket.open());
  act(() => socket.receive({ type: 'grid/layout', payload: layout }));
  return {
    socket,
    // The frames sent after "auth".
    presses: () => socket.sent.slice(1),
    send: (message: unknown) => act(() => socket.receive(message)),
  };
}

const key = (name: string) => screen.getByRole('button', { name });
const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));
const down = (name: string, init: PointerEventInit = {}) => fireEvent.pointerDown(key(name), { pointerType: 'touch', ...init });
const up = (name: string) => fireEvent.pointerUp(key(name), { pointerType: 'touch' });
const statusText = () => screen.getByRole('status').textContent;

describe('LanGridPanel: what it draws', () => {
  it('draws one key per button with its look, media resolved against the page, labels as text', () => {
    const { send } = connectedGrid({
      ...LAYOUT,
      columns: 0,
      rows: 3,
      style: { backgroundColor: ' #101820 ', backgroundMediaUrl: 'media/backdrop.png' },
      buttons: [
        button('Lights\nOn', { backgroundColor: ' #223344 ', titleVerticalAlign: 'top', titleHorizontalAlign: 'right', titleFontSize: 100 }),
        button('<b>bold</b>', { backgroundMediaUrl: ' /media/pic.png ', titleVerticalAlign: 'bottom', titleHorizontalAlign: 'left' }),
        button('', { backgroundMediaUrl: 'data:video/webm;base64,AAAA' }),
        button('Clip', { backgroundMediaUrl: 'https://cdn.example/still.png?format=.mov', backgroundColor: '#400' }),
      ],
    });
    const keys = screen.getAllByRole('button').filter((element) => element.classList.contains('key-tile'));
    expect(keys.map((element) => element.textContent)).toEqual(['Lights\nOn', '<b>bold</b>', 'Button 3', 'Clip']);
    expect(keys[1].querySelector('b')).toBeNull();

    const [lights, bold, third, clip] = keys;
    expect(lights.style.backgroundColor).toBe('rgb(34, 51, 68)');
    expect(lights.style.alignItems).toBe('flex-start');
    expect(lights.style.textAlign).toBe('right');
    expect(lights.style.fontSize).toBe('72px');
    expect(lights.className).toContain('key-tile--own-face');

    expect(bold.style.backgroundImage).toBe(`url("${PAGE}/media/pic.png")`);
    expect(bold.style.backgroundSize).toBe('cover');
    expect(bold.style.alignItems).toBe('flex-end');
    expect(bold.style.textAlign).toBe('left');
    expect(bold.style.fontSize).toBe('16px');

    const video = third.querySelector('video');
    expect(video?.getAttribute('src')).toBe('data:video/webm;base64,AAAA');
    expect(video?.muted).toBe(true);
    expect(video?.loop).toBe(true);
    expect(video?.autoplay).toBe(true);
    expect(video?.hasAttribute('playsinline')).toBe(true);
    expect(third.style.backgroundImage).toBe('');
    expect(third.className).not.toContain('key-tile--own-face');

    expect(clip.querySelector('video')?.getAttribute('src')).toBe('https://cdn.example/still.png?format=.mov');
    expect(clip.style.backgroundImage).toBe('');

    const grid = document.querySelector<HTMLElement>('.lan-grid__area');
    expect(grid?.style.getPropertyValue('--grid-columns')).toBe('1');
    expect(grid?.style.getPropertyValue('--grid-rows')).toBe('3');
    const area = document.querySelector<HTMLElement>('.lan-grid__area');
    expect(area?.style.backgroundColor).toBe('rgb(16, 24, 32)');
    expect(area?.style.backgroundImage).toBe(`url("${PAGE}/media/backdrop.png")`);

    // A new layout is drawn at once; a layout video draws nothing.
    send({ type: 'grid/layout', payload: { ...LAYOUT, style: { backgroundColor: '', backgroundMediaUrl: '/media/loop.webm' } } });
    expect(screen.getByRole('button', { name: 'Delta' })).toBeTruthy();
    expect(area?.style.backgroundImage).toBe('');
    expect(document.querySelectorAll('video')).toHaveLength(0);
  });

  it('shows the header and an empty grid area before any layout', () => {
    render(<LanPanelRoot apiBase={PAGE} />);
    const socket = FakeWebSocket.latest();
    act(() => socket.open());
    act(() => socket.receive({ type: 'brightness/state', payload: { display: 'primary', value: 50 } }));
    expect(screen.getByRole('heading', { name: 'Tolvex' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Disconnect' })).toBeTruthy();
    expect(document.querySelector('.lan-grid__area')?.childElementCount).toBe(0);
  });

  it.each<[unknown, number]>([
    [4, 4],
    [0, 1],
    [-2, 1],
    [2.7, 2],
    ['3', 1],
    [Number.NaN, 1],
  ])('trackCount(%j) is %i', (value, expected) => {
    expect(trackCount(value)).toBe(expected);
  });

  it('names an empty label after its position', () => {
    expect(keyLabel('', 2)).toBe('Button 3');
    expect(keyLabel(' ', 2)).toBe(' ');
  });
});

describe('LanGridPanel: gestures', () => {
  it('a tap sends "release" at once and "tap" 260 ms later, with its vibrations', () => {
    const { presses } = connectedGrid();
    down('Beta');
    expect(vibrate).toHaveBeenLastCalledWith(6);
    expect(presses()).toEqual([]);
    advance(100);
    up('Beta');
    expect(presses()).toEqual([pressFrame(1, 'release')]);
    advance(259);
    expect(presses()).toEqual([pressFrame(1, 'release')]);
    advance(1);
    expect(presses()).toEqual([pressFrame(1, 'release'), pressFrame(1, 'tap')]);
    expect(vibrate).toHaveBeenLastCalledWith(10);
    expect(key('Beta').dataset.look).toBe('tap');
    advance(120);
    expect(key('Beta').dataset.look).toBe('rest');
  });

  it('a double tap sends "release", "release", "double_tap" and no "tap"', () => {
    const { presses } = connectedGrid();
    down('Alpha');
    up('Alpha');
    advance(200);
    down('Alpha');
    up('Alpha');
    expect(vibrate).toHaveBeenLastCalledWith([8, 30, 8]);
    expect(key('Alpha').dataset.look).toBe('double_tap');
    advance(1000);
    expect(presses()).toEqual([pressFrame(0, 'release'), pressFrame(0, 'release'), pressFrame(0, 'double_tap')]);
  });

  it('a hold sends "hold" at 420 ms while down, keeps the pressed look, and only "release" when lifted', () => {
    const { presses } = connectedGrid();
    down('Gamma');
    expect(key('Gamma').dataset.look).toBe('pressed');
    advance(419);
    expect(presses()).toEqual([]);
    advance(1);
    expect(presses()).toEqual([pressFrame(2, 'hold')]);
    expect(vibrate).toHaveBeenLastCalledWith([10, 22, 16]);
    advance(2000);
    expect(key('Gamma').dataset.look).toBe('pressed');
    up('Gamma');
    expect(key('Gamma').dataset.look).toBe('rest');
    advance(1000);
    expect(presses()).toEqual([pressFrame(2, 'hold'), pressFrame(2, 'release')]);
  });

  it('sliding off a key sends only "release"; a second key orphans the first', () => {
    const { presses } = connectedGrid();
    down('Alpha');
    fireEvent.pointerLeave(key('Alpha'));
    down('Beta');
    down('Gamma');
    up('Beta');
    fireEvent.pointerCancel(key('Gamma'));
    advance(1000);
    expect(presses()).toEqual([pressFrame(0, 'release'), pressFrame(2, 'release')]);
  });

  it('ignores the secondary mouse button and opens no context menu on a key', () => {
    const { presses } = connectedGrid();
    fireEvent.pointerDown(key('Delta'), { pointerType: 'mouse', button: 2 });
    fireEvent.pointerUp(key('Delta'), { pointerType: 'mouse', button: 2 });
    expect(fireEvent.contextMenu(key('Delta'))).toBe(false);
    advance(1000);
    expect(presses()).toEqual([]);
    fireEvent.pointerDown(key('Delta'), { pointerType: 'mouse', button: 0 });
    fireEvent.pointerUp(key('Delta'), { pointerType: 'mouse', button: 0 });
    expect(presses()).toEqual([pressFrame(3, 'release')]);
  });

  it('a layout that arrives mid-gesture keeps the key by its position', () => {
    const { presses, send } = connectedGrid();
    down('Beta');
    send({ type: 'grid/layout', payload: { ...LAYOUT, buttons: [button('W'), button('X'), button('Y'), button('Z')] } });
    up('X');
    expect(presses()).toEqual([pressFrame(1, 'release')]);
  });

  it.each([
    ['"Disconnect"', () => fireEvent.click(key('Disconnect')), 'Status: Disconnected. Enter token to connect.'],
    ['the server closing', () => act(() => FakeWebSocket.latest().finishClose()), 'Status: Disconnected. Reconnect with token.'],
  ])('when the grid leaves through %s, no timer outlives it: a pending tap is never sent', (_name, leave, status) => {
    const { presses } = connectedGrid();
    down('Alpha');
    up('Alpha');
    down('Beta');
    leave();
    expect(vi.getTimerCount()).toBe(0);
    advance(2000);
    expect(presses()).toEqual([pressFrame(0, 'release')]);
    // A timer that fired after the grid left would have tried to send and shown this instead.
    expect(statusText()).toBe(status);
  });
});
