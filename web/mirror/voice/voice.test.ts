import { describe, expect, it } from 'vitest';
import { setLang } from '../../core/i18n';
import { limitKind, failureText } from './failures';
import { align, phraseAround } from './highlight';
import { planTrim } from './idbStore';
import { charFromMarks, charFromWeights, cumulativeWeights, parseMarks, seekTarget } from './position';
import { audioKey, cleanForSpeech, heardId, splitParts, textHash } from './text';

describe('cleaning for speech', () => {
  it.each([
    ['Entre 1990-2000 y 1990 – 2000', 'Entre 1990 a 2000 y 1990 a 2000'],
    ['Del 3-5 de mayo', 'Del 3 a 5 de mayo'],
    ['[happy] Qué alegría', '[happy] Qué alegría'],
    ['[HAPPY] hola', '[HAPPY] hola'],
    ['Hola [nota] amiga', 'Hola amiga'],
    ['## Tu pulso\n\n- **uno**\n- *dos*', 'Tu pulso\n\nuno\ndos'],
    ['Cuerpo → mente', 'Cuerpo, mente'],
    ['Lo que ves:\n\nTu calma', 'Lo que ves. Tu calma'],
    ['Tres pasos:\nrespira', 'Tres pasos.\nrespira'],
    ['Cuesta ~20 minutos', 'Cuesta alrededor de 20 minutos'],
    ['Lee [esto](https://halcyra.com/x) hoy', 'Lee esto hoy'],
    ['«Eres luz» y "calma"', 'Eres luz y calma'],
    ['Hola\u200B mundo\u00AD', 'Hola mundo'],
    ['Antes ⟦IMG⟧una escena⟦/IMG⟧ después', 'Antes después'],
    ['---\n\n\n\nFin,, , sí', 'Fin, sí'],
  ])('%j → %j', (raw, spoken) => {
    expect(cleanForSpeech(raw)).toBe(spoken);
  });

  it('speaks the raw text when nothing is left', () => {
    expect(cleanForSpeech('[nota]')).toBe('[nota]');
  });
});

describe('parts', () => {
  const para = 'a'.repeat(499) + '.';
  it.each([
    ['650 characters', 'x'.repeat(650), 1],
    ['three paragraphs of 500', [para, para, para].join('\n\n'), 3],
    ['two paragraphs of 300', ['b'.repeat(300), 'c'.repeat(300)].join('\n\n'), 1],
    ['a long paragraph of sentences', 'Respira y observa lo que sientes hoy. '.repeat(30), 2],
  ])('%s', (_name, text, count) => {
    const parts = splitParts(text);
    expect(parts).toHaveLength(count);
    for (const p of parts) expect(p.length).toBeLessThanOrEqual(700);
  });
});

describe('hashes', () => {
  it('names a text by its trimmed code units, its length, language, voice and part', () => {
    expect(textHash('Hola').toString(36)).toBe('e4whpz');
    expect(textHash('  Hola \n')).toBe(textHash('Hola'));
    expect(audioKey('Respira hondo.', 'es', null, 0)).toBe('g2.1to9ue3.14.es.def.p0');
    expect(audioKey('Respira hondo.', 'en', 'vexa', 2)).toBe('g2.1to9ue3.14.en.vexa.p2');
    expect(heardId('Hola')).toBe('e4whpz.4');
  });
});

describe('cache trim', () => {
  const MIB = 1024 * 1024;
  const entry = (key: string, at: number, mib: number) => ({ key, at, size: mib * MIB });
  it('deletes nothing within the budget', () => {
    expect(planTrim([entry('a', 1, 20), entry('b', 2, 20)], 40 * MIB, 26 * MIB)).toEqual([]);
  });
  it('deletes the least recently used until 65 % is left', () => {
    const entries = [entry('new', 9, 10), entry('old', 1, 10), entry('mid', 5, 10), entry('older', 3, 12)];
    expect(planTrim(entries, 40 * MIB, 0.65 * 40 * MIB)).toEqual(['old', 'older']);
  });
});

