// Translate and the current language. Every visible text of the application goes through
// `t`; screens that show texts use `useT()` so they re-render when the language changes.
import { useEffect, useState } from 'preact/hooks';
import { lsGet, lsSet } from '../storage';
import { catalogue } from './catalogue';
import type { Lang, TextKey } from './group';

export type { Lang, TextGroup, TextKey } from './group';
export { defineGroup } from './group';
export { addGroup } from './catalogue';

const STORE_KEY = 'hcy-lang';

interface NavigatorLike {
  languages?: readonly string[];
  language?: string;
}

/** The stored choice, else the first English or Spanish system language, else Spanish. */
export function chooseLanguage(stored: string | null, nav: NavigatorLike | undefined): Lang {
  if (stored === 'es' || stored === 'en') return stored;
  try {
    const prefs = [...(nav?.languages ?? []), nav?.language ?? ''];
    for (const raw of prefs) {
      const l = String(raw).toLowerCase();
      if (l.startsWith('en')) return 'en';
      if (l.startsWith('es')) return 'es';
    }
  } catch {
    /* unreadable system languages: Spanish */
  }
  return 'es';
}

function initialLanguage(): Lang {
  try {
    return chooseLanguage(lsGet(STORE_KEY), typeof navigator === 'undefined' ? undefined : navigator);
  } catch {
    return 'es';
  }
}

let current: Lang = initialLanguage();
const listeners = new Set<(lang: Lang) => void>();

export function getLang(): Lang {
  return current;
}

export function localeTag(): 'es-MX' | 'en-US' {
  return current === 'en' ? 'en-US' : 'es-MX';
}

function syncDocumentLang(): void {
  try {
    if (document.documentElement.lang !== current) document.documentElement.lang = current;
  } catch {
    /* no document (tests, workers) */
  }
}

export function setLang(lang: Lang): void {
  if ((lang !== 'es' && lang !== 'en') || lang === current) return;
  current = lang;
  lsSet(STORE_KEY, lang); // a store that refuses still changes the language for this session
  syncDocumentLang();
  for (const cb of [...listeners]) {
    try {
      cb(lang);
    } catch (err) {
      console.error('[HCY] i18n listener', err);
    }
  }
}

export function onLangChange(cb: (lang: Lang) => void): () => void {
  listeners.add(cb);
  return () => listeners.delete(cb);
}

const PLACEHOLDER = /\{(\w+)\}/g;

export type TValues = Record<string, string | number | boolean | null | undefined>;

/**
 * The text of `key` in the current language (then Spanish, then the key itself), with
 * every `{name}` that has a non-null value filled in.
 */
export function t(key: TextKey, values?: TValues): string {
  const text = catalogue[current][key] ?? catalogue.es[key] ?? key;
  if (!values) return text;
  return text.replace(PLACEHOLDER, (whole, name: string) => {
    const v = values[name];
    return v === null || v === undefined ? whole : String(v);
  });
}

/** `t` for components: re-renders the caller whenever the language changes. */
export function useT(): typeof t {
  const [, setVersion] = useState(0);
  useEffect(() => onLangChange(() => setVersion((n) => n + 1)), []);
  return t;
}

/** Keeps the document's language attribute equal to the current language. */
export function useDocumentLang(): void {
  useEffect(() => {
    syncDocumentLang();
    return onLangChange(syncDocumentLang);
  }, []);
}
