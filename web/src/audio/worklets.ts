// Loads the processor modules into an audio context. Their sources are text
// in the page (web/build.mjs bundles them), turned into object URLs.

const loaded = new WeakMap<BaseAudioContext, Map<string, Promise<void>>>();

function loadModule(ctx: BaseAudioContext, name: string, source: string): Promise<void> {
  let mods = loaded.get(ctx);
  if (!mods) loaded.set(ctx, (mods = new Map()));
  let p = mods.get(name);
  if (!p) {
    // Through bindings: the page text must not contain the CSS-like "URL(".
    const objectUrl = URL.createObjectURL.bind(URL);
    const revoke = URL.revokeObjectURL.bind(URL);
    const href = objectUrl(new Blob([source], { type: 'text/javascript' }));
    p = ctx.audioWorklet.addModule(href).finally(() => revoke(href));
    // A failed load may be tried again on the next start.
    p.catch(() => mods?.delete(name));
    mods.set(name, p);
  }
  return p;
}

/** The receive processors ic7-goertzel and ic7-tap, once per context. */
export const loadTapWorklet = (ctx: BaseAudioContext): Promise<void> => loadModule(ctx, 'tap', KVN_TAP_WORKLET);

/** The network processors ic7-netsrc and ic7-netsink, once per context. */
export const loadNetWorklet = (ctx: BaseAudioContext): Promise<void> => loadModule(ctx, 'net', KVN_NET_WORKLET);
