// @vitest-environment jsdom
// Saves send sanitised bodies (DOMPurify needs a complete DOM).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fetchWithAttempts, LOAD_WAITS_MS, saveParams, type Caller } from './api';
import { parseNote, sortNotes, type Note } from './model';
import {
  cacheKey,
  CONFLICT_RESAVE_MS,
  createJournalStore,
  FUSION_MS,
  SAVE_DELAY_MS,
  TYPING_EVERY_MS,
  TYPING_SHOWS_MS,
} from './store';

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

  it('never saves a new note with no title and no text, nor says it is saving one', async () => {
    const { store, saves } = await opened();
    store.open(null);
    store.edit({ title: 'x' });
    store.edit({ title: '', body: '<div><br></div>' });
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(store.status.value).toBe('idle');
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
  it.each([
    ['unanswered: the note comes back where it was', null, false, ['a', 'b', 'c']],
    ['refused: the note comes back where it was', { ok: false, error: 'forbidden' }, false, ['a', 'b', 'c']],
    // Deleted by its owner, or I was removed, before I left it: it is no longer mine either way.
    ['answered not_found: the note stays gone', { ok: false, error: 'not_found' }, true, ['a', 'c']],
  ])('a delete %s', async (_name, answer, ok, left) => {
    const s = server((action) =>
      action === 'get_my_notas' ? { notas: [wire('a'), wire('b'), wire('c')] } : answer,
    );
    const store = createJournalStore({ memberId: 'u', call: s.call, wait: async () => {} });
    await store.load();
    const pending = store.remove('b');
    expect(store.list.value.map((n) => n.id)).toEqual(['a', 'c']);
    expect(await pending).toBe(ok);
    expect(store.list.value.map((n) => n.id)).toEqual(left);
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

it('a folder deleted while a note in it holds unsaved text merges that text into the conflict retry', async () => {
  // My edit of b never reached the server; another member has saved b since.
  localStorage.setItem(
    cacheKey('u'),
    JSON.stringify([
      wire('b', {
        tag: 'Viejo',
        body: '<p>uno</p><p>mío</p>',
        unsynced: true,
        base: { title: 'Amanecer', body: '<p>uno</p>' },
      }),
    ]),
  );
  let reachable = false;
  const s = server((action, p) => {
    if (action === 'get_my_notas') return { notas: [wire('b', { tag: 'Viejo', body: '<p>uno</p>' })] };
    if (!reachable) return null;
    if (p.p_base_version !== 5)
      return { conflict: true, nota: wire('b', { tag: 'Viejo', body: '<p>suyo</p><p>uno</p>', version: 5 }) };
    return { ok: true, nota: wire('b', { tag: p.p_tag, body: p.p_body, version: 6 }) };
  });
  const store = createJournalStore({ memberId: 'u', call: s.call, wait: async () => {} });
  await store.load();
  await vi.advanceTimersByTimeAsync(0);
  reachable = true;
  await store.deleteFolder('Viejo');
  expect(s.saves().at(-1)).toMatchObject({
    p_tag: '',
    p_base_version: 5,
    p_body: '<p>suyo</p><p>uno</p><p>mío</p>',
  });
});

describe('a shared note', () => {
  const sharedWire = (extra: Record<string, unknown> = {}) =>
    wire('n1', {
      shared: true,
      body: '<p>uno</p><p>dos</p><p>tres</p>',
      members: [
        { id: 'u', alias: 'Ana', avatar: null, is_me: true },
        { id: 'b', alias: 'Bea', avatar: null, is_me: false },
      ],
      ...extra,
    });
  function doorbell() {
    const rung: Array<[string, Record<string, unknown>]> = [];
    const listeners = new Map<string, (p: Record<string, unknown>) => void>();
    return {
      rung,
      listeners,
      listen: (channel: string, fn: (p: Record<string, unknown>) => void) => {
        listeners.set(channel, fn);
        return () => listeners.delete(channel);
      },
      ring: (channel: string, payload: Record<string, unknown>) => void rung.push([channel, payload]),
    };
  }
  async function openShared(script: Script) {
    const s = server((action, p) =>
      action === 'get_my_notas' ? { notas: [sharedWire()], invites: [] } : script(action, p),
    );
    const bell = doorbell();
    const store = createJournalStore({ memberId: 'u', call: s.call, wait: async () => {}, doorbell: bell });
    await store.load();
    store.open('n1');
    return { store, bell, ...s };
  }

  it('a conflict merges both sides, shows the toast and saves again 400 ms later on the answered version', async () => {
    const theirs = sharedWire({
      body: '<p>uno</p><p>dos</p><p>tres de Bea</p>',
      version: 4,
      last_editor_alias: 'Bea',
    });
    const { store, saves } = await openShared((_a, p) =>
      p.p_base_version === 1
        ? { conflict: true, nota: theirs }
        : { ok: true, nota: sharedWire({ body: p.p_body, version: 5 }), member_ids: ['b'] },
    );
    store.edit({ body: '<p>uno de Ana</p><p>dos</p><p>tres</p>' });
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    const merged = '<p>uno de Ana</p><p>dos</p><p>tres de Bea</p>';
    expect(store.current.value?.body).toBe(merged);
    expect(store.replaced.value).toBe(1);
    expect(store.fusion.value).toEqual({ alias: 'Bea' });
    await vi.advanceTimersByTimeAsync(CONFLICT_RESAVE_MS - 1);
    expect(saves()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(saves()[1]).toMatchObject({ p_body: merged, p_base_version: 4 });
    await vi.advanceTimersByTimeAsync(FUSION_MS);
    expect(store.fusion.value).toBeNull();
  });

  it('a save rings the note with the answered version', async () => {
    const { store, bell } = await openShared((_a, p) => ({
      ok: true,
      nota: sharedWire({ body: p.p_body, version: 2 }),
      member_ids: ['b'],
    }));
    store.edit({ body: '<p>nuevo</p>' });
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(bell.rung).toEqual([['nota-n1', { t: 'saved', v: 2, uid: 'u' }]]);
  });

  it('tells the others of my typing at most once every 3 s, and shows theirs for 6 s', async () => {
    const { store, bell } = await openShared(() => null);
    const off = store.watch('n1');
    store.typed();
    store.typed();
    await vi.advanceTimersByTimeAsync(TYPING_EVERY_MS);
    store.typed();
    expect(bell.rung).toEqual(Array(2).fill(['nota-n1', { t: 'typing', uid: 'u' }]));

    bell.listeners.get('nota-n1')!({ t: 'typing', uid: 'b' });
    expect(store.typing.value).toEqual({ alias: 'Bea' });
    await vi.advanceTimersByTimeAsync(TYPING_SHOWS_MS);
    expect(store.typing.value).toBeNull();
    off();
    expect(bell.listeners.size).toBe(0);
  });

  it.each([
    ['adopts a newer version when nothing is unsaved', null, '<p>de Bea</p>', '<p>de Bea</p>'],
    [
      'merges a newer version with unsaved typing',
      '<p>uno</p><p>dos</p><p>tres mío</p>',
      '<p>uno suyo</p><p>dos</p><p>tres</p>',
      '<p>uno suyo</p><p>dos</p><p>tres mío</p>',
    ],
  ])('a saved ping above the base %s', async (_name, mine, theirs, shown) => {
    const { store, bell, calls } = await openShared((action) =>
      action === 'bitacora_get_nota' ? { ok: true, nota: sharedWire({ body: theirs, version: 3 }) } : null,
    );
    store.watch('n1');
    if (mine) store.edit({ body: mine });
    bell.listeners.get('nota-n1')!({ t: 'saved', v: 1, uid: 'b' });
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.filter(([a]) => a === 'bitacora_get_nota')).toHaveLength(0);
    bell.listeners.get('nota-n1')!({ t: 'saved', v: 3, uid: 'b' });
    await vi.advanceTimersByTimeAsync(0);
    expect(store.current.value).toMatchObject({ body: shown, version: 3 });
    expect(store.replaced.value).toBe(1);
  });

  it('a note no longer mine leaves the list and the editor', async () => {
    const { store } = await openShared(() => ({ ok: false, error: 'not_found' }));
    await store.pull('n1');
    expect(store.current.value).toBeNull();
    expect(store.list.value).toEqual([]);
  });

  it('an edit saved after the note was deleted or I was removed leaves it, and is not sent again', async () => {
    const { store, saves } = await openShared(() => ({ ok: false, error: 'not_found' }));
    store.edit({ body: '<p>tarde</p>' });
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(saves()).toHaveLength(1);
    expect(store.current.value).toBeNull();
    expect(store.list.value).toEqual([]);
    expect(stored()).toEqual([]);
  });
});

describe('invitations', () => {
  const invite = { invite_id: 'i1', title: 'Juntas', inviter_alias: 'Ana', inviter_avatar: null };

  it.each([
    [
      'accepted: the card leaves and the note goes first',
      { ok: true, nota: wire('shared', { updated_at: '2020-01-01T00:00:00.000Z' }), member_ids: ['a'] },
      [],
      ['shared', 'n1'],
    ],
    ['unanswered: the card comes back', null, [invite], ['n1']],
    ['refused: the card comes back', { ok: false, error: 'nota_full' }, [invite], ['n1']],
    [
      'withdrawn meanwhile (cancelled, or its note deleted): the card stays gone',
      { ok: false, error: 'not_found' },
      [],
      ['n1'],
    ],
  ])('%s', async (_name, answer, left, order) => {
    const s = server((action) =>
      action === 'get_my_notas' ? { notas: [wire('n1')], invites: [invite] } : answer,
    );
    const store = createJournalStore({
      memberId: 'u',
      call: s.call,
      wait: async () => {},
      doorbell: { listen: () => () => {}, ring: () => {} },
    });
    await store.load();
    expect(store.invites.value).toEqual([invite]);
    const pending = store.respond(store.invites.value[0]!, true);
    expect(store.invites.value).toEqual([]);
    await pending;
    expect(store.invites.value).toEqual(left);
    expect(sortNotes(store.list.value, store.first.value).map((n) => n.id)).toEqual(order);
  });
});

it('a note gone from a refreshed list and answered not_found leaves the editor', async () => {
  let listed = true;
  const s = server((action) =>
    action === 'get_my_notas'
      ? { notas: listed ? [wire('n1', { shared: true })] : [], invites: [] }
      : { ok: false, error: 'not_found' },
  );
  const store = createJournalStore({ memberId: 'u', call: s.call, wait: async () => {} });
  await store.load();
  store.open('n1');
  listed = false;
  await store.refresh();
  await vi.advanceTimersByTimeAsync(0);
  expect(store.list.value).toEqual([]);
  expect(store.current.value).toBeNull();
});
