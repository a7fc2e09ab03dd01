// The usage view: each window's count against its quota, the bar turning amber from 85 %, and
// when the oldest use is released.
import { useEffect } from 'preact/hooks';
import { localeTag, useT, type TextKey } from '../../core/i18n';
import { useEscape } from '../../core/ui/escape';
import type { MirrorSession } from './session';
import { QUOTA, voiceTime, warns, type Usage } from './usage';

interface Row {
  label: TextKey;
  used: number;
  quota: number;
  shown: string;
  frees: string | null | undefined;
  window: TextKey;
  monthly?: boolean;
  note?: TextKey;
}

function rows(u: Usage): Row[] {
  const admin = u.carril === 'admin';
  const dayVoice = admin ? QUOTA.vozDiaAdmin : QUOTA.vozDia;
  const out: Row[] = [
    {
      label: 'espejo.uso.reflejos',
      used: u.reflejos_dia ?? 0,
      quota: QUOTA.reflejos,
      shown: `${u.reflejos_dia ?? 0} / ${QUOTA.reflejos}`,
      frees: u.libera_reflejos,
      window: 'espejo.uso.llevasHoy',
      note: 'espejo.uso.pesoProfundo',
    },
    {
      label: 'espejo.uso.imagenes',
      used: u.imagenes_dia ?? 0,
      quota: QUOTA.imagenes,
      shown: `${u.imagenes_dia ?? 0} / ${QUOTA.imagenes}`,
      frees: u.libera_imagenes,
      window: 'espejo.uso.llevasHoy',
    },
    {
      label: 'espejo.uso.vozHoy',
      used: u.voz_dia_unidades ?? 0,
      quota: dayVoice,
      shown: `${voiceTime(u.voz_dia_unidades ?? 0)} / ${voiceTime(dayVoice)}`,
      frees: u.libera_voz_dia,
      window: 'espejo.uso.llevasHoy',
    },
  ];
  if (!admin)
    out.push({
      label: 'espejo.uso.vozMes',
      used: u.voz_mes_unidades ?? 0,
      quota: QUOTA.vozMes,
      shown: `${voiceTime(u.voz_mes_unidades ?? 0)} / ${voiceTime(QUOTA.vozMes)}`,
      frees: u.libera_voz_mes,
      window: 'espejo.uso.llevasMes',
      monthly: true,
    });
  return out;
}

export function UsageView({ session, onClose }: { session: MirrorSession; onClose: () => void }) {
  const t = useT();
  useEffect(() => void session.loadUsage(), [session]);
  useEscape(onClose);
  const u = session.usage.value;
  const freesText = (r: Row): string | null => {
    if (!r.used || !r.frees) return null;
    const at = new Date(r.frees);
    if (Number.isNaN(at.getTime())) return null;
    if (r.monthly)
      return t('espejo.uso.liberaEl', {
        d: at.toLocaleDateString(localeTag(), { day: 'numeric', month: 'long' }),
      });
    return t('espejo.uso.liberaA', {
      h: at.toLocaleTimeString(localeTag(), { hour: '2-digit', minute: '2-digit' }),
    });
  };
  return (
    <div class="ec-card-wrap">
      <div class="ec-scrim" onClick={onClose} />
      <section class="ec-card" role="dialog" aria-label={t('espejo.uso.titulo')} data-testid="espejo-uso">
        <h2>{t('espejo.uso.titulo')}</h2>
        <p class="ec-muted">{t('espejo.uso.sub')}</p>
        {u === null && <p class="ec-muted">{t('espejo.uso.cargando')}</p>}
        {u === 'error' && <p class="ec-muted">{t('espejo.uso.error')}</p>}
        {u &&
          u !== 'error' &&
          rows(u).map((r) => (
            <div key={r.label} class="ec-usage">
              <div class="ec-usage__head">
                <strong>{t(r.label)}</strong>
                <span>{r.shown}</span>
              </div>
              <div class="ec-usage__bar">
                <span
                  class={warns(r.used, r.quota) ? 'is-warn' : ''}
                  style={{ width: `${Math.min(100, (r.used / r.quota) * 100)}%` }}
                />
              </div>
              <p class="ec-muted">
                {t(r.window)}
                {freesText(r) ? ` · ${freesText(r)}` : ''}
              </p>
              {r.note && <p class="ec-muted">{t(r.note)}</p>}
            </div>
          ))}
        <p class="ec-usage__note">{t('espejo.uso.nota')}</p>
        <button type="button" class="ec-btn" onClick={onClose}>
          {t('espejo.uso.cerrar')}
        </button>
      </section>
    </div>
  );
}
