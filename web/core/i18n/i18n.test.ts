import { afterEach, describe, expect, it, vi } from 'vitest';
import { catalogue } from './catalogue';
import type { TextKey } from './group';
import { chooseLanguage, getLang, localeTag, onLangChange, setLang, t } from './index';

describe('language choice at start', () => {
  it.each([
    ['stored English wins over system Spanish', 'en', ['es-MX'], 'es', 'en'],
    ['stored "fr" is ignored and the system decides', 'fr', ['en-GB'], 'en-GB', 'en'],
    ['Brazilian Portuguese then British English gives English', null, ['pt-BR', 'en-GB'], 'pt-BR', 'en'],
    ['French alone gives Spanish', null, ['fr-FR'], 'fr-FR', 'es'],
    ['the primary language is consulted after the list', null, ['de-DE'], 'EN-us', 'en'],
    ['Spanish first', null, ['es-ES', 'en-US'], 'es-ES', 'es'],
    ['nothing known gives Spanish', null, [], '', 'es'],
  ])('%s', (_name, stored, languages, language, expected) => {
    expect(chooseLanguage(stored, { languages, language })).toBe(expected);
  });

  it('falls back to Spanish when the system languages cannot be read', () => {
    const nav = {
      get languages(): string[] {
        throw new Error('denied');
      },
    };
    expect(chooseLanguage(null, nav)).toBe('es');
  });
});

describe('translate', () => {
  // A key that no group defines: registered by hand for these cases.
  const STAGE = 'comu.card.etapa' as TextKey;

  afterEach(() => setLang('es'));

  it('fills placeholders in the current language', () => {
    // A key that carries {n}, registered only for this test.
    catalogue.es['comu.card.etapa'] = 'Etapa {n}';
    catalogue.en['comu.card.etapa'] = 'Stage {n}';
    try {
      setLang('es');
      expect(t(STAGE, { n: 3 })).toBe('Etapa 3');
      expect(t(STAGE)).toBe('Etapa {n}');
      expect(t(STAGE, { n: 0 })).toBe('Etapa 0');
      expect(t(STAGE, { n: null })).toBe('Etapa {n}');
      expect(t(STAGE, {})).toBe('Etapa {n}');
      setLang('en');
      expect(t(STAGE, { n: 3 })).toBe('Stage 3');
    } finally {
      delete catalogue.es['comu.card.etapa'];
      delete catalogue.en['comu.card.etapa'];
    }
  });

  it('falls back to Spanish, then to the key', () => {
    catalogue.es['zz.soloEs'] = 'Solo español';
    try {
      setLang('en');
      expect(t('zz.soloEs' as TextKey)).toBe('Solo español');
      expect(t('zz.noExiste' as TextKey)).toBe('zz.noExiste');
    } finally {
      delete catalogue.es['zz.soloEs'];
    }
  });

  it('changes language, stores it, tags the document and tells listeners', () => {
    setLang('es');
    const heard = vi.fn();
    const off = onLangChange(heard);
    setLang('en');
    setLang('en'); // same language: nothing
    setLang('fr' as never); // unknown: nothing
    expect(heard).toHaveBeenCalledTimes(1);
    expect(getLang()).toBe('en');
    expect(localeTag()).toBe('en-US');
    expect(localStorage.getItem('hcy-lang')).toBe('en');
    expect(document.documentElement.lang).toBe('en');
    expect(t('common.cerrar')).toBe('Close');
    off();
    setLang('es');
    expect(heard).toHaveBeenCalledTimes(1);
    expect(localeTag()).toBe('es-MX');
  });

  it('still changes language when storage refuses', () => {
    vi.stubGlobal('localStorage', {
      setItem() {
        throw new Error('full');
      },
    });
    try {
      setLang('en');
      expect(getLang()).toBe('en');
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
