// The terms gate's medical notice: it loads with its texts when first opened and closes again.
import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setLang, type Lang } from '../../core/i18n';
import { TermsGate } from './TermsGate';

beforeEach(() => localStorage.removeItem('hcy_terms_accepted'));
afterEach(() => {
  cleanup();
  setLang('es');
});

describe('terms gate', () => {
  it.each<Lang>(['es', 'en'])(
    'in %s, opens the medical notice with its texts and closes it with Escape',
    async (lang) => {
      setLang(lang);
      render(<TermsGate />);
      fireEvent.click(screen.getByRole('button', { name: 'Aviso médico y fuentes' }));
      const notice = await screen.findByRole('dialog', { name: 'Aviso médico y fuentes' });
      expect(notice.textContent).toContain('No es un dispositivo médico');
      expect(notice.textContent).toContain('OMS — Salud mental');
      fireEvent.keyDown(window, { key: 'Escape' });
      expect(screen.queryByRole('dialog', { name: 'Aviso médico y fuentes' })).toBeNull();
      expect(screen.getByRole('dialog', { name: 'Talmeris' })).toBeTruthy();
    },
  );
});
