import { beforeEach, describe, expect, it, vi } from 'vitest';

type Tr = typeof import('../src/core/tr');

describe('tr', () => {
  let m: Tr;
  let events: Array<{ lang: string }>;

  beforeEach(async () => {
    vi.resetModules();
    const win = new EventTarget();
    vi.stubGlobal('window', win);
    events = [];
    win.addEventListener('kvn-lang', (e) => events.push((e as CustomEvent<{ lang: string }>).detail));
    m = await import('../src/core/tr');
  });

  it.each(['Disconnesso', 'Modalità browser: collegamento diretto via Web Serial', '', 'constructor', '__proto__'])(
    'Italian returns %j unchanged',
    (text) => {
      expect(m.getLang()).toBe('it');
      expect(m.tr(text)).toBe(text);
    },
  );

  it('switching language translates, falls back to the Italian text, and announces the change', () => {
    m.addLanguage('en', { Disconnesso: 'Disconnected' });
    expect(m.setLang('en')).toBe(true);
    expect(events).toEqual([{ lang: 'en' }]);
    expect(m.tr('Disconnesso')).toBe('Disconnected');
    expect(m.tr('Registro')).toBe('Registro');

    expect(m.setLang('it')).toBe(true);
    expect(m.tr('Disconnesso')).toBe('Disconnesso');
    expect(events).toEqual([{ lang: 'en' }, { lang: 'it' }]);
  });

  it.each([
    { name: 'the same language', lang: 'it', result: true },
    { name: 'a language without a table', lang: 'xx', result: false },
  ])('no event for $name', ({ lang, result }) => {
    expect(m.setLang(lang)).toBe(result);
    expect(m.getLang()).toBe('it');
    expect(events).toEqual([]);
  });
});
