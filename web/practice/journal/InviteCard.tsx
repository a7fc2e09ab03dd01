// An invitation to another member's note, on top of the list: who invites to what, and the
// answer, which takes the card away at once.
import { useT } from '../../core/i18n';
import { Avatar } from '../../core/ui';
import type { Invite } from './model';

export function InviteCard({ invite, onAnswer }: { invite: Invite; onAnswer(accept: boolean): void }) {
  const t = useT();
  const alias = invite.inviter_alias ?? t('bitacora.alguien');
  return (
    <li class="jr-invite" data-testid="nota-invitacion">
      <div class="jr-invite__head">
        <Avatar name={alias} picture={invite.inviter_avatar} size={30} />
        <span class="jr-invite__kicker">{t('bitacora.inv.titulo')}</span>
      </div>
      <p class="jr-invite__body">
        {invite.title.trim()
          ? t('bitacora.inv.cuerpo', { alias, titulo: invite.title.trim() })
          : t('bitacora.inv.cuerpoSinTitulo', { alias })}
      </p>
      <div class="jr-invite__actions">
        <button type="button" class="hcy-btn" onClick={() => onAnswer(false)}>
          {t('bitacora.inv.rechazar')}
        </button>
        <button type="button" class="hcy-btn hcy-btn--primary" onClick={() => onAnswer(true)}>
          {t('bitacora.inv.aceptar')}
        </button>
      </div>
    </li>
  );
}
