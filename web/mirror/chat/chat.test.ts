import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { carryOver, type ChatMessage } from './messages';
import { revealStep } from './reveal';
import { findAll, titleMatches } from './search';
import { cleanInFlight, splitAtCut, takeScenes } from './text';
import { limitsFor, postMirror, StreamFolder } from './transport';
import { voiceTime } from './usage';
import { illustrate, PICTURES_SPENT } from '../voice/images';

vi.mock('../../core/auth', () => ({
  currentUserId: () => 'user_ana',
  getSessionToken: async () => 'tok',
}));
vi.mock('../../core/config', () => ({
  settings: { SUPABASE_URL: 'https://db.test', SUPABASE_ANON_KEY: 'anon' },
}));

const ev = (data: unknown) => `data: ${JSON.stringify(data)}\n\n`;

describe('the stream reader', () => {
  it.each([
    [
      'pieces then done: the done object',
      [ev({ d: 'Ho' }), ev({ d: 'la' }), ev({ done: { ok: true, reply: 'Hola.' } })],
      { ok: true, reply: 'Hola.' },
    ],
    ['no done: the joined text', [ev({ d: 'Ho' }), 'data: {"d":"la"}\n', '\n'], { ok: true, reply: 'Hola' }],
    ['no done and blank text: network', [ev({ d: '  ' }), ev({ p: 1 })], { error: 'network' }],
    ['an unparsable event is skipped', ['data: {nope\n\n', ev({ d: 'sí' })], { ok: true, reply: 'sí' }],
    [
      'only the data line counts, split across chunks',
      ['event: x\nda', 'ta: {"d":"a"}\n\n', ev({ done: { ok: true, reply: 'a' } })],
      { ok: true, reply: 'a' },
    ],
    ['nothing at all: network', [], { error: 'network' }],
  ])('%s', (_name, chunks, answer) => {
    const folder = new StreamFolder();
    for (const c of chunks as string[]) folder.push(c);
    expect(folder.finish()).toEqual(answer);
  });

  it('hands the joined text and the ticks as they arrive', () => {
    const pieces: string[] = [];
    let ticks = 0;
    const folder = new StreamFolder({ onPiece: (t) => pieces.push(t), onTick: () => ticks++ });
    folder.push(ev({ p: 1 }) + ev({ p: 2 }) + ev({ d: 'Uno ' }) + ev({ d: 'dos' }));
    expect(ticks).toBe(2);
    expect(pieces).toEqual(['Uno ', 'Uno dos']);
  });
});

describe('the time limits of a turn', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  // A fetch that answers a stream whose chunks the test releases one by one.
  function streamingFetch() {
    let push: ((s: string) => void) | null = null;
    const body = new ReadableStream<Uint8Array>({
      start(c) {
        push = (s) => c.enqueue(new TextEncoder().encode(s));
      },
    });
    const fetch = vi.fn((_url: string, init: RequestInit) => {
      const signal = init.signal!;
      return Promise.resolve(
        new Response(
          new ReadableStream<Uint8Array>({
            async pull(c) {
              const reader = body.getReader();
              const abort = new Promise<never>((_, reject) =>
                signal.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))),
              );
              for (;;) {
                const r = await Promise.race([reader.read(), abort]).catch((e: unknown) => {
                  c.error(e);
                  return null;
                });
                if (!r || r.done) return;
                c.enqueue(r.value);
              }
            },
          }),
          { headers: { 'content-type': 'text/event-stream' } },
        ),
      );
    });
    vi.stubGlobal('fetch', fetch);
    return (s: string) => push!(s);
  }

  it.each([
    [false, 75_000, 40_000],
    [true, 135_000, 75_000],
  ])('pro %s: %i ms to start, then %i ms of silence after each chunk', async (pro, start, silence) => {
    expect(limitsFor(pro)).toEqual({ startMs: start, silenceMs: silence });
    const push = streamingFetch();
    let settled: unknown = null;
    void postMirror({ message: 'x' }, { stream: true, pro }).then((a) => (settled = a));
    await vi.advanceTimersByTimeAsync(start - 1000);
    push(ev({ d: 'a' }));
    await vi.advanceTimersByTimeAsync(silence - 1000);
    expect(settled).toBeNull();
    push(ev({ d: 'b' }));
    await vi.advanceTimersByTimeAsync(silence - 1000);
    expect(settled).toBeNull();
    await vi.advanceTimersByTimeAsync(2000);
    expect(settled).toEqual({ error: 'timeout' });
  });
});

describe('an illustration', () => {
  afterEach(() => void vi.unstubAllGlobals());

  it.each([
    ["the day's pictures used up", 429, { error: 'cupo' }, PICTURES_SPENT],
    ['another refusal', 500, { error: 'upstream' }, 'x'],
    ['a picture too short to be one', 200, { b64: 'abc' }, 'x'],
  ])('%s: its slot says so', async (_n, status, body, slot) => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response(JSON.stringify(body), { status })),
    );
    expect(await illustrate('mar', 'es')).toBe(slot);
  });
});

