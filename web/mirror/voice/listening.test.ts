import { describe, expect, it, vi } from 'vitest';
import type { SpeakResult } from './engine';
import { imageId } from './images';
import { TranscriptMerger } from './merger';
import { cutPoint, restAfter, SpeechQueue } from './queue';

describe('transcript merger', () => {
  const merger = (steps: Array<[number, string]>, seed = '') => {
    let now = 0;
    const m = new TranscriptMerger(() => now);
    if (seed) m.seed(seed);
    for (const [at, text] of steps) {
      now = at;
      m.partial(text);
    }
    return m.text();
  };
  it.each([
    [
      'a growing partial stays one utterance',
      [
        [0, 'hola'],
        [100, 'hola que'],
        [200, 'hola qué tal'],
      ],
      'hola qué tal',
    ],
    [
      'a correction replaces the partial',
      [
        [0, 'respira profundo ahora mismo'],
        [100, 'respira profundamente ahora mismo'],
      ],
      'respira profundamente ahora mismo',
    ],
    [
      'a new utterance after a pause commits the last one',
      [
        [0, 'buenos días'],
        [900, 'cómo estás'],
      ],
      'buenos días cómo estás',
    ],
    [
      'a shorter unrelated text commits at once',
      [
        [0, 'escribe en mi bitácora'],
        [100, 'abre'],
      ],
      'escribe en mi bitácora abre',
    ],
    [
      'a shortened prefix is taken back quickly',
      [
        [0, 'hola mundo'],
        [100, 'hola'],
      ],
      'hola',
    ],
    [
      'a shortened prefix after a pause is new',
      [
        [0, 'hola mundo'],
        [700, 'hola'],
      ],
      'hola mundo hola',
    ],
    [
      'blank and repeated partials change nothing',
      [
        [0, 'sí'],
        [100, '  '],
        [200, 'sí'],
      ],
      'sí',
    ],
  ] as Array<[string, Array<[number, string]>, string]>)('%s', (_name, steps, text) => {
    expect(merger(steps)).toBe(text);
  });
  it('continues after a seeded text', () => {
    expect(
      merger(
        [
          [0, 'y luego'],
          [900, 'fin'],
        ],
        'Antes',
      ),
    ).toBe('Antes y luego fin');
  });
});

describe('automatic listening', () => {
  it('cuts at a sentence end within the window, else at the last space', () => {
    const text = 'a'.repeat(200) + '. ' + 'b'.repeat(300);
    expect(cutPoint(text, 0, 180, 430)).toBe(201);
    expect(cutPoint('x '.repeat(300), 0, 180, 430)).toBe(429);
    expect(cutPoint('x '.repeat(100), 0, 180, 430)).toBeNull();
  });

  it('finds the rest after the last 60 streamed characters when the final text differs', () => {
    const streamed = 'Primera frase del espejo que habla de calma. Segunda frase que sigue y sigue. ';
    const cut = streamed.length;
    const final =
      'PRIMERA frase del espejo que habla de calma. Segunda frase que sigue y sigue. Y el final llega aquí.';
    expect(restAfter(streamed, cut, final)).toBe('Y el final llega aquí.');
    expect(restAfter(streamed, cut, streamed + 'Resto.')).toBe('Resto.');
    expect(restAfter(streamed, cut, 'Nada en común con lo anterior, otro texto por completo.')).toBe('');
  });

  it('speaks early chunks in order, then the rest, and counts the reply as heard', async () => {
    const spoken: string[] = [];
    const ends: Array<() => void> = [];
    const done = vi.fn();
    const q = new SpeechQueue({
      speak: async (text, onEnd) => {
        spoken.push(text);
        ends.push(onEnd);
        return { estado: 'ok' } as SpeakResult;
      },
      prefetch: () => undefined,
      onLimit: () => undefined,
      onDone: done,
    });
    const first = 'Uno '.repeat(50).trim() + '. ';
    q.offer(first + 'Dos tres');
    expect(spoken).toEqual(['Uno '.repeat(50).trim() + '.']);
    q.complete(first + 'Dos tres cuatro.');
    ends.shift()!();
    expect(spoken[1]).toBe('Dos tres cuatro.');
    expect(done).not.toHaveBeenCalled();
    ends.shift()!();
    expect(done).toHaveBeenCalled();
  });
});

describe('image store ids', () => {
  it('hashes the data URL (every k-th code unit when long) and names its length', () => {
    expect(imageId('ab')).toBe('i3ho2w2');
    const long = 'a'.repeat(8192); // k = 2: only even positions count
    const odd = long.slice(0, 101) + 'b' + long.slice(102);
    const even = long.slice(0, 100) + 'b' + long.slice(101);
    expect(imageId(odd)).toBe(imageId(long));
    expect(imageId(even)).not.toBe(imageId(long));
    expect(imageId(long).endsWith((8192).toString(36))).toBe(true);
  });
});
