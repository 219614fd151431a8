// Why the browser refused the capture, in words the user can act on.

export interface MicEnv {
  /** The document's permissions policy forbids the microphone. */
  policyBlocks: boolean;
  /** State of the microphone permission, when the browser tells it. */
  permission: string | null;
}

export interface ErrorLike {
  name?: string;
  message?: string;
}

export function diagnoseMic(e: ErrorLike, env: MicEnv): string {
  const name = e.name ?? '';
  const msg = e.message ?? '';
  const lower = msg.toLowerCase();
  if (env.policyBlocks)
    return 'Il server blocca il microfono con un header Permissions-Policy (o Feature-Policy). In cPanel controlla il file .htaccess della cartella principale e di /ic7300/: togli «microphone=()» o sostituiscilo con «microphone=(self)».';
  if (name === 'NotAllowedError') {
    if (lower.includes('system'))
      return 'Windows blocca il microfono: Impostazioni di Windows › Privacy e sicurezza › Microfono › attiva «Accesso al microfono» e «Consenti alle app desktop di accedere al microfono». Poi riavvia Chrome.';
    if (env.permission === 'denied')
      return "Chrome ha il microfono bloccato per questo sito: clicca l'icona a sinistra dell'indirizzo › Impostazioni sito › Microfono › Consenti, poi ricarica la pagina. In alternativa apri chrome://settings/content/microphone e togli questo sito da «Non consentito».";
    if (lower.includes('dismiss'))
      return "Chrome ha bloccato temporaneamente la richiesta perché il popup è stato chiuso più volte. Clicca l'icona a sinistra dell'indirizzo › Microfono › Consenti (oppure «Reimposta autorizzazioni»), ricarica e premi di nuovo «Avvia audio RX».";
    return "Permesso microfono non concesso. Premi «Avvia audio RX» e nel popup del browser scegli «Consenti». Se il popup non compare: icona a sinistra dell'indirizzo › Microfono › Consenti, poi ricarica.";
  }
  if (name === 'NotReadableError')
    return 'La scheda audio è occupata o in errore: chiudi gli altri programmi che la usano in modo esclusivo (Pannello audio di Windows › Registrazione › Proprietà › Avanzate › togli «Consenti alle applicazioni il controllo esclusivo»), poi riprova.';
  if (name === 'NotFoundError' || name === 'OverconstrainedError')
    return 'La scheda audio scelta non è collegata: scegli un altro ingresso nel menu sopra il waterfall.';
  if (name === 'SecurityError') return 'Il browser consente il microfono solo in HTTPS: apri la pagina con https://';
  return `Accesso audio non riuscito: ${name} ${msg}`;
}

interface PolicyDoc {
  permissionsPolicy?: { allowsFeature(f: string): boolean };
  featurePolicy?: { allowsFeature(f: string): boolean };
}

/** What the browser says about the microphone, for diagnoseMic. */
export async function micEnv(): Promise<MicEnv> {
  const doc = document as unknown as PolicyDoc;
  const policy = doc.permissionsPolicy ?? doc.featurePolicy;
  let policyBlocks = false;
  try {
    policyBlocks = policy ? !policy.allowsFeature('microphone') : false;
  } catch {
    policyBlocks = false;
  }
  let permission: string | null = null;
  try {
    permission = (await navigator.permissions?.query({ name: 'microphone' as PermissionName }))?.state ?? null;
  } catch {
    permission = null;
  }
  return { policyBlocks, permission };
}
