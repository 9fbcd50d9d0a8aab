import { describe, expect, it, vi } from 'vitest';
import { createLayoutId, createSmartRuleId } from './ids';

describe('new ids', () => {
  it('are random UUIDs where the browser offers them', () => {
    vi.stubGlobal('crypto', { randomUUID: () => '1b4e28ba-2fa1-11d2-883f-0016d3cca427' });
    expect(createLayoutId()).toBe('1b4e28ba-2fa1-11d2-883f-0016d3cca427');
    expect(createSmartRuleId()).toBe('1b4e28ba-2fa1-11d2-883f-0016d3cca427');
  });

  it('fall back to the prefix, the time in base 36 and six random digits', () => {
    vi.stubGlobal('crypto', {});
    vi.spyOn(Date, 'now').mockReturnValue(1700000000000);
    vi.spyOn(Math, 'random').mockReturnValue(0.123456789);
    // 1700000000000 is "loyw3v28" in base 36, and 0.123456789 is 0.4fzzzxjylrx.
    expect(createLayoutId()).toBe('layout-loyw3v28-4fzzzx');
    expect(createSmartRuleId()).toBe('smart-rule-loyw3v28-4fzzzx');
  });

  it('take fewer random digits when the fraction has fewer', () => {
    vi.stubGlobal('crypto', undefined);
    vi.spyOn(Math, 'random').mockReturnValue(0.5);
    expect(createLayoutId()).toMatch(/^layout-[0-9a-z]+-i$/);
    vi.spyOn(Math, 'random').mockReturnValue(0);
    expect(createLayoutId()).toMatch(/^layout-[0-9a-z]+-$/);
  });
});
