// The information card: what the Mirror is, how to use it, and its shortcuts.
import { useState } from 'preact/hooks';
import { useT } from '../../core/i18n';
import { useEscape } from '../../core/ui/escape';

const TIPS = ['espejo.info.tip1', 'espejo.info.tip2', 'espejo.info.tip3', 'espejo.info.tip4'] as const;

export function InfoCard({ onClose }: { onClose: () => void }) {
  const t = useT();
  const [keysShown, setKeysShown] = useState(false);
  useEscape(onClose);
  return (
    <div class="ec-card-wrap">
      <div class="ec-scrim" onClick={onClose} />
      <section class="ec-card" role="dialog" aria-label={t('espejo.info.titulo')}>
        <h2>{t('espejo.info.titulo')}</h2>
        <p>{t('espejo.info.parrafo')}</p>
        <h3>{t('espejo.info.comoUsarlo')}</h3>
        <ul>
          {TIPS.map((k) => (
            <li key={k}>{t(k)}</li>
          ))}
        </ul>
        {keysShown ? (
          <dl class="ec-keys">
            <dt>⌘F</dt>
            <dd>{t('espejo.atajos.buscar')}</dd>
            <dt>V</dt>
            <dd>{t('espejo.atajos.voz')}</dd>
            <dt>S</dt>
            <dd>{t('espejo.atajos.seguir')}</dd>
            <dt>Esc</dt>
            <dd>{t('espejo.atajos.esc')}</dd>
          </dl>
        ) : (
          <button type="button" class="ec-link" onClick={() => setKeysShown(true)}>
            {t('espejo.atajos.ver')}
          </button>
        )}
        {keysShown && <p class="ec-muted">{t('espejo.atajos.nota')}</p>}
        <button type="button" class="ec-btn" onClick={onClose}>
          {t('espejo.info.entendido')}
        </button>
      </section>
    </div>
  );
}
