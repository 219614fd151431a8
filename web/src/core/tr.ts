// Interface text. Every visible string goes through tr(). The source strings
// are Italian, so the Italian table is empty (identity); another language is a
// table from the Italian text to its translation, added with addLanguage().

export type Table = Readonly<Record<string, string>>;

export const DEFAULT_LANG = 'it';

const tables = new Map<string, Table>([[DEFAULT_LANG, {}]]);
let current = DEFAULT_LANG;

/** The text in the current language; unknown texts come back unchanged. */
export function tr(text: string): string {
  const t = tables.get(current);
  return (t && Object.prototype.hasOwnProperty.call(t, text) ? t[text] : undefined) ?? text;
}

export function getLang(): string {
  return current;
}

export function languages(): string[] {
  return [...tables.keys()];
}

/** Adds (or replaces) the table of a language. */
export function addLanguage(lang: string, table: Table): void {
  tables.set(lang, table);
}

/**
 * Switches the language and tells the page with a "kvn-lang" window event
 * (detail: {lang}); the parts of the page redraw their own texts on it.
 * Returns false, changing nothing, for a language without a table.
 */
export function setLang(lang: string): boolean {
  if (!tables.has(lang)) return false;
  if (lang === current) return true;
  current = lang;
  window.dispatchEvent(new CustomEvent('kvn-lang', { detail: { lang } }));
  return true;
}

/**
 * Sets the text of every element carrying data-tr="<Italian text>", the
 * tooltip of those with data-tr-title and the placeholder of those with
 * data-tr-placeholder.
 */
export function applyTr(root: ParentNode): void {
  root.querySelectorAll<HTMLElement>('[data-tr]').forEach((el) => {
    el.textContent = tr(el.dataset.tr ?? '');
  });
  root.querySelectorAll<HTMLElement>('[data-tr-title]').forEach((el) => {
    el.title = tr(el.dataset.trTitle ?? '');
  });
  root.querySelectorAll<HTMLInputElement>('[data-tr-placeholder]').forEach((el) => {
    el.placeholder = tr(el.dataset.trPlaceholder ?? '');
  });
}
