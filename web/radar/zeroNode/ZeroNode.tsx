// The Zero Node transmission, opened by its key on the Radar (ZeroNodeHost); Escape closes it.
import './zeroNode.css';
import { useT } from '../../core/i18n';
import { useEscape } from '../../core/ui/escape';

const PARTICLES = Array.from({ length: 28 }, (_, i) => ({
  x: (i * 37) % 100,
  y: (i * 61) % 100,
  d: 8 + ((i * 7) % 10),
  delay: -((i * 13) % 17),
  s: 1 + (i % 3),
}));

export function ZeroNode({ onClose }: { onClose: () => void }) {
  const t = useT();
  useEscape(onClose);
  return (
    <div class="zn" role="dialog" aria-modal="true" aria-labelledby="zn-title" data-testid="zero-node">
      <div class="zn-field" aria-hidden="true">
        {PARTICLES.map((p, i) => (
          <span
            key={i}
            class="zn-particle"
            style={{ left: `${p.x}%`, top: `${p.y}%`, width: `${p.s}px`, height: `${p.s}px`, animationDuration: `${p.d}s`, animationDelay: `${p.delay}s` }}
          />
        ))}
        <svg class="zn-hex" viewBox="0 0 200 200">
          <path d="M100 14l74.5 43v86L100 186l-74.5-43V57z" />
          <path d="M100 44l48.5 28v56L100 156l-48.5-28V72z" />
          <circle cx="100" cy="100" r="4" />
        </svg>
      </div>
      <div class="zn-text">
        <p class="zn-eyebrow">{t('radar.nodoCero.transmision')}</p>
        <h2 id="zn-title" class="zn-title">{t('radar.nodoCero.titulo')}</h2>
        <p class="zn-body">
          {t('radar.nodoCero.cuerpoPre')} <mark>{t('radar.nodoCero.nodoCero')}</mark>
          {t('radar.nodoCero.cuerpoPost')}
        </p>
        <button type="button" class="zn-close" onClick={onClose} autoFocus>
          {t('radar.nodoCero.cerrar')}
        </button>
      </div>
    </div>
  );
}
