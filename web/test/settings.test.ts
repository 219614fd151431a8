import { describe, expect, it } from 'vitest';
import { DEF_SET, SETTINGS_KEY, loadSettings } from '../src/core/settings';

/** A storage holding `text` under the settings key. */
const store = (text: string | null): Storage =>
  ({ getItem: (k: string) => (k === SETTINGS_KEY ? text : null) }) as unknown as Storage;

describe('settings', () => {
  it.each([
    { name: 'nothing saved', text: null },
    { name: 'not JSON', text: '{oops' },
    { name: 'JSON but not an object', text: '[1,2]' },
    { name: 'null', text: 'null' },
  ])('$name gives the defaults', ({ text }) => {
    expect(loadSettings(store(text))).toEqual(DEF_SET);
  });

  it('lays the saved values over the defaults, keeping new keys and merging nested records', () => {
    const set = loadSettings(store(JSON.stringify({ baud: 19200, model: 'ic705', lv0A: 40, lan: { host: 'radio.local' } })));
    expect(set).toMatchObject({ baud: 19200, model: 'ic705', lv0A: 40, step: 100, readRadio: false });
    expect(set.lan).toEqual({ host: 'radio.local', port: 50001, user: '', pass: '' });
  });

  it('ignores saved values of the wrong type and hostile keys', () => {
    const set = loadSettings(store('{"baud":"fast","readRadio":1,"lan":"x","__proto__":{"polluted":true}}'));
    expect(set.baud).toBe(115200);
    expect(set.readRadio).toBe(false);
    expect(set.lan).toEqual(DEF_SET.lan);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });

  it.each([
    { name: 'a saved position', saved: { lat: 45.1, lon: 9.2, src: 'manual' }, want: { lat: 45.1, lon: 9.2, src: 'manual' } },
    { name: 'a removed position', saved: null, want: null },
    { name: 'a position of the wrong type', saved: 'JN45', want: null },
  ])('station position: $name', ({ saved, want }) => {
    expect(loadSettings(store(JSON.stringify({ qth: saved }))).qth).toEqual(want);
  });

  it('never shares the defaults with the record it returns', () => {
    const a = loadSettings(store(null));
    a.lan.host = 'changed';
    expect(DEF_SET.lan.host).toBe('');
    expect(loadSettings(store(null)).lan.host).toBe('');
  });
});
