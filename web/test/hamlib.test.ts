// Hamlib's model list as the program sends it, and the settings sent back
// with a connect.
import { describe, expect, it } from 'vitest';
import {
  type HamlibModel,
  hamlibSettings,
  listText,
  makers,
  modelText,
  modelsOf,
  parseModels,
  withChoice,
} from '../src/panel/hamlib';

const row = (id: number, mfg: string, model: string, status = 'Stable'): HamlibModel => ({ id, mfg, model, status });

const LIST = [
  row(3073, 'Icom', 'IC-7300'),
  row(1035, 'Yaesu', 'FT-991'),
  row(3078, 'Icom', 'IC-7610'),
  row(2014, 'Kenwood', 'TS-2000'),
  row(3085, 'Icom', 'IC-705', 'Beta'),
  row(1049, 'Yaesu', 'FT-710', 'Untested'),
  row(25016, 'AMSAT-UK', 'FUNcube Dongle'),
];

describe('the program reply', () => {
  it('keeps the rows the chooser can show, trimmed, and the version', () => {
    const reply = {
      ok: true,
      version: ' Hamlib 4.5.4 ',
      models: [
        { id: 3073, mfg: ' Icom ', model: ' IC-7300 ', status: 'Stable' },
        { id: 3073, mfg: 'Icom', model: 'again', status: 'Stable' }, // the same number twice
        { id: 0, mfg: 'Hamlib', model: 'Zero', status: 'Stable' },
        { id: 12.5, mfg: 'X', model: 'Y', status: 'Stable' },
        { id: '1035', mfg: 'Yaesu', model: 'FT-991', status: 'Stable' },
        { id: 2014, mfg: '', model: 'TS-2000', status: 'Stable' },
        { id: 2015, mfg: 'Kenwood', status: 'Beta' },
        { id: 1049, mfg: 'Yaesu', model: 'FT-710' },
        null,
        'IC-7300',
      ],
    };
    expect(parseModels(reply)).toEqual({
      models: [row(3073, 'Icom', 'IC-7300'), row(1049, 'Yaesu', 'FT-710', '')],
      version: 'Hamlib 4.5.4',
    });
  });

  it.each([
    { name: 'the listing failed', reply: { ok: false, error: 'Hamlib non trovato (rigctl): No such file or directory' }, error: 'Hamlib non trovato (rigctl): No such file or directory' },
    { name: 'the program is unreachable', reply: { ok: false, error: 'Programma non raggiungibile' }, error: 'Programma non raggiungibile' },
    { name: 'a failure without its reason', reply: { ok: false }, error: 'Risposta non valida dal programma' },
    { name: 'ok without a list', reply: { ok: true, version: 'Hamlib 4.5' }, error: 'Risposta non valida dal programma' },
    { name: 'a list without ok', reply: { models: [] }, error: 'Risposta non valida dal programma' },
  ])('$name gives an error to show', ({ reply, error }) => {
    expect(parseModels(reply)).toEqual({ error });
  });

  it('an empty list is a list', () => {
    expect(parseModels({ ok: true, models: [], version: '' })).toEqual({ models: [], version: '' });
  });
});

