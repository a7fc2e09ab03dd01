import { describe, expect, it } from 'vitest';
import {
  ALL,
  cleanFolderName,
  filterNotes,
  folderColour,
  folderNames,
  parseNote,
  sortNotes,
  upsertNote,
  type Note,
} from './model';

const note = (id: string, extra: Partial<Note> = {}): Note =>
  parseNote({
    id,
    title: '',
    body: '',
    tag: '',
    version: 1,
    created_at: '2025-01-01T00:00:00Z',
    updated_at: '2025-01-01T00:00:00Z',
    ...extra,
  })!;

describe('folder colour', () => {
  it.each([
    ['', 'cyan'],
    ['a', 'gold'],
    ['ab', 'pink'],
    // Past 2^32: the hash wraps as an unsigned 32-bit integer.
    ['Revelaciones', 'violet'],
    ['Sueños lúcidos y revelaciones', 'pink'],
  ])('%j is %s', (name, colour) => {
    expect(folderColour(name)).toBe(colour);
  });
});

describe('the list', () => {
  const notes = [
    note('old', { title: 'Viejo', updated_at: '2025-01-01T00:00:00Z' }),
    note('new', {
      title: 'Nuevo',
      body: '<p>Un <strong>DÍA</strong> de luz</p>',
      tag: 'Sueños',
      updated_at: '2025-03-01T00:00:00Z',
    }),
    note('pin', { title: 'Anclado', pinned: true, updated_at: '2024-01-01T00:00:00Z' }),
    note('created', { title: 'Sin cambios', updated_at: '', created_at: '2025-02-01T00:00:00Z' }),
  ];

  it('puts pinned notes first, then the newest change (else creation)', () => {
    expect(sortNotes(notes).map((n) => n.id)).toEqual(['pin', 'new', 'created', 'old']);
  });

  it.each([
    [ALL, '', ['old', 'new', 'pin', 'created']],
    ['Sueños', '', ['new']],
    [ALL, 'día', ['new']],
    [ALL, 'ANCL', ['pin']],
    ['Sueños', 'viejo', []],
  ])('folder %j and search %j', (folder, query, ids) => {
    const plain = (n: Note) => n.body.replace(/<[^>]*>/g, '');
    expect(filterNotes(notes, folder, query, plain).map((n) => n.id)).toEqual(ids);
  });

  it('lists the stored folders and the notes’ tags once each, in the locale’s order', () => {
    expect(
      folderNames(['zeta', 'Árbol', ' '], [note('x', { tag: 'beta' }), note('y', { tag: 'zeta' })], 'es-MX'),
    ).toEqual(['Árbol', 'beta', 'zeta']);
  });

  it('an answered note replaces its local copy in place, or goes first', () => {
    const list = [note('local-1', { title: 'a' }), note('b')];
    expect(upsertNote(list, note('n1', { title: 'A' }), 'local-1').map((n) => [n.id, n.title])).toEqual([
      ['n1', 'A'],
      ['b', ''],
    ]);
    expect(upsertNote(list, note('c')).map((n) => n.id)).toEqual(['c', 'local-1', 'b']);
  });
});

it('a folder name is trimmed and cut to 40 characters', () => {
  expect(cleanFolderName('  ' + 'ñ'.repeat(60) + '  ')).toBe('ñ'.repeat(40));
  expect(cleanFolderName('   ')).toBe('');
});
