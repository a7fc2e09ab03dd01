// The crew-member picker: the member's contacts at once, the community searched by name as
// they type, or an e-mail address; one choice, or several confirmed with "Invitar (n)". The
// caller sends the invitations and the picker shows a line for each answer.
import './picker.css';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { gateway } from '../../core/gateway';
import { useT } from '../../core/i18n';
import { Avatar, Sheet } from '../../core/ui';
import {
  CLOSE_AFTER_MS,
  filterContacts,
  fold,
  isEmail,
  parseCrew,
  resultLine,
  SEARCH_DELAY_MS,
  searches,
  type CrewMember,
} from './crew';
import type { CrewPickerProps, CrewTarget } from './types';

const keyOf = (t: CrewTarget): string => t.id ?? `mail:${fold(t.email ?? '')}`;

export function CrewPicker({ multiple, present, invite, onClose }: CrewPickerProps) {
  const t = useT();
  const [contacts, setContacts] = useState<CrewMember[]>([]);
  const [query, setQuery] = useState('');
  const [found, setFound] = useState<CrewMember[]>([]);
  const [chosen, setChosen] = useState<CrewTarget[]>([]);
  const [busy, setBusy] = useState(false);
  const [lines, setLines] = useState<{ text: string; ok: boolean }[] | null>(null);
  const alive = useRef(true);
  useEffect(
    () => () => {
      alive.current = false;
    },
    [],
  );

  useEffect(() => {
    void gateway.action('hcy_get_my_contacts').then((r) => alive.current && setContacts(parseCrew(r)));
  }, []);

  useEffect(() => {
    setFound([]);
    if (!searches(query)) return;
    const timer = setTimeout(() => {
      void gateway
        .action('hcy_search_tripulantes', { p_query: query.trim() })
        .then((r) => alive.current && setFound(parseCrew(r)));
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [query]);

  const shown = useMemo(() => filterContacts(contacts, query), [contacts, query]);
  const known = new Set(contacts.map((c) => c.id));
  const community = found.filter((f) => !known.has(f.id));
  const email = isEmail(query) ? query.trim() : null;
  const isPresent = (id: string | undefined): boolean => !!id && present.includes(id);
  const name = (alias: string | null): string => alias ?? t('invitar.tripulante');

  const send = async (targets: CrewTarget[]): Promise<void> => {
    if (targets.length === 0 || busy) return;
    setBusy(true);
    const outcomes = await invite(targets);
    if (!alive.current) return;
    setBusy(false);
    const out = targets.map((target, i) => {
      const line = resultLine(outcomes[i] ?? null, target);
      return { text: t(line.key, { alias: line.alias ?? name(target.alias) }), ok: line.ok };
    });
    setLines(out);
    setChosen([]);
    if (out.every((l) => l.ok)) setTimeout(() => alive.current && onClose(), CLOSE_AFTER_MS);
  };

  const choose = (target: CrewTarget): void => {
    if (!multiple) return void send([target]);
    const k = keyOf(target);
    setChosen((c) => (c.some((x) => keyOf(x) === k) ? c.filter((x) => keyOf(x) !== k) : [...c, target]));
  };
  const isChosen = (target: CrewTarget): boolean => chosen.some((x) => keyOf(x) === keyOf(target));

  const row = (m: CrewMember) => {
    const here = isPresent(m.id);
    const target = { id: m.id, alias: m.alias };
    return (
      <li key={m.id}>
        <button
          type="button"
          class={`cp-row${isChosen(target) ? ' is-on' : ''}`}
          disabled={here || busy}
          aria-pressed={multiple ? isChosen(target) : undefined}
          aria-label={t('invitar.elegirAria', { alias: name(m.alias) })}
          onClick={() => choose(target)}
          data-testid="picker-fila"
        >
          <Avatar name={name(m.alias)} picture={m.avatar} size={32} />
          <span class="cp-row__name">{name(m.alias)}</span>
          {here ? (
            <span class="cp-row__note">{t('invitar.yaEsta')}</span>
          ) : (
            multiple && <span class="cp-check" aria-hidden="true" />
          )}
        </button>
      </li>
    );
  };

  const nothing = shown.length === 0 && community.length === 0 && !email;
  return (
    <Sheet onClose={onClose} label={t('invitar.titulo')}>
      <div class="cp" data-testid="crew-picker">
        <h2 class="cp-title">{t('invitar.titulo')}</h2>
        <input
          class="cp-search"
          type="search"
          value={query}
          placeholder={t('invitar.buscarPh')}
          aria-label={t('invitar.buscarPh')}
          data-testid="picker-buscar"
          ref={(el) => el?.focus()}
          onInput={(e) => setQuery(e.currentTarget.value)}
        />
        <div class="cp-list">
          {email && (
            <button
              type="button"
              class={`cp-row cp-row--mail${isChosen({ email, alias: null }) ? ' is-on' : ''}`}
              disabled={busy}
              onClick={() => choose({ email, alias: null })}
              data-testid="picker-correo"
            >
              <span class="cp-row__at" aria-hidden="true">
                @
              </span>
              <span class="cp-row__text">
                <span class="cp-row__name">{t('invitar.correo', { email })}</span>
                <span class="cp-row__note">{t('invitar.correoNota')}</span>
              </span>
              {multiple && <span class="cp-check" aria-hidden="true" />}
            </button>
          )}
          {shown.length > 0 && (
            <section>
              <h3 class="cp-section">{t('invitar.contactos')}</h3>
              <ul class="cp-rows">{shown.map(row)}</ul>
            </section>
          )}
          {community.length > 0 && (
            <section>
              <h3 class="cp-section">{t('invitar.comunidad')}</h3>
              <ul class="cp-rows">{community.map(row)}</ul>
            </section>
          )}
          {nothing && (
            <p class="cp-empty">{t(query.trim().length >= 2 ? 'invitar.nadie' : 'invitar.escribe')}</p>
          )}
        </div>
        {lines && (
          <ul class="cp-lines" data-testid="picker-resultados" aria-live="polite">
            {lines.map((l, i) => (
              <li key={i} class={l.ok ? 'is-ok' : 'is-bad'}>
                {l.text}
              </li>
            ))}
          </ul>
        )}
        <div class="cp-actions">
          <button type="button" class="hcy-btn" onClick={onClose}>
            {t(lines ? 'invitar.listo' : 'common.cancelar')}
          </button>
          {multiple && (
            <button
              type="button"
              class="hcy-btn hcy-btn--primary"
              disabled={chosen.length === 0 || busy}
              onClick={() => void send(chosen)}
              data-testid="picker-invitar"
            >
              {t('invitar.confirmar', { n: chosen.length })}
            </button>
          )}
        </div>
      </div>
    </Sheet>
  );
}

export default CrewPicker;
