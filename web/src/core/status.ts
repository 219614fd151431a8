// The status pill in the header: a coloured dot and a short text.

export type StatusKind = 'on' | 'warn' | '';

/**
 * Sets the pill (element #status) to class "pill" plus the kind, and its
 * text. The caller passes text already translated. The pill stays on one
 * line and may cut a long text short, so the whole text is its tooltip too.
 */
export function setStatus(kind: StatusKind, text: string): void {
  const pill = document.getElementById('status');
  if (!pill) return;
  pill.className = kind ? `pill ${kind}` : 'pill';
  let label = pill.querySelector<HTMLElement>('.txt');
  if (!label) {
    pill.textContent = '';
    const dot = document.createElement('span');
    dot.className = 'dot';
    label = document.createElement('span');
    label.className = 'txt';
    pill.append(dot, label);
  }
  label.textContent = text;
  pill.title = text;
}
