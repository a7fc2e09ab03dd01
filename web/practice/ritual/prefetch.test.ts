import { afterEach, describe, expect, it } from 'vitest';
import { viewCache } from '../../core/viewCache';
import { prefetchDay } from './prefetch';
import { countKey, createRitualStore, type Caller } from './store';

const day = {
  catalog: [],
  config: [{ activity_key: 'grounding', enabled: false, sort_order: 60 }],
  today: [{ activity_key: 'sol', note: null }],
  today_fotones: 10,
  total_fotones: 90,
  streak: 3,
  afirmaciones_chosen: 0,
};

function server() {
  const asked: string[] = [];
  const call: Caller = async (action) => {
    asked.push(action);
    return action === 'get_ritual_diario' ? day : { items: [{ slot: 2, label: 'Leer' }] };
  };
  return { call, asked };
}

const silent: Caller = () => new Promise(() => {});

describe('the start-up prefetch', () => {
  afterEach(() => {
    viewCache.deletePrefix();
    localStorage.clear();
  });

  it('leaves the day and routines in the view cache, so the path opens with them', async () => {
    const s = server();
    await prefetchDay('user_p', s.call);
    expect(s.asked).toEqual(['get_ritual_diario', 'get_ritual_personalizado']);
    const opened = createRitualStore({ memberId: 'user_p', call: silent });
    expect(opened.loaded.value).toBe(true);
    expect(opened.day.value.today_fotones).toBe(10);
    expect(opened.routines.value).toEqual([{ slot: 2, label: 'Leer' }]);
    expect(localStorage.getItem(countKey('user_p'))).toBe('5');
    expect(createRitualStore({ memberId: 'user_q', call: silent }).loaded.value).toBe(false);
  });

  it('asks nothing when the day is already cached', async () => {
    await prefetchDay('user_p', server().call);
    const again = server();
    await prefetchDay('user_p', again.call);
    expect(again.asked).toEqual([]);
  });
});
