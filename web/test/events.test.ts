// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Events = typeof import('../src/core/events');

/** A stand-in for EventSource that the test drives by hand. */
class FakeSource extends EventTarget {
  static made: FakeSource[] = [];
  readyState = 0;
  closed = false;
  constructor(readonly url: string) {
    super();
    FakeSource.made.push(this);
  }
  emit(name: string, data: string): void {
    this.dispatchEvent(new MessageEvent(name, { data }));
  }
  fail(finalState: number): void {
    this.readyState = finalState;
    this.dispatchEvent(new Event('error'));
  }
  close(): void {
    this.closed = true;
    this.readyState = 2;
  }
}

let ev: Events;
const make = (url: string) => new FakeSource(url);
const logLines = () =>
  [...document.querySelectorAll('#log .ln')].map((l) => [(l as HTMLElement).dataset.kind, l.querySelector('.m')?.textContent]);

beforeEach(async () => {
  vi.resetModules();
  FakeSource.made = [];
  document.body.innerHTML = '<div id="log"></div>';
  delete document.body.dataset.events;
  delete window.KVN_DEBUG;
  ev = await import('../src/core/events');
});

afterEach(() => {
  vi.useRealTimers();
});

describe('event stream', () => {
  it('opens /api/events with the encoded token', () => {
    ev.openEvents('ab cd', make);
    expect(FakeSource.made.map((s) => s.url)).toEqual(['/api/events?t=ab%20cd']);
  });

  it.each([
    { data: '{"msg":"Radio collegata"}', line: ['info', 'Radio collegata'] },
    { data: '{"msg":"Porta occupata","error":true}', line: ['err', 'Porta occupata'] },
    { data: '{"msg":"Avviso","error":false}', line: ['info', 'Avviso'] },
    { data: '{"msg":"Avviso","error":"yes"}', line: ['info', 'Avviso'] },
    { data: 'testo semplice', line: ['info', 'testo semplice'] },
    { data: '{"error":true}', line: null },
    { data: '{"msg":""}', line: null },
  ])('status $data', ({ data, line }) => {
    ev.openEvents('t', make);
    FakeSource.made[0]?.emit('status', data);
    expect(logLines()).toEqual(line ? [line] : []);
  });

  it('keeps the latest state', () => {
    ev.openEvents('t', make);
    const src = FakeSource.made[0] as FakeSource;
    src.emit('state', '{"connected":true,"version":"1.8.3","port":"COM3"}');
    expect(ev.state).toEqual({ connected: true, version: '1.8.3', port: 'COM3' });
    src.emit('state', '{"connected":false,"__proto__":{"polluted":1}}');
    src.emit('state', 'not json');
    expect(ev.state).toEqual({ connected: false, version: '1.8.3', port: 'COM3' });
    expect(Object.getPrototypeOf(ev.state)).toBe(Object.prototype);
  });

  it('records every event name for tests and debugging', () => {
    ev.openEvents('t', make);
    const src = FakeSource.made[0] as FakeSource;
    src.emit('hello', '{}');
    src.emit('f', '14074000');
    src.emit('hello', '{}');
    expect(document.body.dataset.events).toBe('hello f');
    expect(document.body.matches('[data-events~="hello"]')).toBe(true);
    expect(window.KVN_DEBUG?.events).toEqual(['hello', 'f', 'hello']);
  });

  it('hands JSON decoded and anything else as text; one failing handler does not stop the rest', () => {
    ev.openEvents('t', make);
    const got: unknown[] = [];
    ev.onEvent('f', () => {
      throw new Error('boom');
    });
    const off = ev.onEvent('f', (data) => got.push(data));
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const src = FakeSource.made[0] as FakeSource;
    src.emit('f', '{"hz":7074000}');
    src.emit('f', '7074000 USB');
    off();
    src.emit('f', '1');
    expect(got).toEqual([{ hz: 7074000 }, '7074000 USB']);
  });

  it('lets the browser reconnect by itself, and reopens a stream it gave up on', async () => {
    vi.useFakeTimers();
    const stream = ev.openEvents('t', make);
    const first = FakeSource.made[0] as FakeSource;

    first.fail(0); // CONNECTING: the browser retries on its own
    await vi.advanceTimersByTimeAsync(ev.REOPEN_MAX_MS);
    expect(FakeSource.made).toHaveLength(1);
    expect(logLines()).toEqual([['warn', expect.any(String)]]);

    first.fail(2); // CLOSED: reopened here after a delay
    await vi.advanceTimersByTimeAsync(ev.REOPEN_MS - 1);
    expect(FakeSource.made).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(FakeSource.made).toHaveLength(2);
    expect(stream.source).toBe(FakeSource.made[1]);

    const second = FakeSource.made[1] as FakeSource;
    second.dispatchEvent(new Event('open'));
    expect(logLines().map((l) => l[0])).toEqual(['warn', 'info']);
    second.emit('hello', '{}');
    expect(document.body.dataset.events).toBe('hello');

    second.fail(2);
    stream.close();
    await vi.advanceTimersByTimeAsync(ev.REOPEN_MAX_MS);
    expect(FakeSource.made).toHaveLength(2);
    expect(second.closed).toBe(true);
  });
});
