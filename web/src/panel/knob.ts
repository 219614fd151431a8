// The tuning knob: dragging around its centre turns it; every full 10° of
// turn is one step, clockwise up. The wheel over it moves one step.

import { byId } from '../core/dom';
import { S } from '../core/state';
import { tuneSteps } from './freq';

export const DEG_PER_STEP = 10;

/** An angle difference wrapped into −180..180 degrees. */
export const wrapDeg = (d: number): number => ((((d + 180) % 360) + 360) % 360) - 180;

/** Accumulates turn and says how many whole steps it made; the remainder stays. */
export class TurnCounter {
  acc = 0;
  add(deg: number): number {
    this.acc += deg;
    const steps = Math.trunc(this.acc / DEG_PER_STEP);
    this.acc -= steps * DEG_PER_STEP;
    return steps;
  }
  reset(): void {
    this.acc = 0;
  }
}

export function initKnob(): void {
  const knob = byId('knob');
  const cap = byId('knob-cap') ?? knob;
  if (!knob || !cap) return;
  let rotation = 0;
  let lastAngle = 0;
  let dragging: number | null = null;
  const turns = new TurnCounter();

  const draw = (): void => {
    cap.style.transform = `rotate(${rotation}deg)`;
  };
  const angleAt = (ev: PointerEvent): number => {
    const r = knob.getBoundingClientRect();
    // Screen y grows downwards, so a growing angle is a clockwise turn.
    return (Math.atan2(ev.clientY - (r.top + r.height / 2), ev.clientX - (r.left + r.width / 2)) * 180) / Math.PI;
  };

  knob.addEventListener('pointerdown', (ev) => {
    if (!S.connected || dragging !== null) return;
    dragging = ev.pointerId;
    lastAngle = angleAt(ev);
    turns.reset();
    knob.setPointerCapture?.(ev.pointerId);
    knob.classList.add('turning');
    ev.preventDefault();
  });
  knob.addEventListener('pointermove', (ev) => {
    if (ev.pointerId !== dragging) return;
    const a = angleAt(ev);
    const d = wrapDeg(a - lastAngle);
    lastAngle = a;
    rotation += d;
    draw();
    const steps = turns.add(d);
    if (steps && S.connected) tuneSteps(steps);
  });
  const end = (ev: PointerEvent): void => {
    if (ev.pointerId !== dragging) return;
    dragging = null;
    turns.reset();
    knob.classList.remove('turning');
  };
  knob.addEventListener('pointerup', end);
  knob.addEventListener('pointercancel', end);

  knob.addEventListener(
    'wheel',
    (ev) => {
      ev.preventDefault();
      ev.stopPropagation();
      if (!S.connected || ev.deltaY === 0) return;
      const dir = ev.deltaY < 0 ? 1 : -1;
      rotation += dir * DEG_PER_STEP;
      draw();
      tuneSteps(dir);
    },
    { passive: false },
  );
}
