// Readers for untrusted JSON values: they never throw and fall back to a given default.

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// An own key of a record: keys such as "constructor" never reach Object.prototype.
export function hasOwn(record: object, key: PropertyKey): boolean {
  return Object.prototype.hasOwnProperty.call(record, key);
}

export function isMissing(value: unknown): value is null | undefined {
  return value === null || value === undefined;
}

export function textOr(value: unknown, fallback = ''): string {
  return typeof value === 'string' ? value : fallback;
}

// A JSON value read as a number: numbers as they are, texts and booleans converted, anything else
// (lists, objects) not a number.
export function toNumber(value: unknown): number {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' || typeof value === 'boolean') return Number(value);
  return Number.NaN;
}

// Missing (null or absent) or not a finite number gives the fallback.
export function numberOr(value: unknown, fallback: number): number {
  if (isMissing(value)) return fallback;
  const number = toNumber(value);
  return Number.isFinite(number) ? number : fallback;
}

// A finite number rounded down and kept within [min, max]; anything else gives the fallback.
export function clampDimension(value: unknown, min: number, max: number, fallback: number): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return fallback;
  return Math.min(max, Math.max(min, Math.floor(value)));
}

export function listOr(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}

// The first `max` code points of a text: an emoji or any other astral character is never split.
export function cutCodePoints(text: string, max: number): string {
  let index = 0;
  for (let count = 0; index < text.length; count += 1) {
    if (count >= max) return text.slice(0, index);
    const code = text.codePointAt(index) as number;
    index += code > 0xffff ? 2 : 1;
  }
  return text;
}

// Deep copy through JSON text, so a copy never shares a list or an object with its source.
export function cloneJson<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}

// Whether two JSON values are equal: the same primitives, lists of equal items in order, records
// with the same keys and equal values.
export function sameJson(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (Array.isArray(a) || Array.isArray(b)) {
    return Array.isArray(a) && Array.isArray(b) && a.length === b.length && a.every((item, i) => sameJson(item, b[i]));
  }
  if (!isRecord(a) || !isRecord(b)) return false;
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((key) => hasOwn(b, key) && sameJson(a[key], b[key]));
}

// `next` with every part that equals the same part of `previous` (same keys in the same order, equal
// values) taken from `previous`, so an unchanged answer redraws nothing that reads those parts. The
// result equals `next` as JSON; it is `previous` itself when the two are equal.
export function keepUnchanged<T>(previous: unknown, next: T): T {
  if (Object.is(previous, next)) return next;
  if (Array.isArray(next)) {
    if (!Array.isArray(previous)) return next;
    let same = previous.length === next.length;
    const items = next.map((item: unknown, index) => {
      const kept = keepUnchanged(previous[index], item);
      if (kept !== previous[index]) same = false;
      return kept;
    });
    return (same ? previous : items) as T;
  }
  if (!isRecord(next) || !isRecord(previous)) return next;
  const keys = Object.keys(next);
  const previousKeys = Object.keys(previous);
  let same = keys.length === previousKeys.length && keys.every((key, index) => previousKeys[index] === key);
  const record: Record<string, unknown> = {};
  for (const key of keys) {
    const kept = hasOwn(previous, key) ? keepUnchanged(previous[key], next[key]) : next[key];
    if (kept !== previous[key] || !hasOwn(previous, key)) same = false;
    record[key] = kept;
  }
  return (same ? previous : record) as T;
}
