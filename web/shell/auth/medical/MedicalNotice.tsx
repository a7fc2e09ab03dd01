// Medical notice and sources: a dialog closed by Escape, its close button or a click outside.
import { CloseCross } from '../CloseCross';
import type { TextKey } from '../../../core/i18n';
import '../auth.css';
import { useEffect, useRef } from 'preact/hooks';
import { MEDICAL_SOURCES } from '../../../core/config';
import { useT } from '../../../core/i18n';
import { useEscape } from '../../../core/ui/escape';

export const MEDICAL_NOTICE_LEVEL = 1300;

type SourceId = keyof typeof MEDICAL_SOURCES;

const GROUPS: Array<{ title: TextKey; sources: SourceId[] }> = [
  { title: 'auth.aviso.grupo.alimentacion', sources: ['openFoodFacts', 'omsAlimentacion', 'fdaFood'] },
  { title: 'auth.aviso.grupo.movimiento', sources: ['omsActividad', 'omsSueno', 'nih'] },
  { title: 'auth.aviso.grupo.mental', sources: ['omsSaludMental', 'nimh'] },
  { title: 'auth.aviso.grupo.general', sources: ['medlineplus', 'oms'] },
];

export function MedicalNotice({ onClose }: { onClose(): void }) {
  const t = useT();
  const closeRef = useRef<HTMLButtonElement>(null);

  useEscape(onClose);
  useEffect(() => {
    closeRef.current?.focus();
  }, []);

  return (
    <div
      class="hcy-medical"
      style={{ zIndex: MEDICAL_NOTICE_LEVEL }}
      onClick={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        class="hcy-medical-card"
        role="dialog"
        aria-modal="true"
        aria-labelledby="hcy-medical-title"
        data-opener-scope="sources"
      >
        <button
          ref={closeRef}
          type="button"
          class="hcy-auth-close"
          aria-label={t('auth.aviso.cerrarAria')}
          onClick={onClose}
        >
          <CloseCross />
        </button>
        <h3 id="hcy-medical-title" class="hcy-medical-title">
          {t('auth.aviso.titulo')}
        </h3>
        <p>{t('auth.aviso.herramienta')}</p>
        <p class="hcy-medical-strong">{t('auth.aviso.noDispositivo')}</p>
        <p>{t('auth.aviso.noDiagnostica')}</p>
        <p class="hcy-medical-sources">{t('auth.aviso.fuentes')}</p>
        {GROUPS.map((group) => (
          <section key={group.title}>
            <h4>{t(group.title)}</h4>
            <ul>
              {group.sources.map((id) => (
                <li key={id}>
                  <a href={MEDICAL_SOURCES[id]} target="_blank" rel="noopener noreferrer">
                    {t(`auth.aviso.fuente.${id}`)}
                  </a>
                </li>
              ))}
            </ul>
          </section>
        ))}
      </div>
    </div>
  );
}
