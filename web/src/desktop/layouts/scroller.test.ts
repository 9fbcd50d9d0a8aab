import { afterEach, describe, expect, it } from 'vitest';
import { scrollerOf } from './scroller';

interface Box {
  overflow: string;
  content: number;
  height: number;
}

// Nested boxes, outermost first, each with its overflow and how tall its content is against its
// own height (jsdom lays nothing out); the element inside the innermost.
function nest(boxes: Box[]) {
  let parent: HTMLElement = document.body;
  const made = boxes.map((box) => {
    const element = document.createElement('div');
    element.style.overflowY = box.overflow;
    Object.defineProperty(element, 'scrollHeight', { value: box.content });
    Object.defineProperty(element, 'clientHeight', { value: box.height });
    parent.append(element);
    parent = element;
    return element;
  });
  const element = document.createElement('section');
  parent.append(element);
  return { made, element };
}

const page = () => (document.scrollingElement as HTMLElement | null) ?? document.documentElement;

afterEach(() => document.body.replaceChildren());

describe('the box whose scrolling moves the key editor', () => {
  it.each<[string, Box[], number | 'page']>([
    ['an auto box whose content fits, inside one that scrolls: the one that scrolls', [
      { overflow: 'auto', content: 2000, height: 500 },
      { overflow: 'auto', content: 300, height: 300 },
    ], 0],
    ['the nearest of two that scroll', [
      { overflow: 'auto', content: 2000, height: 500 },
      { overflow: 'scroll', content: 900, height: 400 },
    ], 1],
    ['a box that may scroll but fits, and nothing else: the page', [{ overflow: 'auto', content: 300, height: 300 }], 'page'],
    ['a box whose overflow is cut, not scrolled: the page', [{ overflow: 'hidden', content: 2000, height: 500 }], 'page'],
    ['no box: the page', [], 'page'],
  ])('%s', (_case, boxes, expected) => {
    const { made, element } = nest(boxes);
    expect(scrollerOf(element)).toBe(expected === 'page' ? page() : made[expected]);
  });
});
