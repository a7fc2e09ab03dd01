// The narrow layout's options, opened from the orb in its header: image mode, presence, voice
// reply (automatic listening), follow, the voice card, the information card and deleting the
// open conversation. Choosing an action closes the menu; the switches keep it open.
import { useT, type TextKey } from '../../core/i18n';
import { useEscape } from '../../core/ui/escape';

export interface MenuSwitch {
  label: TextKey;
  on: boolean;
  toggle: () => void;
}

export function OptionsMenu(p: {
  switches: MenuSwitch[];
  onVoiceCard: () => void;
  onInfo: () => void;
  onDelete: (() => void) | null;
  onClose: () => void;
}) {
  const t = useT();
  useEscape(p.onClose);
  const act = (run: () => void) => () => {
    p.onClose();
    run();
  };
  return (
    <div class="ec-menu-scrim" onClick={p.onClose}>
      <div
        class="ec-menu"
        role="menu"
        aria-label={t('espejo.menu.abrirAria')}
        data-testid="espejo-menu"
        onClick={(e) => e.stopPropagation()}
      >
        {p.switches.map((s) => (
          <button
            key={s.label}
            type="button"
            role="menuitemcheckbox"
            aria-checked={s.on}
            class={`ec-menu__item${s.on ? ' is-on' : ''}`}
            onClick={s.toggle}
          >
            <span>{t(s.label)}</span>
            <span class="ec-menu__switch" aria-hidden="true" />
          </button>
        ))}
        <button type="button" role="menuitem" class="ec-menu__item" onClick={act(p.onVoiceCard)}>
          {t('espejo.voz.tarjetaTitulo')}
        </button>
        <button type="button" role="menuitem" class="ec-menu__item" onClick={act(p.onInfo)}>
          {t('espejo.info.abrir')}
        </button>
        {p.onDelete && (
          <button type="button" role="menuitem" class="ec-menu__item is-danger" onClick={act(p.onDelete)}>
            {t('espejo.menu.eliminar')}
          </button>
        )}
      </div>
    </div>
  );
}
