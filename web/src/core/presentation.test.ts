import { describe, expect, it } from 'vitest';
import { createDefaultGridButton, normalizeGridLayout } from './grid';
import {
  cssUrl,
  formatAssetBytes,
  getButtonVisualStyle,
  getLayoutVisualStyle,
  horizontalAlignToCss,
  isVideoMediaUrl,
  resolveMediaUrl,
  toColorInputValue,
  toSafeDomId,
  verticalAlignToCss,
} from './presentation';
import type { GridButton } from './types';

describe('media URLs', () => {
  it.each<[unknown, unknown, string]>([
    ['/media/a.png', 'http://127.0.0.1:3875/', 'http://127.0.0.1:3875/media/a.png'],
    ['media/a.png', 'http://127.0.0.1:3875/', 'http://127.0.0.1:3875/media/a.png'],
    ['  /media/a.png ', ' http://h:1 ', 'http://h:1/media/a.png'],
    ['/media/a.png', '', '/media/a.png'],
    ['/media/a.png', undefined, '/media/a.png'],
    ['data:image/png;base64,AA', 'http://h', 'data:image/png;base64,AA'],
    ['DATA:image/png;base64,AA', 'http://h', 'http://h/DATA:image/png;base64,AA'],
    ['HTTPS://cdn.example/x.png', 'http://h', 'HTTPS://cdn.example/x.png'],
    ['http://cdn.example/x.png', 'http://h', 'http://cdn.example/x.png'],
    ['   ', 'http://h', ''],
    [42, 'http://h', ''],
  ])('resolveMediaUrl(%j, %j)', (url, base, expected) => {
    expect(resolveMediaUrl(url, base)).toBe(expected);
  });

  it.each<[unknown, boolean]>([
    ['/media/clip.MP4?v=2', true],
    ['/media/clip.mov.png', true],
    ['data:video/webm;base64,AA', true],
    [' /media/a.webm ', true],
    ['/media/a.ogg', true],
    ['/media/a.m4v', true],
    ['/media/a.png', false],
    ['data:image/png;base64,AA', false],
    ['', false],
    [null, false],
  ])('isVideoMediaUrl(%j) is %s', (url, expected) => {
    expect(isVideoMediaUrl(url)).toBe(expected);
  });
});

describe('visual styles', () => {
  const button = (style: Partial<GridButton['style']>): GridButton => {
    const base = createDefaultGridButton(0);
    return { ...base, style: { ...base.style, ...style } };
  };

  it.each([
    ['left', 'left'],
    ['right', 'right'],
    ['center', 'center'],
    ['justify', 'center'],
  ])('horizontal %s is %s', (align, css) => {
    expect(horizontalAlignToCss(align)).toBe(css);
  });

  it.each([
    ['top', 'flex-start'],
    ['bottom', 'flex-end'],
    ['center', 'center'],
    [undefined, 'center'],
  ])('vertical %s is %s', (align, css) => {
    expect(verticalAlignToCss(align)).toBe(css);
  });

  it('places the title and sizes it within 10 to 72 pixels', () => {
    expect(getButtonVisualStyle(button({ titleVerticalAlign: 'top', titleHorizontalAlign: 'right', titleFontSize: 90 }), '')).toEqual({
      alignItems: 'flex-start',
      textAlign: 'right',
      fontSize: '72px',
    });
  });

  it('draws a trimmed colour, and an image over it that covers the tile', () => {
    expect(getButtonVisualStyle(button({ backgroundColor: ' #123 ' }), 'http://h/media/a.png')).toMatchObject({
      backgroundColor: '#123',
      backgroundImage: 'url("http://h/media/a.png")',
      backgroundSize: 'cover',
      backgroundPosition: 'center',
    });
  });

  it('leaves a video background to the view, and draws no blank colour', () => {
    const style = getButtonVisualStyle(button({ backgroundColor: '  ' }), 'http://h/media/a.mp4');
    expect(style).not.toHaveProperty('backgroundImage');
    expect(style).not.toHaveProperty('backgroundColor');
  });

  it('applies the same background rules to a layout', () => {
    const layout = normalizeGridLayout({ style: { backgroundColor: 'navy' } });
    expect(getLayoutVisualStyle(layout, '/media/bg.jpg')).toEqual({
      backgroundColor: 'navy',
      backgroundImage: 'url("/media/bg.jpg")',
      backgroundSize: 'cover',
      backgroundPosition: 'center',
      backgroundRepeat: 'no-repeat',
    });
  });

  it('keeps a media URL inside its CSS url() whatever it holds', () => {
    expect(cssUrl('/media/a") , url("x')).toBe('url("/media/a\\22 ) , url(\\22 x")');
    expect(cssUrl('a\\b\nc')).toBe('url("a\\5c b\\a c")');
  });
});

describe('display texts', () => {
  it.each<[unknown, string]>([
    ['#ABC', '#ABC'],
    [' #a1b2c3 ', '#a1b2c3'],
    ['red', '#1a3450'],
    ['#abcd', '#1a3450'],
    ['#12345g', '#1a3450'],
    [undefined, '#1a3450'],
  ])('toColorInputValue(%j) is %s', (text, expected) => {
    expect(toColorInputValue(text)).toBe(expected);
  });

  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048575, '1024.0 KB'],
    [1048576, '1.0 MB'],
    [83886080, '80.0 MB'],
  ])('formatAssetBytes(%d) is %s', (bytes, expected) => {
    expect(formatAssetBytes(bytes)).toBe(expected);
  });

  it.each([
    [' Work Layout ', 'work-layout'],
    ['a_b-C9', 'a_b-c9'],
    ['   ', 'id'],
    ['🎛x', '-x'],
  ])('toSafeDomId(%j) is %s', (text, expected) => {
    expect(toSafeDomId(text)).toBe(expected);
  });
});
