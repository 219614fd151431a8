// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeSerial, FakeSerialPort } from './support/fake-serial';
import { freshModules, hexOf, loadMarkup, logLines, logTexts, pill, toasts } from './support/page';

type Mods = Awaited<ReturnType<typeof freshModules>>;
let m: Mods;
let port: FakeSerialPort;
let serial: FakeSerial;

const click = (id: string) => (document.getElementById(id) as HTMLButtonElement).click();
const sent = () => port.frames().map(hexOf);

async function start(settings: Record<string, unknown> = {}, withSerial = true): Promise<void> {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  loadMarkup();
  port = new FakeSerialPort();
  serial = new FakeSerial(port);
  Object.defineProperty(navigator, 'serial', { value: withSerial ? serial : undefined, configurable: true });
  m = await freshModules(false);
  Object.assign(m.SET, settings);
  m.panel.initPanel();
}

afterEach(() => {
  vi.useRealTimers();
});

describe('browser connect', () => {
  it('needs Web Serial', async () => {
    await start({}, false);
    click('connect');
    await vi.advanceTimersByTimeAsync(0);
    expect(toasts()).toEqual(['Web Serial non disponibile: usa Chrome o Edge desktop in HTTPS']);
  });

  it.each([
    { name: 'closing the chooser is silent', error: new DOMException('No port selected by the user.', 'NotFoundError'), notice: [] },
    { name: 'another failure is told', error: new DOMException('denied', 'SecurityError'), notice: ['Nessuna porta selezionata: denied'] },
  ])('$name', async ({ error, notice }) => {
    await start();
    serial.choose = () => Promise.reject(error);
    click('connect');
    await vi.advanceTimersByTimeAsync(0);
    expect(toasts()).toEqual(notice);
    expect(m.S.connected).toBe(false);
    expect(m.S.connecting).toBe(false);
  });

  it.each([
    { name: 'an open that never ends', set: (p: FakeSerialPort) => (p.hangOpen = true), wait: 5000, notice: 'La porta non si apre: scollega e ricollega il cavo USB della radio', line: 'Apertura porta non riuscita: timeout apertura' },
    { name: 'a port in use', set: (p: FakeSerialPort) => (p.openError = new DOMException('Failed to open serial port.', 'NetworkError')), wait: 0, notice: 'Impossibile aprire la porta: è già usata da un altro programma (WSJT-X, fldigi, log…)?', line: 'Apertura porta non riuscita: Failed to open serial port.' },
  ])('$name', async ({ set, wait, notice, line }) => {
    await start();
    set(port);
    click('connect');
    await vi.advanceTimersByTimeAsync(0);
    if (wait) expect(pill()).toEqual({ cls: 'pill warn', text: 'Apertura porta…' });
    await vi.advanceTimersByTimeAsync(wait);
    expect(toasts()).toEqual([notice]);
    expect(logLines()).toContainEqual(['err', line]);
    expect(pill()).toEqual({ cls: 'pill', text: 'Disconnesso' });
    expect((document.getElementById('connect') as HTMLButtonElement).disabled).toBe(false);
  });

  it('send-only: address 94, the current frequency goes out at once, the port is never read', async () => {
    await start({ readRadio: false, baud: 19200 });
    const readable = vi.spyOn(port, 'readable', 'get');
    click('connect');
    await vi.advanceTimersByTimeAsync(100);
    expect(port.baudRate).toBe(19200);
    expect(pill()).toEqual({ cls: 'pill on', text: 'Connesso · solo invio' });
    expect(logTexts()).toContain('Porta aperta a 19200 baud in modalità solo invio, indirizzo CI-V 94h');
    expect(sent()).toEqual(['FE FE 94 E0 05 00 40 07 14 00 FD']);
    expect(port.radio.freq).toBe(14_074_000);
    expect(readable).not.toHaveBeenCalled();
    expect(document.getElementById('sendonly-note')?.hidden).toBe(false);
    await vi.advanceTimersByTimeAsync(3000);
    expect(pill().text).toBe('Connesso · solo invio');
    expect(sent()).toHaveLength(1); // no polling without reading
  });

  it('send-only with a fixed address uses it', async () => {
    await start({ readRadio: false, addr: 'custom', addrCustom: 'a4' });
    click('connect');
    await vi.advanceTimersByTimeAsync(100);
    expect(sent()).toEqual(['FE FE A4 E0 05 00 40 07 14 00 FD']);
  });

  it('reading: finds the radio at B6, reads it, then polls', async () => {
    await start({ readRadio: true });
    port.radio.addr = 0xb6;
    port.radio.freq = 7_074_000;
    port.radio.mode = 0x00;
    click('connect');
    await vi.advanceTimersByTimeAsync(0);
    expect(logTexts()).toContain('Porta aperta a 115200 baud');
    await vi.advanceTimersByTimeAsync(2000);
    expect(sent().slice(0, 3)).toEqual(['FE FE 94 E0 19 00 FD', 'FE FE B6 E0 19 00 FD', 'FE FE 00 E0 19 00 FD']);
    expect(m.S.addr).toBe(0xb6);
    expect(logTexts()).toContain("Radio trovata all'indirizzo CI-V B6h");
    expect(document.getElementById('radio-id')?.textContent).toBe('IC-7300MK2 · B6h');
    expect(m.S.freq).toBe(7_074_000);
    expect(m.S.mode).toBe(0x00);
    expect(pill()).toEqual({ cls: 'pill on', text: 'Connesso' });
    const n = sent().length;
    await vi.advanceTimersByTimeAsync(m.poll.BROWSER_POLL_MS * 7);
    expect(sent().slice(n)).toContain('FE FE B6 E0 03 FD');
  });

  it('reading: a radio that does not answer gets commands anyway, read back every 3 s only', async () => {
    await start({ readRadio: true });
    port.radio.silent = true;
    click('connect');
    await vi.advanceTimersByTimeAsync(1600);
    expect(logLines()).toContainEqual([
      'warn',
      "La radio non risponde a 115200 baud: i comandi vengono comunque inviati (solo invio). Se non succede nulla, disconnetti e prova l'altra porta IC-7300MK2 o un altro baud in Impostazioni.",
    ]);
    expect(toasts()).toContain("La radio non risponde: comandi inviati in modalità solo invio. Se non funziona prova l'altra COM.");
    expect(m.S.addr).toBe(0x94);
    await vi.advanceTimersByTimeAsync(1000);
    expect(pill()).toEqual({ cls: 'pill warn', text: 'Connesso · solo invio (nessuna risposta)' });
    const n = sent().length;
    await vi.advanceTimersByTimeAsync(9000);
    expect(sent().slice(n)).toEqual(['FE FE 94 E0 03 FD', 'FE FE 94 E0 03 FD', 'FE FE 94 E0 03 FD']);
  });

  it('a radio that stops answering is polled only for its frequency, every 3 s', async () => {
    await start({ readRadio: true });
    click('connect');
    await vi.advanceTimersByTimeAsync(3000);
    expect(pill().text).toBe('Connesso');
    port.radio.silent = true;
    await vi.advanceTimersByTimeAsync(4500);
    expect(pill()).toEqual({ cls: 'pill warn', text: 'Connesso · la radio ha smesso di rispondere' });
    const n = sent().length;
    await vi.advanceTimersByTimeAsync(6000);
    expect(sent().slice(n)).toEqual(['FE FE 94 E0 03 FD', 'FE FE 94 E0 03 FD']);
    port.radio.silent = false; // the next answer brings full polling back
    await vi.advanceTimersByTimeAsync(3000);
    const m2 = sent().length;
    await vi.advanceTimersByTimeAsync(m.poll.BROWSER_POLL_MS * 2);
    expect(sent().slice(m2).filter((f) => f === 'FE FE 94 E0 15 02 FD')).toHaveLength(2);
  });

  it('a stalled port: the pill says so and polling holds off', async () => {
    await start({ readRadio: true });
    click('connect');
    await vi.advanceTimersByTimeAsync(3000);
    port.hangWrites = true;
    await vi.advanceTimersByTimeAsync(2500);
    expect(m.S.stalled).toBe(true);
    expect(pill()).toEqual({ cls: 'pill warn', text: 'Porta ferma · controlla COM e radio' });
    const n = port.written.length;
    await vi.advanceTimersByTimeAsync(3000);
    expect(pill().text).toBe('Porta ferma · controlla COM e radio');
    port.release();
    await vi.advanceTimersByTimeAsync(1200);
    expect(m.S.stalled).toBe(false);
    expect(port.written.length).toBeGreaterThan(n + 1);
  });
});

