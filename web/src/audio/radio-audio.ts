// Recognising the radio's own sound device by its name, and the entries of
// the input list.

import { radioDef, type RadioDef } from '../panel/radios';

type Family = Pick<RadioDef, 'hamlib' | 'yaesu'>;

const RULES = {
  hamlib: { yes: /usb audio codec|usb audio device|codec|radio|transceiver|signalink/, no: null },
  yaesu: { yes: /usb audio codec|991|710|yaesu/, no: /7300|7610|icom/ },
  icom: { yes: /7300|7610|705|icom|usb audio device|usb audio codec/, no: /991|710|yaesu|ft-?dx/ },
} as const;

/** The label looks like the sound device of the chosen radio family. */
export function isRadioAudio(label: string, def: Family = radioDef()): boolean {
  const l = label.toLowerCase();
  const r = def.hamlib ? RULES.hamlib : def.yaesu ? RULES.yaesu : RULES.icom;
  return r.yes.test(l) && !(r.no && r.no.test(l));
}

export interface InputEntry {
  id: string;
  /** The device's own name ("" when the browser hides it). */
  name: string;
  text: string;
  radio: boolean;
}

interface DeviceLike {
  kind: string;
  deviceId: string;
  label: string;
}

/** The capture inputs as the list shows them, without the pseudo-devices. */
export function inputEntries(devices: readonly DeviceLike[], def: Family, tr: (s: string) => string): InputEntry[] {
  const inputs = devices.filter((d) => d.kind === 'audioinput' && d.deviceId !== 'default' && d.deviceId !== 'communications');
  return inputs.map((d, i) => {
    const radio = d.label !== '' && isRadioAudio(d.label, def);
    const text = (d.label || `${tr('Ingresso audio')} ${i + 1}`) + (radio ? '  ← radio' : '');
    return { id: d.deviceId, name: d.label, text, radio };
  });
}
