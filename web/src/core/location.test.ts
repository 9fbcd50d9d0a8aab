import { afterEach, describe, expect, it } from 'vitest';
import {
  removeTokenFromLocation,
  resolveApiBase,
  tokenFromLocation,
  toWebSocketUrl,
  trimTrailingSlash,
  withTokenQuery,
} from './location';

const at = (href: string) => {
  const url = new URL(href);
  return { protocol: url.protocol, origin: url.origin };
};

describe('base URLs', () => {
  it.each([
    ['http://192.168.1.20:3875/panel?x=1', 'http://192.168.1.20:3875'],
    ['https://panel.example/', 'https://panel.example'],
    ['file:///home/me/index.html', 'http://127.0.0.1:3875'],
    ['tolvex://localhost/index.html', 'http://127.0.0.1:3875'],
  ])('resolveApiBase on %s is %s', (href, expected) => {
    expect(resolveApiBase(at(href))).toBe(expected);
  });

  it("reads the page's own address by default", () => {
    expect(resolveApiBase()).toBe(window.location.origin);
  });

  it.each([
    ['http://127.0.0.1:3875', 'ws://127.0.0.1:3875/ws'],
    ['https://panel.example', 'wss://panel.example/ws'],
    ['HTTPS://panel.example', 'wss://panel.example/ws'],
  ])('toWebSocketUrl(%s) is %s', (base, expected) => {
    // The scheme keeps the letter case it came with; a URL reads it without case.
    expect(new URL(toWebSocketUrl(base)).href).toBe(expected);
  });

  it('removes one trailing slash only', () => {
    expect(trimTrailingSlash('http://h//')).toBe('http://h/');
    expect(trimTrailingSlash('http://h')).toBe('http://h');
  });
});

describe('the connect link', () => {
  afterEach(() => window.history.replaceState(null, '', '/'));

  it.each([
    ['http://192.168.1.20:3875', 'http://192.168.1.20:3875/?token=AB12CD'],
    ['http://h/p?token=OLD&x=1', 'http://h/p?token=AB12CD&x=1'],
    ['http://h/p#top', 'http://h/p?token=AB12CD#top'],
  ])('withTokenQuery(%s)', (url, expected) => {
    expect(withTokenQuery(url, 'AB12CD')).toBe(expected);
  });

  it('fails with the URL parser error on a URL that does not parse', () => {
    expect(() => withTokenQuery('not a url', 'AB12CD')).toThrow(TypeError);
  });

  it('reads the token of the address normalised, and removes it without a new history entry', () => {
    window.history.replaceState(null, '', '/panel?x=1&token=ab 12cd#grid');
    const entries = window.history.length;
    expect(tokenFromLocation()).toBe('AB12CD');
    removeTokenFromLocation();
    expect(`${window.location.pathname}${window.location.search}${window.location.hash}`).toBe('/panel?x=1#grid');
    expect(window.history.length).toBe(entries);
    expect(tokenFromLocation()).toBe('');
  });
});
