// @vitest-environment happy-dom
// The network radio's fields next to the port choice.
import { describe, expect, it } from 'vitest';
import { freshModules } from './support/page';

const markup = `
  <select id="port"><option value="auto">Porta: automatica</option><option value="LAN">🌐 Rete: configura in Impostazioni</option></select>
  <div id="lan-setup" hidden>
    <input id="lan-host"><input id="lan-port" type="number"><input id="lan-user"><input id="lan-pass" type="password">
  </div>`;

const el = (id: string) => document.getElementById(id) as HTMLInputElement;
const type = (id: string, value: string) => {
  el(id).value = value;
  el(id).dispatchEvent(new Event('change'));
};

describe('network radio fields', () => {
  it.each([
    { text: '50001', port: 50001 },
    { text: ' 50101 ', port: 50101 },
    { text: '65533', port: 65533 },
    { text: '65534', port: 50001 },
    { text: '0', port: 50001 },
    { text: '500.5', port: 50001 },
    { text: 'abc', port: 50001 },
  ])('port "$text" -> $port', async ({ text, port }) => {
    await freshModules(true);
    const { lanPort } = await import('../src/panel/lan-setup');
    expect(lanPort(text)).toBe(port);
  });

  it('show while "Rete" is chosen, start from the saved values and save what is typed', async () => {
    const m = await freshModules(true, { ic7_settings: { lan: { host: '192.168.1.20', user: 'op', pass: 'secret', port: 50001 } } });
    document.body.innerHTML = markup;
    const { initLanSetup } = await import('../src/panel/lan-setup');
    initLanSetup();
    expect(el('lan-setup').hidden).toBe(true);
    const sel = document.getElementById('port') as HTMLSelectElement;
    sel.value = 'LAN';
    sel.dispatchEvent(new Event('change'));
    expect(el('lan-setup').hidden).toBe(false);
    expect([el('lan-host').value, el('lan-port').value, el('lan-user').value, el('lan-pass').value]).toEqual(['192.168.1.20', '50001', 'op', 'secret']);

    type('lan-host', ' 127.0.0.1 ');
    type('lan-port', '50101');
    type('lan-user', 'korvane');
    type('lan-pass', 'p w');
    expect(m.SET.lan).toEqual({ host: '127.0.0.1', port: 50101, user: 'korvane', pass: 'p w' });
    expect(JSON.parse(localStorage.getItem('ic7_settings') ?? '{}').lan.host).toBe('127.0.0.1');
    expect(sel.querySelector('option[value="LAN"]')?.textContent).toBe('🌐 Rete: 127.0.0.1');
  });
});
