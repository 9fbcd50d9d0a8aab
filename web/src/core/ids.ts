// New ids for layouts and smart-layout rules: a random UUID where the browser offers one (secure
// contexts), else a time-and-random id with the record's prefix.

function fallbackId(prefix: string): string {
  const fraction = Math.random().toString(36).split('.')[1] ?? '';
  return `${prefix}${Date.now().toString(36)}-${fraction.slice(0, 6)}`;
}

function createId(prefix: string): string {
  const source = typeof crypto === 'undefined' ? undefined : crypto;
  if (source && typeof source.randomUUID === 'function') return source.randomUUID();
  return fallbackId(prefix);
}

export function createLayoutId(): string {
  return createId('layout-');
}

export function createSmartRuleId(): string {
  return createId('smart-rule-');
}
