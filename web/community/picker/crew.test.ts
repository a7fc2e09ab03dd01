import { describe, expect, it } from 'vitest';
import { filterContacts, isEmail, resultLine, searches } from './crew';

describe('the crew-member picker', () => {
  it.each([
    ['ana@example.com', true],
    [' bea@luz.mx ', true],
    ['ana@example.c', false],
    ['ana example@x.com', false],
    ['ana@', false],
  ])('%j is an e-mail address: %s', (text, yes) => {
    expect(isEmail(text)).toBe(yes);
  });

  it('filters contacts by name without case or accents, and searches the community from 2 letters', () => {
    const contacts = [
      { id: '1', alias: 'Íñigo Luz', avatar: null },
      { id: '2', alias: 'Bea', avatar: null },
      { id: '3', alias: null, avatar: null },
    ];
    expect(filterContacts(contacts, 'inigo').map((c) => c.id)).toEqual(['1']);
    expect(filterContacts(contacts, '  ').map((c) => c.id)).toEqual(['1', '2', '3']);
    expect([searches('b'), searches('be'), searches('be@x.com')]).toEqual([false, true, false]);
  });

  it.each([
    [{ ok: true }, 'invitar.res.enviada', 'Bea'],
    [{ ok: true, already_invited: true }, 'invitar.res.yaInvitado', 'Bea'],
    [{ ok: false, error: 'no_account' }, 'invitar.res.sinCuenta', undefined],
    [{ ok: false, error: 'already_member', alias: 'Beatriz' }, 'invitar.res.yaDentro', 'Beatriz'],
    [{ ok: false, error: 'nota_full' }, 'invitar.res.lleno', undefined],
    [{ ok: false, error: 'group_full' }, 'invitar.res.lleno', undefined],
    [{ ok: false, error: 'self' }, 'invitar.res.tuCuenta', undefined],
    [{ ok: false, error: 'bad_target' }, 'invitar.res.noSePudo', undefined],
    [{ ok: false, error: 'rate_limited' }, 'invitar.res.error', undefined],
    [null, 'invitar.res.error', undefined],
  ])('the answer %j reads %s', (outcome, key, alias) => {
    const line = resultLine(outcome, { id: 'b', alias: 'Bea' });
    expect(line.key).toBe(key);
    expect(line.alias).toBe(alias);
  });
});
