// @vitest-environment jsdom
// Saves send sanitised bodies (DOMPurify needs a complete DOM).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fetchWithAttempts, LOAD_WAITS_MS, saveParams, type Caller } from './api';
import { parseNote, type Note } from './model';
import { cacheKey, createJournalStore, SAVE_DELAY_MS } from './store';

const wire = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  title: 'Amanecer',
  body: '<p>luz</p>',
  tag: '',
  pinned: false,
  favorite: false,
  version: 1,
  created_at: '2025-01-01T00:00:00.000Z',
  updated_at: '2025-01-01T00:00:00.000Z',
  is_owner: true,
  shared: false,
  ...extra,
});

type Script = (action: string, params: Record<string, unknown>) => unknown;

function server(script: Script) {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const call: Caller = async (action, params) => {
    calls.push([action, params]);
    return script(action, params);
  };
  const saves = () => calls.filter(([a]) => a === 'upsert_nota').map(([, p]) => p);
  return { call, calls, saves };
}

// A server holding one note that answers saves by raising its version.
function oneNote(
  answerSave: (p: Record<string, unknown>) => unknown = (p) => ({
    ok: true,
    nota: wire(String(p.p_id ?? 'n-new'), {
      title: p.p_title,
      body: p.p_body,
      tag: p.p_tag,
      version: Number(p.p_base_version ?? 0) + 1,
    }),
  }),
) {
  return server((action, p) =>
    action === 'get_my_notas' ? { notas: [wire('n1')], invites: [] } : answerSave(p),
  );
}

const stored = (): Note[] => JSON.parse(localStorage.getItem(cacheKey('u')) ?? 'null');

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe('loading', () => {
  it('shows the stored copy at once, then the server’s list', async () => {
    localStorage.setItem(cacheKey('u'), JSON.stringify([wire('cached')]));
    const s = oneNote();
    const store = createJournalStore({ memberId: 'u', call: s.call, wait: async () => {} });
    expect(store.list.value.map((n) => n.id)).toEqual(['cached']);
    expect(store.loaded.value).toBe(true);
    await store.load();
    expect(store.list.value.map((n) => n.id)).toEqual(['n1']);
    expect(stored().map((n) => n.id)).toEqual(['n1']);
  });

  it('asks with shared notes, then plainly, four times after 0, 700, 1,400 and 2,400 ms', async () => {
    const s = server(() => null);
    const waits: number[] = [];
    expect(await fetchWithAttempts(s.call, async (ms) => void waits.push(ms))).toBeNull();
    expect([0, ...waits]).toEqual([...LOAD_WAITS_MS]);
    expect(s.calls.map(([, p]) => p)).toEqual(
      Array(4)
        .fill([{ p_with_shared: true }, {}])
        .flat(),
    );
  });
});

