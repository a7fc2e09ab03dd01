// Who shares a note: its creator, its members and (for the owner) the invitations still
// waiting. The owner invites through the crew-member picker, removes members and cancels
// invitations; anyone else may leave. Every change reloads the panel and refreshes the note (the
// server rings the doorbell of the member it concerns).
import { useEffect, useRef, useState } from 'preact/hooks';
import { placeOf } from '../../core/features';
import { useT } from '../../core/i18n';
import { useLazy } from '../../core/loader';
import { Avatar, Sheet } from '../../core/ui';
import { act, defaultCaller, type Answer, type Caller } from './api';
import type { Note } from './model';
import type { JournalStore } from './store';

export const MAX_PEOPLE = 10;

interface Person {
  id: string;
  alias: string | null;
  avatar: string | null;
  is_me: boolean;
}
interface Pending {
  invite_id: string;
  alias: string | null;
  avatar: string | null;
}
export interface Sharing {
  is_owner: boolean;
  owner: Person;
  members: Person[];
  invites: Pending[];
}

const text = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);
const person = (raw: unknown): Person | null => {
  const o = raw as Record<string, unknown> | null;
  return o && typeof o.id === 'string'
    ? { id: o.id, alias: text(o.alias), avatar: text(o.avatar), is_me: o.is_me === true }
    : null;
};

export function parseSharing(a: Answer): Sharing | null {
  if (!a.ok) return null;
  const owner = person(a.owner);
  if (!owner) return null;
  const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
  return {
    is_owner: a.is_owner === true,
    owner,
    members: list(a.members).flatMap((m) => person(m) ?? []),
    invites: list(a.invites).flatMap((raw) => {
      const o = raw as Record<string, unknown> | null;
      return o && typeof o.invite_id === 'string'
        ? [
            {
              invite_id: o.invite_id,
              alias: text(o.alias),
              avatar: text(o.avatar),
            },
          ]
        : [];
    }),
  };
}

/** People counted against the cap: the owner, the members and the invitations waiting. */
export const peopleIn = (s: Sharing): number => 1 + s.members.length + s.invites.length;

export interface SharingPanelProps {
  store: JournalStore;
  note: Note;
  onClose(): void;
  onLeave(): void;
  call?: Caller;
}