describe('browser disconnect', () => {
  it('leaves the air, closes the port, and says so', async () => {
    await start({ readRadio: true });
    click('connect');
    await vi.advanceTimersByTimeAsync(3000);
    m.S.tx = true;
    click('disconnect');
    await vi.advanceTimersByTimeAsync(1000);
    expect(sent().at(-1)).toBe('FE FE 94 E0 1C 00 00 FD');
    expect(port.closed).toBe(true);
    expect(m.S).toMatchObject({ connected: false, tx: false, port: null, writer: null });
    expect(pill()).toEqual({ cls: 'pill', text: 'Disconnesso' });
    expect(document.getElementById('radio-id')?.textContent).toBe('—');
  });

  it('a pulled cable disconnects with its own reason', async () => {
    await start({ readRadio: true });
    click('connect');
    await vi.advanceTimersByTimeAsync(3000);
    serial.unplug();
    await vi.advanceTimersByTimeAsync(3000);
    expect(m.S.connected).toBe(false);
    expect(pill()).toEqual({ cls: 'pill', text: 'Cavo USB scollegato' });
    expect(toasts()).toContain('Radio scollegata');
  });

  it('a port that does not close is reported and forgotten', async () => {
    await start({ readRadio: false });
    click('connect');
    await vi.advanceTimersByTimeAsync(100);
    port.close = () => new Promise(() => undefined);
    click('disconnect');
    await vi.advanceTimersByTimeAsync(3000);
    expect(logLines()).toContainEqual([
      'warn',
      'La porta non si è chiusa del tutto (timeout chiusura). Se non si riconnette, ricarica la pagina o ricollega il cavo USB.',
    ]);
    expect(m.S.port).toBeNull();
    expect(pill().text).toBe('Disconnesso');
  });

  it('closing the page while transmitting writes transmit-off directly', async () => {
    await start({ readRadio: false });
    click('connect');
    await vi.advanceTimersByTimeAsync(100);
    m.S.tx = true;
    window.dispatchEvent(new Event('pagehide'));
    expect(sent().at(-1)).toBe('FE FE 94 E0 1C 00 00 FD');
  });
});

describe('browser power buttons', () => {
  it('needs an open port', async () => {
    await start();
    click('pwr-on');
    await vi.advanceTimersByTimeAsync(0);
    expect(toasts()).toEqual(['Connetti prima la porta della radio']);
  });

  it('on writes 150 wake-up bytes and 18 01 directly, then reads the radio again after 7 s', async () => {
    await start({ readRadio: true });
    click('connect');
    await vi.advanceTimersByTimeAsync(3000);
    const n = port.written.length;
    click('pwr-on');
    await vi.advanceTimersByTimeAsync(0);
    const chunk = port.written[n] as Uint8Array;
    expect(chunk.length).toBe(150 + 7);
    expect([...chunk.slice(0, 150)].every((b) => b === 0xfe)).toBe(true);
    expect(hexOf([...chunk.slice(150)])).toBe('FE FE 94 E0 18 01 FD');
    expect(toasts()).toContain('Accensione in corso: la radio sarà pronta tra qualche secondo');
    expect(logTexts()).toContain('Comando di accensione inviato');
    await vi.advanceTimersByTimeAsync(7000);
    expect(sent().filter((f) => f === 'FE FE 94 E0 1A 06 FD').length).toBeGreaterThanOrEqual(2);
  });
});
