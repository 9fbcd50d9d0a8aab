// How keys and grids look: alignment, background and media rules, and small display texts.
import { DEFAULT_TITLE_FONT_SIZE, MAX_TITLE_FONT_SIZE, MIN_TITLE_FONT_SIZE } from './constants';
import type { GridButton, GridLayout } from './types';
import { clampDimension } from './values';

// CSS property names in camel case, as a React style object takes them. The key tile is a flex
// row: `alignItems` places the title vertically and `textAlign` horizontally.
export interface BackgroundStyle {
  backgroundColor?: string;
  backgroundImage?: string;
  backgroundSize?: string;
  backgroundPosition?: string;
  backgroundRepeat?: string;
}

export interface ButtonVisualStyle extends BackgroundStyle {
  alignItems: string;
  textAlign: 'left' | 'center' | 'right';
  fontSize: string;
}

const VIDEO_MARKERS = ['.mp4', '.webm', '.ogg', '.mov', '.m4v'];
const COLOR_INPUT_PATTERN = /^#(?:[0-9a-f]{3}|[0-9a-f]{6})$/i;
export const DEFAULT_COLOR_INPUT_VALUE = '#1a3450';

export function horizontalAlignToCss(align: unknown): 'left' | 'center' | 'right' {
  return align === 'left' || align === 'right' ? align : 'center';
}

export function verticalAlignToCss(align: unknown): 'flex-start' | 'center' | 'flex-end' {
  if (align === 'top') return 'flex-start';
  if (align === 'bottom') return 'flex-end';
  return 'center';
}

export function isVideoMediaUrl(url: unknown): boolean {
  if (typeof url !== 'string') return false;
  const lowered = url.trim().toLowerCase();
  if (lowered === '') return false;
  if (lowered.startsWith('data:video/')) return true;
  return VIDEO_MARKERS.some((marker) => lowered.includes(marker));
}

// A media URL as the page loads it: data URLs and absolute http(s) URLs as they are, anything else
// joined to the base with exactly one "/".
export function resolveMediaUrl(url: unknown, base: unknown): string {
  const trimmed = typeof url === 'string' ? url.trim() : '';
  if (trimmed === '') return '';
  if (trimmed.startsWith('data:') || /^https?:\/\//i.test(trimmed)) return trimmed;
  let root = typeof base === 'string' ? base.trim() : '';
  if (root.endsWith('/')) root = root.slice(0, -1);
  if (root === '') return trimmed;
  return `${root}/${trimmed.startsWith('/') ? trimmed.slice(1) : trimmed}`;
}

// A CSS url() for any text: quotes, backslashes and line breaks are escaped, so a URL from the
// program can never end the value early.
export function cssUrl(url: string): string {
  return `url("${url.replace(/["\\\n\r\f]/g, (char) => `\\${char.charCodeAt(0).toString(16)} `)}")`;
}

function backgroundStyle(color: unknown, mediaUrl: unknown): BackgroundStyle {
  const style: BackgroundStyle = {};
  const trimmedColor = typeof color === 'string' ? color.trim() : '';
  if (trimmedColor !== '') style.backgroundColor = trimmedColor;
  if (typeof mediaUrl === 'string' && mediaUrl !== '' && !isVideoMediaUrl(mediaUrl)) {
    style.backgroundImage = cssUrl(mediaUrl);
    style.backgroundSize = 'cover';
    style.backgroundPosition = 'center';
    style.backgroundRepeat = 'no-repeat';
  }
  return style;
}

// A video background is drawn by the view itself as a video element.
export function getButtonVisualStyle(button: GridButton, mediaUrl: string): ButtonVisualStyle {
  return {
    alignItems: verticalAlignToCss(button.style.titleVerticalAlign),
    textAlign: horizontalAlignToCss(button.style.titleHorizontalAlign),
    fontSize: `${clampDimension(button.style.titleFontSize, MIN_TITLE_FONT_SIZE, MAX_TITLE_FONT_SIZE, DEFAULT_TITLE_FONT_SIZE)}px`,
    ...backgroundStyle(button.style.backgroundColor, mediaUrl),
  };
}

export function getLayoutVisualStyle(layout: GridLayout, mediaUrl: string): BackgroundStyle {
  return backgroundStyle(layout.style.backgroundColor, mediaUrl);
}

export function toColorInputValue(text: unknown): string {
  const trimmed = typeof text === 'string' ? text.trim() : '';
  return COLOR_INPUT_PATTERN.test(trimmed) ? trimmed : DEFAULT_COLOR_INPUT_VALUE;
}

export function formatAssetBytes(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1048576).toFixed(1)} MB`;
}

export function toSafeDomId(text: string): string {
  const safe = text.trim().toLowerCase().replace(/[^a-z0-9_-]/gu, '-');
  return safe === '' ? 'id' : safe;
}
