// Shown instead of an error line when the member's own voice time is used up.
import { useT } from '../../core/i18n';
import type { LimitKind } from './failures';

export function VoiceLimitCard({ kind }: { kind: LimitKind }) {
  const t = useT();
  return (
    <div class="hcy-voz-tope" role="status" data-tope={kind}>
      <div class="hcy-voz-tope__mark" aria-hidden="true">
        ◌
      </div>
      <div>
        <p class="hcy-voz-tope__title">
          {t(kind === 'dia' ? 'espejo.voz.topeDiaTitulo' : 'espejo.voz.topeMesTitulo')}
        </p>
        <p class="hcy-voz-tope__sub">
          {t(kind === 'dia' ? 'espejo.voz.topeDiaSub' : 'espejo.voz.topeMesSub')}
        </p>
      </div>
    </div>
  );
}
