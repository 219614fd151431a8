// A small IC-7300 for tests: answers the CI-V commands the page sends, the
// way the radio does (reply to E0, OK/NG, echo off). Used behind the fake
// Web Serial port in unit tests and, bundled, inside chromium.

export type Frame = number[];

const bcd = (n: number): number => ((Math.floor(n / 10) % 10) << 4) | n % 10;
const unbcd = (b: number): number => (b >> 4) * 10 + (b & 15);

function freqBytes(hz: number): number[] {
  const out: number[] = [];
  let v = hz;
  for (let i = 0; i < 5; i++) {
    out.push(bcd(v % 100));
    v = Math.floor(v / 100);
  }
  return out;
}

const freqFrom = (p: number[]): number => p.slice(0, 5).reduceRight((n, b) => n * 100 + unbcd(b), 0);
const lvlBytes = (v: number): number[] => [bcd(Math.floor(v / 100)), bcd(v % 100)];

export class FakeRadio {
  addr = 0x94;
  freq = 14_074_000;
  mode = 0x01;
  filter = 1;
  data = false;
  split = false;
  att = 0;
  tx = false;
  atu = 0;
  rit = 0;
  ritOn = false;
  xitOn = false;
  levels: Record<number, number> = { 0x01: 80, 0x02: 255, 0x03: 0, 0x06: 128, 0x0a: 255 };
  fn: Record<number, number> = { 0x02: 0, 0x12: 2, 0x22: 0, 0x40: 0 };
  sMeter = 120;
  /** Stops answering (a radio that is off, or the wrong baud rate). */
  silent = false;
  /** Every frame the radio received, in order. */
  heard: Frame[] = [];

  private reply(cmd: number, ...data: number[]): Frame {
    return [0xfe, 0xfe, 0xe0, this.addr, cmd, ...data, 0xfd];
  }
  private ok(): Frame {
    return this.reply(0xfb);
  }
  private ng(): Frame {
    return this.reply(0xfa);
  }

  /** The frames the radio sends back for one received frame. */
  answer(frame: Frame): Frame[] {
    let i = 0;
    while (frame[i] === 0xfe) i++;
    if (i < 2 || frame[frame.length - 1] !== 0xfd) return [];
    const to = frame[i] as number;
    const cmd = frame[i + 2] as number;
    const p = frame.slice(i + 3, -1);
    this.heard.push(frame);
    if (this.silent || (to !== this.addr && to !== 0x00)) return [];
    const sub = p[0];
    switch (cmd) {
      case 0x03:
        return [this.reply(0x03, ...freqBytes(this.freq))];
      case 0x04:
        return [this.reply(0x04, this.mode, this.filter)];
      case 0x05:
        if (p.length < 5) return [this.ng()];
        this.freq = freqFrom(p);
        return [this.ok()];
      case 0x06:
        this.mode = sub ?? this.mode;
        if (p[1]) this.filter = p[1];
        return [this.ok()];
      case 0x07:
        return [this.ok()];
      case 0x0f:
        if (sub === undefined) return [this.reply(0x0f, this.split ? 1 : 0)];
        this.split = sub === 1;
        return [this.ok()];
      case 0x11:
        if (sub === undefined) return [this.reply(0x11, this.att)];
        this.att = sub;
        return [this.ok()];
      case 0x14:
        if (sub === undefined) return [this.ng()];
        if (p.length === 1) return [this.reply(0x14, sub, ...lvlBytes(this.levels[sub] ?? 128))];
        this.levels[sub] = unbcd(p[1] ?? 0) * 100 + unbcd(p[2] ?? 0);
        return [this.ok()];
      case 0x15:
        if (sub === 0x02) return [this.reply(0x15, 0x02, ...lvlBytes(this.sMeter))];
        return [this.reply(0x15, sub ?? 0, 0x00, 0x00)];
      case 0x16:
        if (sub === undefined) return [this.ng()];
        if (p.length === 1) return [this.reply(0x16, sub, this.fn[sub] ?? 0)];
        this.fn[sub] = p[1] ?? 0;
        return [this.ok()];
      case 0x18:
        return [this.ok()];
      case 0x19:
        return [this.reply(0x19, 0x00, this.addr)];
      case 0x1a:
        if (sub !== 0x06) return [this.ng()];
        if (p.length === 1) return [this.reply(0x1a, 0x06, this.data ? 1 : 0, this.data ? this.filter : 0)];
        this.data = p[1] === 1;
        return [this.ok()];
      case 0x1c:
        if (sub === 0x00) {
          if (p.length === 1) return [this.reply(0x1c, 0x00, this.tx ? 1 : 0)];
          this.tx = p[1] === 1;
          return [this.ok()];
        }
        if (sub === 0x01) return p.length === 1 ? [this.reply(0x1c, 0x01, this.atu)] : [this.ok()];
        return [this.ng()];
      case 0x21:
        if (sub === 0x00) {
          if (p.length === 1) {
            const m = Math.abs(this.rit);
            return [this.reply(0x21, 0x00, bcd(m % 100), bcd(Math.floor(m / 100)), this.rit < 0 ? 1 : 0)];
          }
          this.rit = (unbcd(p[1] ?? 0) + 100 * unbcd(p[2] ?? 0)) * (p[3] ? -1 : 1);
          return [this.ok()];
        }
        if (sub === 0x01 || sub === 0x02) {
          const key = sub === 0x01 ? 'ritOn' : 'xitOn';
          if (p.length === 1) return [this.reply(0x21, sub, this[key] ? 1 : 0)];
          this[key] = p[1] === 1;
          return [this.ok()];
        }
        return [this.ng()];
      case 0x27:
        return [this.ok()];
      default:
        return [this.ng()];
    }
  }
}