describe('saving', () => {
  async function opened(s = oneNote()) {
    const store = createJournalStore({ memberId: 'u', call: s.call, wait: async () => {} });
    await store.load();
    store.open('n1');
    return { store, ...s };
  }

  it('saves 1,400 ms after the last change, with the base version and the sanitised body', async () => {
    const { store, saves } = await opened();
    store.edit({ title: 'Ama' });
    expect(store.status.value).toBe('guardando');
    await vi.advanceTimersByTimeAsync(1000);
    store.edit({ body: '<p onclick="x">luz <b>viva</b></p>' });
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS - 1);
    expect(saves()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(saves()).toEqual([
      {
        p_id: 'n1',
        p_title: 'Ama',
        p_body: '<p>luz <b>viva</b></p>',
        p_tag: '',
        p_pinned: false,
        p_favorite: false,
        p_base_version: 1,
      },
    ]);
    expect(store.status.value).toBe('sincronizado');
    expect(store.current.value?.version).toBe(2);
    expect(stored()[0]).toMatchObject({ id: 'n1', version: 2, title: 'Ama' });
    expect(stored()[0]!.unsynced).toBeUndefined();
  });

  it('saves at once on leaving the note', async () => {
    const { store, saves } = await opened();
    store.edit({ title: 'Ocaso' });
    await store.close();
    expect(saves().map((p) => p.p_title)).toEqual(['Ocaso']);
  });

  it('never saves a new note with no title and no text', async () => {
    const { store, saves } = await opened();
    store.open(null);
    store.edit({ body: '<div><br></div>' });
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    await store.close();
    expect(saves()).toEqual([]);
    expect(store.list.value.map((n) => n.id)).toEqual(['n1']);
  });

  it('a new note is saved without an id or base and takes the answered id', async () => {
    const { store, saves } = await opened();
    store.open(null, 'Sueños');
    store.edit({ title: 'Nueva' });
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(saves()).toEqual([
      { p_id: null, p_title: 'Nueva', p_body: '', p_tag: 'Sueños', p_pinned: false, p_favorite: false },
    ]);
    expect(store.current.value?.id).toBe('n-new');
    expect(store.list.value.map((n) => n.id)).toEqual(['n-new', 'n1']);
  });

  it('a change made by merging schedules nothing', async () => {
    const { store, saves } = await opened();
    store.edit({ body: '<p>de ellos</p>' }, true);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS * 2);
    expect(saves()).toEqual([]);
    expect(store.current.value?.body).toBe('<p>de ellos</p>');
  });

  it.each([
    ['fails', () => null],
    ['is refused', () => ({ ok: false, error: 'title_too_long' })],
  ])('a save that %s keeps the typing, unsynced, and sends it again', async (_name, answer) => {
    let refuse = true;
    const s = oneNote((p) =>
      refuse ? answer() : { ok: true, nota: wire('n1', { title: p.p_title, body: p.p_body, version: 2 }) },
    );
    const { store, saves } = await opened(s);
    store.edit({ title: 'Perdida no' });
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(store.status.value).toBe('pendiente');
    expect(store.current.value?.title).toBe('Perdida no');
    expect(stored()[0]).toMatchObject({ title: 'Perdida no', unsynced: true });

    // Next open: the stored edits are laid over the server's list and sent again.
    store.dispose();
    refuse = false;
    const next = createJournalStore({ memberId: 'u', call: s.call, wait: async () => {} });
    await next.load();
    await vi.advanceTimersByTimeAsync(0);
    expect(saves().every((p) => p.p_title === 'Perdida no')).toBe(true);
    expect(saves().at(-1)).toMatchObject({ p_id: 'n1', p_base_version: 1 });
    expect(next.list.value[0]).toMatchObject({ title: 'Perdida no', version: 2 });
    expect(stored()[0]!.unsynced).toBeUndefined();
  });

  it('a save that fails is sent again with the next change', async () => {
    let fail = true;
    const s = oneNote((p) =>
      fail ? null : { ok: true, nota: wire('n1', { title: p.p_title, version: 2 }) },
    );
    const { store, saves } = await opened(s);
    store.edit({ title: 'Uno' });
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    fail = false;
    store.edit({ title: 'Uno dos' });
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(saves().at(-1)).toMatchObject({ p_title: 'Uno dos', p_base_version: 1 });
    expect(store.status.value).toBe('sincronizado');
  });
});

it.each([
  ['no folder', '', ''],
  ['a folder', 'Sueños', 'Sueños'],
  ['no folder value at all', null, 'revelaciones'],
])('a note with %s is sent with p_tag %j', (_name, tag, sent) => {
  expect(saveParams(parseNote(wire('n1', { tag }))!).p_tag).toBe(sent);
});

describe('deleting', () => {
  it('a refused delete puts the note back where it was', async () => {
    const s = server((action) =>
      action === 'get_my_notas'
        ? { notas: [wire('a'), wire('b'), wire('c')] }
        : { ok: false, error: 'not_found' },
    );
    const store = createJournalStore({ memberId: 'u', call: s.call, wait: async () => {} });
    await store.load();
    const pending = store.remove('b');
    expect(store.list.value.map((n) => n.id)).toEqual(['a', 'c']);
    expect(await pending).toBe(false);
    expect(store.list.value.map((n) => n.id)).toEqual(['a', 'b', 'c']);
  });

  it('deleting a folder re-saves each of its notes in no folder, once more on a conflict', async () => {
    const s = server((action, p) => {
      if (action === 'get_my_notas')
        return {
          notas: [wire('a', { tag: 'Viejo' }), wire('b', { tag: 'Viejo' }), wire('c', { tag: 'Otro' })],
        };
      if (p.p_id === 'b' && p.p_base_version === 1)
        return { conflict: true, nota: wire('b', { tag: 'Viejo', title: 'De otro lado', version: 5 }) };
      return {
        ok: true,
        nota: wire(String(p.p_id), { tag: p.p_tag, title: p.p_title, version: Number(p.p_base_version) + 1 }),
      };
    });
    const store = createJournalStore({ memberId: 'u', call: s.call, wait: async () => {} });
    await store.load();
    store.addFolder('Viejo');
    await store.deleteFolder('Viejo');
    expect(s.saves().map((p) => [p.p_id, p.p_tag, p.p_base_version])).toEqual([
      ['a', '', 1],
      ['b', '', 1],
      ['b', '', 5],
    ]);
    expect(store.list.value.map((n) => [n.id, n.tag, n.title])).toEqual([
      ['a', '', 'Amanecer'],
      ['b', '', 'De otro lado'],
      ['c', 'Otro', 'Amanecer'],
    ]);
    expect(store.folders.value).toEqual([]);
  });
});
