// The medal celebration, a layer of the application: each `hcy-check-medals` asks the server
// (one check at a time) and the first newly lit tier opens with an aurora and its stars.
import { useEffect, useRef, useState } from 'preact/hooks';
import { emit, on } from '../../core/events';
import { gateway } from '../../core/gateway';
import { getLang, useT } from '../../core/i18n';
import type { WokenProps } from '../../core/loader';
import { feedback } from '../../core/sensory';
import { ssSet } from '../../core/storage';
import { useOverlayAnnounce } from './announce';
import { pickMedal, type MedalPick } from './medals';

export const AURORA_MS = 2400;
const STAR_STEP_S = 0.08;
export const MEDALS_VIEW_KEY = 'hcy-sendero-view';

export function MedalCelebration(_: WokenProps) {
  const t = useT();
  const [pick, setPick] = useState<MedalPick | null>(null);
  const [aurora, setAurora] = useState(false);
  const checking = useRef(false);
  const askedAgain = useRef(false);
  const constellations = useRef<unknown>(null);

  useEffect(() => {
    const check = async () => {
      // One check at a time; a seal asked for while one runs gets one more check after it.
      if (checking.current) {
        askedAgain.current = true;
        return;
      }
      checking.current = true;
      try {
        const answer = await gateway.action('get_my_medals', { p_lang: getLang() });
        const found = pickMedal(answer);
        if (found) {
          constellations.current = (answer as { constelaciones?: unknown }).constelaciones;
          setPick(found);
          setAurora(true);
          window.setTimeout(() => setAurora(false), AURORA_MS);
          feedback('logro');
          emit('hcy-home-refresh');
        }
      } catch {
        /* a failed check shows nothing */
      } finally {
        checking.current = false;
      }
      if (askedAgain.current) {
        askedAgain.current = false;
        void check();
      }
    };
    void check();
    return on('hcy-check-medals', () => void check());
  }, []);

  useOverlayAnnounce(pick !== null);

  if (!pick) return null;
  const close = () => setPick(null);
  const { constellation, tier, level, total, more } = pick;
  return (
    <div
      class="rt-medal"
      role="dialog"
      aria-modal="true"
      aria-label={t('sendero.medalla.nueva')}
      onClick={close}
    >
      {aurora && <div class="rt-medal__aurora" aria-hidden="true" />}
      <div class="rt-medal__card" style={{ '--rt-accent': constellation.accent }}>
        <p class="rt-medal__kicker">{t('sendero.medalla.nueva')}</p>
        <div class="rt-medal__glyph" aria-hidden="true">
          {constellation.glyph}
        </div>
        <h2>{constellation.label}</h2>
        <p class="rt-medal__tier">{tier.label || t('sendero.medalla.nivel', { n: level })}</p>
        <p>{t('sendero.medalla.nivelDeTotal', { n: level, total })}</p>
        <div class="rt-medal__stars" aria-hidden="true">
          {Array.from({ length: total }, (_, i) => (
            <span key={i} class={i < level ? 'is-lit' : ''} style={{ animationDelay: `${i * STAR_STEP_S}s` }}>
              ★
            </span>
          ))}
        </div>
        {more > 0 && (
          <p class="rt-medal__more">
            +{more} {t(more === 1 ? 'sendero.medalla.masEncendido' : 'sendero.medalla.masEncendidos')}
          </p>
        )}
        <button
          type="button"
          class="hcy-btn hcy-btn--primary"
          onClick={(e) => {
            e.stopPropagation();
            ssSet(MEDALS_VIEW_KEY, JSON.stringify(constellations.current ?? []));
            emit('hcy-goto-tab', { tab: 'nucleo', sub: 'ritual' });
            emit('hcy-open-medallas');
            close();
          }}
        >
          {t('sendero.medalla.ir')}
        </button>
        <small>{t('sendero.medalla.tocar')}</small>
      </div>
    </div>
  );
}