describe('maker, then model', () => {
  it('lists each maker once and each maker\'s models, alphabetically ignoring case', () => {
    expect(makers(LIST)).toEqual(['AMSAT-UK', 'Icom', 'Kenwood', 'Yaesu']);
    expect(modelsOf(LIST, 'Icom').map(modelText)).toEqual(['IC-705 (Beta) · #3085', 'IC-7300 · #3073', 'IC-7610 · #3078']);
    expect(modelsOf(LIST, 'Yaesu').map(modelText)).toEqual(['FT-710 (Untested) · #1049', 'FT-991 · #1035']);
    expect(modelsOf(LIST, 'Elecraft')).toEqual([]);
  });

  it.each([
    { name: 'a listed choice adds nothing', saved: { model: 3073, name: 'Icom IC-7300' }, added: null },
    { name: 'no choice adds nothing', saved: { model: 0, name: '' }, added: null },
    { name: 'an unlisted model of a listed maker', saved: { model: 3099, name: 'Icom IC-9700' }, added: row(3099, 'Icom', 'IC-9700', '') },
    { name: 'a maker of two words', saved: { model: 25099, name: 'AMSAT-UK FUNcube Pro+' }, added: row(25099, 'AMSAT-UK', 'FUNcube Pro+', '') },
    { name: 'an unknown maker', saved: { model: 9001, name: 'Elecraft K4' }, added: row(9001, 'Elecraft', 'K4', '') },
    { name: 'a name of one word', saved: { model: 9002, name: 'Mystery' }, added: row(9002, 'Mystery', 'Mystery', '') },
    { name: 'no name at all', saved: { model: 9003, name: '' }, added: row(9003, '#9003', '#9003', '') },
  ])('the saved choice stays listed: $name', ({ saved, added }) => {
    const out = withChoice(LIST, hamlibSettings(saved));
    expect(out.slice(0, LIST.length)).toEqual(LIST);
    expect(out[LIST.length] ?? null).toEqual(added);
  });

  it('the saved choice is listed even when the program lists nothing', () => {
    const models = withChoice([], hamlibSettings({ model: 3073, name: 'Icom IC-7300' }));
    expect(makers(models)).toEqual(['Icom']);
    expect(modelsOf(models, 'Icom').map(modelText)).toEqual(['IC-7300 · #3073']);
  });
});

describe('the settings sent with a connect', () => {
  const DEFAULTS = { model: 0, name: '', baud: 0, ptt: 'RIG', pttPort: '', extra: '' };
  it.each([
    { name: 'nothing saved', saved: {}, want: DEFAULTS },
    { name: 'no record', saved: null, want: DEFAULTS },
    {
      name: 'a full choice',
      saved: { model: 3073, name: 'Icom IC-7300', baud: 115200, ptt: 'RIG', pttPort: '', extra: '' },
      want: { model: 3073, name: 'Icom IC-7300', baud: 115200, ptt: 'RIG', pttPort: '', extra: '' },
    },
    {
      name: 'keying by a line of another port, with extra parameters',
      saved: { model: 1035, name: 'Yaesu FT-991', baud: 38400, ptt: 'rts', pttPort: ' COM7 ', extra: ' post_write_delay=10,timeout=1000 ' },
      want: { model: 1035, name: 'Yaesu FT-991', baud: 38400, ptt: 'RTS', pttPort: 'COM7', extra: 'post_write_delay=10,timeout=1000' },
    },
    {
      name: 'values of the wrong kind',
      saved: { model: '3073', name: 42, baud: 'fast', ptt: 'VOX', pttPort: null, extra: ['x'], other: 1 },
      want: DEFAULTS,
    },
    { name: 'a speed not offered', saved: { model: 3073.5, baud: 300, ptt: 'NONE' }, want: { ...DEFAULTS, ptt: 'NONE' } },
    { name: 'a negative model', saved: { model: -1, ptt: 'DTR' }, want: { ...DEFAULTS, ptt: 'DTR' } },
  ])('$name', ({ saved, want }) => {
    expect(hamlibSettings(saved)).toEqual(want);
  });
});

describe('the chooser message', () => {
  it.each([
    { models: [], version: '', text: '0 modelli' },
    { models: [row(3073, 'Icom', 'IC-7300')], version: 'Hamlib 4.5.4', text: '1 modello · Hamlib 4.5.4' },
    { models: LIST, version: 'Hamlib 4.5.4', text: '7 modelli · Hamlib 4.5.4 · «Beta» o «Untested»: supporto meno provato.' },
  ])('$text', ({ models, version, text }) => {
    expect(listText({ models, version })).toBe(text);
  });
});