describe('reply text', () => {
  it('cleans text in flight', () => {
    expect(cleanInFlight('<THINK>x</think>\n\nHola ⟦GEN:mar⟧ y\n\n\n\nmás <think>oculto')).toBe(
      'Hola  y\n\nmás ',
    );
    expect(cleanInFlight('Luz ⟦GEN:a medias')).toBe('Luz ');
  });

  it.each([
    [
      'a marker at 30 puts the pictures after the text',
      30,
      'x'.repeat(30) + '⟦GEN:mar⟧' + 'y'.repeat(200),
      230,
      0,
    ],
    [
      'a marker after 60 splits at the blank line before it',
      150,
      'a'.repeat(100) + '\n\n' + 'b'.repeat(48) + '⟦GEN:mar⟧' + 'c'.repeat(100),
      100,
      150,
    ],
    [
      'a blank line before 60 leaves the cut at the marker',
      150,
      'a'.repeat(30) + '\n\n' + 'b'.repeat(118) + '⟦GEN:mar⟧' + 'c'.repeat(100),
      150,
      100,
    ],
  ])('%s', (_name, cut, reply, firstLength, restLength) => {
    const { text, scenes, genCut } = takeScenes(reply);
    expect(genCut).toBe(cut);
    expect(scenes).toEqual(['mar']);
    const [first, rest] = splitAtCut(text, genCut, true);
    expect([first.length, rest.length]).toEqual([firstLength, restLength]);
  });
});

describe('annotations carried over to the server thread', () => {
  it('gives pictures by image-block order, and each illustration once: by key, else the first unused', () => {
    const local: ChatMessage[] = [
      { role: 'user', content: 'Mira ⟦IMG⟧1⟦/IMG⟧', imgs: ['p1'] },
      { role: 'assistant', content: 'Primera  respuesta', genImgs: ['g1'] },
      { role: 'user', content: 'Otra ⟦IMG⟧1⟦/IMG⟧', imgs: ['p2'] },
      { role: 'assistant', content: 'Segunda', genNota: 'sin' },
    ];
    const server: ChatMessage[] = [
      { role: 'user', content: 'Mira ⟦IMG⟧1⟦/IMG⟧' },
      { role: 'assistant', content: 'Cambiada en el servidor' },
      { role: 'user', content: 'Otra ⟦IMG⟧1⟦/IMG⟧' },
      { role: 'assistant', content: 'Primera respuesta' },
      { role: 'assistant', content: 'Sin nada' },
    ];
    expect(carryOver(server, local)).toEqual([
      { role: 'user', content: 'Mira ⟦IMG⟧1⟦/IMG⟧', imgs: ['p1'] },
      { role: 'assistant', content: 'Cambiada en el servidor', genImgs: ['g1'] },
      { role: 'user', content: 'Otra ⟦IMG⟧1⟦/IMG⟧', imgs: ['p2'] },
      { role: 'assistant', content: 'Primera respuesta', genNota: 'sin' },
      { role: 'assistant', content: 'Sin nada' },
    ]);
  });
});

describe('search', () => {
  it('folds case and accents without moving positions; under two characters finds nothing', () => {
    expect(findAll('Una Canción y otra cancion', 'cancion')).toEqual([
      [4, 11],
      [19, 26],
    ]);
    expect(findAll('canción', 'CANCIÓN')).toEqual([[0, 7]]);
    expect(findAll('aaa', 'a')).toEqual([]);
    expect(findAll('a'.repeat(2000), 'aa')).toHaveLength(500);
  });

  it('filters titles without marks', () => {
    expect(titleMatches('Canción del Alba', 'cancion')).toBe(true);
    expect(titleMatches('Otro', 'cancion')).toBe(false);
  });
});

describe('voice time', () => {
  it.each([
    [0, '0 min'],
    [5, 'under 1 min'],
    [10, '1 min'],
    [595, '59 min'],
    [600, '1 h'],
    [615, '1 h 1 min'],
  ])('%i units read %s', (units, shown) => {
    expect(voiceTime(units)).toBe(shown);
  });
});

describe('the reveal', () => {
  it('starts at 28 characters a second and speeds up toward what is left', () => {
    let s = { shown: 0, rate: 28 };
    s = revealStep(s, 1000, 0.5, false); // dt capped at 0.12
    expect(s.shown).toBeGreaterThan(28 * 0.12);
    expect(s.shown).toBeLessThan(1000);
    const slow = revealStep({ shown: 0, rate: 28 }, 1000, 0.1, false);
    const fast = revealStep({ shown: 0, rate: 28 }, 1000, 0.1, true);
    expect(fast.rate).toBeGreaterThan(slow.rate);
    expect(revealStep({ shown: 999, rate: 5000 }, 1000, 0.1, true).shown).toBe(1000);
  });
});

describe('attached pictures', () => {
  it('are sent at most 1,600 px on the longest side, never enlarged, and four at most', async () => {
    const { fitWithin, withAdded } = await import('./attach');
    expect(fitWithin(4000, 3000, 1600)).toEqual({ width: 1600, height: 1200 });
    expect(fitWithin(3000, 4000, 420)).toEqual({ width: 315, height: 420 });
    expect(fitWithin(800, 600, 1600)).toEqual({ width: 800, height: 600 });
    expect(withAdded([1, 2, 3], [4, 5])).toEqual([1, 2, 3, 4]);
  });
});
