// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Caller } from './api';
import { parseNote } from './model';
import { SharingPanel } from './SharingPanel';
import type { JournalStore } from './store';

afterEach(cleanup);

const ana = { id: 'u', alias: 'Ana', avatar: null, is_me: true };
const bea = { id: 'b', alias: 'Bea', avatar: null, is_me: false };
const note = parseNote({
  id: 'n1',
  title: 'Juntas',
  body: '<p>A</p>',
  tag: '',
  pinned: false,
  favorite: false,
  version: 3,
  created_at: '2025-01-01T00:00:00.000Z',
  updated_at: '2025-01-01T00:00:00.000Z',
  is_owner: true,
  shared: true,
})!;

describe('a change the server answers not_found', () => {
  it.each([
    // Bea left, or declined, before the owner's press: the row is gone and the note stays hers.
    [
      'the member had gone already',
      { ok: true, is_owner: true, owner: ana, members: [], invites: [] },
      false,
    ],
    ['the note itself is gone', { ok: false, error: 'not_found' }, true],
  ])('%s', async (_name, after, leaves) => {
    let sharing: unknown = { ok: true, is_owner: true, owner: ana, members: [bea], invites: [] };
    const call: Caller = async (action) => {
      if (action === 'bitacora_get_sharing') return sharing;
      sharing = after;
      return { ok: false, error: 'not_found' };
    };
    const store = { drop: vi.fn(), refresh: vi.fn(async () => {}) } as unknown as JournalStore;
    const onClose = vi.fn();
    render(<SharingPanel store={store} note={note} onClose={onClose} onLeave={() => {}} call={call} />);
    const row = await screen.findByTestId('compartir-miembro');
    fireEvent.click(row.querySelector('button')!);
    await waitFor(() => expect(screen.queryByTestId('compartir-miembro')).toBeNull());
    await waitFor(() => expect(onClose.mock.calls.length > 0).toBe(leaves));
    expect(vi.mocked(store.drop).mock.calls).toEqual(leaves ? [['n1']] : []);
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