export function SharingPanel({ store, note, onClose, onLeave, call = defaultCaller }: SharingPanelProps) {
  const t = useT();
  const Picker = useLazy(placeOf('crew-picker'));
  const [sharing, setSharing] = useState<Sharing | null>(null);
  const [error, setError] = useState(false);
  const [picking, setPicking] = useState(false);
  const alive = useRef(true);
  useEffect(
    () => () => {
      alive.current = false;
    },
    [],
  );

  // An answer without ok says so; not_found means the note is no longer mine: it leaves.
  const refused = (a: Answer): boolean => {
    if (a.ok) return false;
    if (a.error === 'not_found') {
      store.drop(note.id);
      onClose();
    } else setError(true);
    return true;
  };

  const reload = async (): Promise<void> => {
    const a = await act(call, 'bitacora_get_sharing', { p_nota_id: note.id });
    if (!alive.current || refused(a)) return;
    setSharing(parseSharing(a));
  };
  useEffect(() => void reload(), [note.id]);

  // The list brings the note's members anew (and a newer text through a pull).
  const changed = (): void => {
    void reload();
    void store.refresh();
  };

  // Local first: the row leaves at once and comes back with the reload when refused.
  const change = async (
    action: string,
    params: Record<string, unknown>,
    without: (s: Sharing) => Sharing,
  ): Promise<void> => {
    setError(false);
    if (sharing) setSharing(without(sharing));
    const a = await act(call, action, params);
    if (!alive.current) return;
    if (a.ok) return changed();
    // not_found here may be the row alone, gone already (a member left, an invitation was
    // answered): the reload tells whether the note itself is gone.
    if (a.error !== 'not_found') setError(true);
    void reload();
  };

  const name = (p: { alias: string | null }): string => p.alias ?? t('invitar.tripulante');
  const full = sharing ? peopleIn(sharing) >= MAX_PEOPLE : false;

  return (
    <Sheet onClose={onClose} label={t('bitacora.compartir.titulo')}>
      <div class="jr-share" data-testid="compartir-panel">
        <h2 class="jr-share__title">{t('bitacora.compartir.titulo')}</h2>
        <p class="jr-share__sub">{t('bitacora.compartir.sub')}</p>
        {sharing && (
          <ul class="jr-share__people">
            <li class="jr-share__row" data-testid="compartir-creadora">
              <Avatar name={name(sharing.owner)} picture={sharing.owner.avatar} size={34} />
              <span class="jr-share__name">
                {sharing.owner.is_me ? t('bitacora.compartir.tu') : name(sharing.owner)}
              </span>
              <span class="jr-share__role">{t('bitacora.compartir.creadora')}</span>
            </li>
            {sharing.members.map((m) => (
              <li key={m.id} class="jr-share__row" data-testid="compartir-miembro">
                <Avatar name={name(m)} picture={m.avatar} size={34} />
                <span class="jr-share__name">{m.is_me ? t('bitacora.compartir.tu') : name(m)}</span>
                {sharing.is_owner && (
                  <button
                    type="button"
                    class="jr-chip jr-chip--mini"
                    onClick={() =>
                      void change(
                        'bitacora_remove_member',
                        { p_nota_id: note.id, p_target_clerk_id: m.id },
                        (s) => ({ ...s, members: s.members.filter((x) => x.id !== m.id) }),
                      )
                    }
                  >
                    {t('bitacora.compartir.quitar')}
                  </button>
                )}
              </li>
            ))}
            {sharing.invites.map((i) => (
              <li key={i.invite_id} class="jr-share__row is-pending" data-testid="compartir-invitacion">
                <Avatar name={name(i)} picture={i.avatar} size={34} />
                <span class="jr-share__name">
                  {name(i)}
                  <span class="jr-share__role">{t('bitacora.compartir.pendiente')}</span>
                </span>
                <button
                  type="button"
                  class="jr-chip jr-chip--mini"
                  onClick={() =>
                    void change('bitacora_cancel_invite', { p_invite_id: i.invite_id }, (s) => ({
                      ...s,
                      invites: s.invites.filter((x) => x.invite_id !== i.invite_id),
                    }))
                  }
                >
                  {t('bitacora.compartir.cancelar')}
                </button>
              </li>
            ))}
          </ul>
        )}
        {error && (
          <p class="jr-share__error" role="alert">
            {t('bitacora.error')}
          </p>
        )}
        {sharing && (
          <div class="jr-share__actions">
            {sharing.is_owner ? (
              <button
                type="button"
                class="hcy-btn hcy-btn--primary"
                disabled={full || !Picker}
                onClick={() => setPicking(true)}
                data-testid="compartir-invitar"
              >
                {full ? t('invitar.res.lleno') : t('bitacora.compartir.invitar')}
              </button>
            ) : (
              <>
                <p class="jr-share__only">{t('bitacora.compartir.soloCreador')}</p>
                <button
                  type="button"
                  class="hcy-btn hcy-btn--danger"
                  onClick={onLeave}
                  data-testid="compartir-salir"
                >
                  {t('bitacora.compartir.salir')}
                </button>
              </>
            )}
          </div>
        )}
      </div>
      {picking && Picker && sharing && (
        <Picker
          multiple
          present={[sharing.owner.id, ...sharing.members.map((m) => m.id)]}
          onClose={() => setPicking(false)}
          invite={async (targets) => {
            const outcomes: Answer[] = [];
            for (const target of targets) {
              const a = await act(call, 'bitacora_invite', {
                p_nota_id: note.id,
                ...(target.id ? { p_target_clerk_id: target.id } : { p_email: target.email }),
              });
              outcomes.push(a);
            }
            if (alive.current) changed();
            return outcomes.map((a) => ({ ...a, alias: 'alias' in a ? text(a.alias) : null }));
          }}
        />
      )}
    </Sheet>
  );
}
