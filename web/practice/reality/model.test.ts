import { describe, expect, it } from 'vitest';
import {
  answerSlideMs,
  constellation,
  customKey,
  djb2,
  EMPTY_VISION,
  scaledSize,
  slides,
  type Answer,
  type Vision,
} from './model';

const answer = (angle_key: string, body = 'Vivo en calma', sort_order = 0): Answer => ({
  angle_key,
  pilar: angle_key.startsWith('custom_') ? '' : angle_key,
  prompt_custom: '',
  body,
  sort_order,
});
const vision = (answers: Answer[], photos: Vision['photos'] = []): Vision => ({
  ...EMPTY_VISION,
  answers,
  photos,
});

// djb2 as the recipe says, on exact integers: h = (h × 33 + c) mod 2^32.
function djb2Reference(text: string): number {
  let h = 5381n;
  for (let i = 0; i < text.length; i++) h = (h * 33n + BigInt(text.charCodeAt(i))) % 2n ** 32n;
  return Number(h);
}

describe('own angles', () => {
  it.each(['', 'a', 'ab', '¿Dónde vives?|lq2x8k0', 'x'.repeat(200)])(
    'djb2 of %j is the unsigned 32-bit recipe',
    (text) => {
      expect(djb2(text)).toBe(djb2Reference(text));
    },
  );

  it('keys an own angle by djb2 of the question, a bar and the time in base 36', () => {
    const now = 1_700_000_000_000;
    expect(customKey('Hola', now)).toBe(`custom_${djb2Reference(`Hola|${now.toString(36)}`).toString(36)}`);
    expect(customKey('Hola', now)).toMatch(/^custom_[0-9a-z]{1,7}$/);
    expect(customKey('Hola', now + 1)).not.toBe(customKey('Hola', now));
  });
});

describe('the constellation', () => {
  it('puts a lone star at distance 0.27 from the centre', () => {
    const [star] = constellation(vision([answer('fisico')]));
    expect(star!.distance).toBe(0.27);
    expect(star!.x).toBeCloseTo(50 + 27 * Math.cos(star!.angle), 9);
    expect(star!.y).toBeCloseTo(47 + 0.27 * 88 * Math.sin(star!.angle), 9);
    expect(star!.size).toBe(44);
  });

  it('takes the jitter from the hash shifted as a signed 32-bit value when its top bit is set', () => {
    // djb2("an-emocional") = 3301219832: its top bit is set, so (h >> 8) % 100 is −27, not 89.
    expect(djb2('an-emocional')).toBeGreaterThanOrEqual(2 ** 31);
    const [, star] = constellation(vision([answer('fisico'), answer('emocional')]));
    expect(star!.distance).toBeCloseTo(0.15 + 0.27 * Math.sqrt(1.75 / 2) + (-0.27 - 0.5) * 0.05, 9);
  });

  it('places photos first, sized by their id, then answers', () => {
    const nodes = constellation(
      vision([answer('mental')], [{ id: 'f1', url: 'https://x/1.jpg', angle_key: '' }]),
    );
    expect(nodes.map((n) => n.id)).toEqual(['ph-f1', 'an-mental']);
    expect(nodes[0]!.size).toBe(52 + (djb2('f1') % 16));
  });

  it('keeps every star inside the area, clamped at its edges', () => {
    const nodes = Array.from({ length: 40 }, (_, n) =>
      constellation(
        vision(Array.from({ length: n + 1 }, (_, i) => answer(`custom_${i.toString(36)}`, 'x', i))),
      ),
    ).flat();
    for (const n of nodes) {
      expect(n.x).toBeGreaterThanOrEqual(13);
      expect(n.x).toBeLessThanOrEqual(87);
      expect(n.y).toBeGreaterThanOrEqual(11);
      expect(n.y).toBeLessThanOrEqual(83);
    }
    expect(nodes.filter((n) => [13, 87].includes(n.x) || [11, 83].includes(n.y)).length).toBeGreaterThan(0);
  });
});

describe('the contemplation', () => {
  it.each([
    [300, 10_400],
    [10, 5_520],
    [162, 10_384],
    [163, 10_400],
  ])('an answer of %i characters stays %i ms', (length, ms) => {
    expect(answerSlideMs('a'.repeat(length))).toBe(ms);
  });

  it('shows the name, each non-empty answer and the closing line', () => {
    const s = slides(vision([answer('fisico', 'a'.repeat(300)), answer('mental', '   ')]));
    expect(s.map((x) => [x.kind, x.ms])).toEqual([
      ['name', 6200],
      ['answer', 10_400],
      ['closing', 5200],
    ]);
  });
});

describe('photo size', () => {
  it.each([
    [4000, 3000, 1400, 1050],
    [3000, 4000, 1050, 1400],
    [800, 600, 800, 600],
    [1400, 900, 1400, 900],
  ])('%i × %i is uploaded at %i × %i', (w, h, ew, eh) => {
    expect(scaledSize(w, h)).toEqual({ width: ew, height: eh });
  });
});