describe('seeking', () => {
  it('goes back from 5 s into part 2 to 10 s before the end of part 1', () => {
    expect(seekTarget(2, 5, -15, [40, 30], 3)).toEqual({ part: 1, at: 20 });
  });
  it('stops at the start when the earlier part has no known length', () => {
    expect(seekTarget(2, 5, -15, [40, undefined], 3)).toEqual({ part: 2, at: 0 });
  });
  it('moves into the next part by the excess, or stops before the end of the last', () => {
    expect(seekTarget(0, 20, 15, [30], 2)).toEqual({ part: 1, at: 5 });
    expect(seekTarget(1, 20, 15, [30, 30], 2)).toEqual({ part: 1, at: 29.65 });
  });
});

describe('position in the text', () => {
  it('reads the marks header and interpolates between marks', () => {
    const marks = parseMarks('0.a.k')!; // 0, 0.10, 0.30 s
    expect(marks).toEqual([0, 0.1, 0.3]);
    expect(charFromMarks(marks, 20, 0.2)).toBe(30);
    expect(charFromMarks(marks, 20, 9)).toBe(40);
    expect(parseMarks('5')).toBeNull();
  });
  it('weighs pauses more than letters without marks', () => {
    const w = cumulativeWeights('ab. cd');
    expect(w).toEqual([1, 2, 9, 10, 11, 12]);
    expect(charFromWeights(w, 0.5)).toBe(2);
  });
});

describe('reading highlight', () => {
  const shown = '## Tu pulso\n\n**Respira** hondo: el cuerpo sabe. Luego observa 1990-2000 sin prisa.';
  it('aligns the cleaned text to the displayed one', () => {
    const cleaned = cleanForSpeech(shown);
    const a = align(cleaned, shown);
    expect(a.ok).toBe(true);
    const at = cleaned.indexOf('cuerpo');
    expect(shown.slice(a.map[at], a.map[at]! + 6)).toBe('cuerpo');
  });
  it('shows nothing when the texts differ', () => {
    expect(align('Un texto del todo distinto que no aparece', shown).ok).toBe(false);
  });
  it('lights the phrase, joining short ones up to 190 characters', () => {
    const joined = 'Uno. Dos tres. ' + 'Cuatro '.repeat(20) + 'fin.';
    expect(phraseAround(joined, 1)).toEqual([0, joined.length]);
    const apart = 'Uno. Dos tres. ' + 'Cuatro '.repeat(30) + 'fin.';
    const [a, b] = phraseAround(apart, 1);
    expect(apart.slice(a, b)).toBe('Uno. Dos tres.');
    const long = 'x'.repeat(100) + ', ' + 'y '.repeat(150) + '.';
    const [c, d] = phraseAround(long, 250);
    expect(d - c).toBeLessThanOrEqual(190);
    expect(c).toBeGreaterThan(0);
  });
});

describe('voice limits', () => {
  it.each([
    [{ error: 'rate_limited', scope: 'member', window_hours: 24 }, 'dia'],
    [{ error: 'rate_limited', scope: 'member', window_hours: 720 }, 'mes'],
    [{ error: 'rate_limited' }, 'dia'],
    [{ error: 'rate_limited', scope: 'global' }, null],
    [{ error: 'text_too_long' }, null],
  ])('%j → %s', (answer, kind) => {
    expect(limitKind(answer)).toBe(kind);
  });
  it('says what failed', () => {
    setLang('es');
    expect(failureText(429, { error: 'rate_limited', scope: 'global' })).toBe(
      'La voz está saturada en este momento. Vuelve a intentar en unos minutos',
    );
    expect(failureText(502, { error: 'fish_tts_failed', detail: 'sin voz' })).toBe(
      'La voz respondió con un error · sin voz',
    );
    expect(failureText(401, null)).toBe('Tu sesión no se pudo verificar');
    expect(failureText(500, { error: 'raro', detail: 'x'.repeat(200) })).toBe(`raro · ${'x'.repeat(160)}`);
    expect(failureText(503, null)).toBe('Error 503');
  });
});
