// Every angle of the vision with its answer, or "not anchored": tapping one opens it for
// editing; the form below adds an own angle.
import { useT } from '../../core/i18n';
import { Sheet } from '../../core/ui';
import { CustomAngleForm } from './CustomAngleForm';
import { angleLabel, angleQuestion, angleStyle } from './display';
import { answerOf, customAnswers, PILLAR_ANGLES } from './model';
import type { RealityStore } from './store';

export interface AnglesSheetProps {
  store: RealityStore;
  onOpen: (angleKey: string) => void;
  onClose: () => void;
}

export function AnglesSheet({ store, onOpen, onClose }: AnglesSheetProps) {
  const t = useT();
  const vision = store.vision.value;
  const keys = [...PILLAR_ANGLES, ...customAnswers(vision).map((a) => a.angle_key)];
  return (
    <Sheet onClose={onClose} label={t('realidad.angulos.titulo')}>
      <div class="rl-angles" data-testid="rl-angulos">
        <h2 class="rl-angles__title">{t('realidad.angulos.titulo')}</h2>
        <p class="rl-angles__sub">{t('realidad.angulos.sub')}</p>
        <ul class="rl-angles__list">
          {keys.map((key) => {
            const answer = answerOf(vision, key);
            return (
              <li key={key}>
                <button
                  type="button"
                  class="rl-angle"
                  style={angleStyle(key)}
                  onClick={() => onOpen(key)}
                  data-testid="rl-angulo"
                >
                  <span class="rl-angle__dot" aria-hidden="true" />
                  <span class="rl-angle__text">
                    <span class="rl-angle__label">
                      {angleLabel(t, key)}
                      {!key.startsWith('custom_') ? '' : ` · ${angleQuestion(t, key, answer)}`}
                    </span>
                    <span class={`rl-angle__body${answer ? '' : ' is-empty'}`}>
                      {answer?.body ?? t('realidad.angulos.sinAnclar')}
                    </span>
                  </span>
                </button>
              </li>
            );
          })}
        </ul>
        <h3 class="rl-angles__add">{t('realidad.angulos.agregar')}</h3>
        <CustomAngleForm store={store} addLabel="realidad.custom.agregar" />
      </div>
    </Sheet>
  );
}
