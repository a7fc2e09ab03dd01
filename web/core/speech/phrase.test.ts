import { describe, expect, it } from 'vitest';
import { keywords, normalizeSpeech, phraseSaid, phraseScore, wordsMatch } from './phrase';

describe('speech phrases', () => {
  it('normalises case, accents, punctuation and spaces', () => {
    expect(normalizeSpeech('  ¡Yo SOY   abundancia, infinita!\n')).toBe('yo soy abundancia infinita');
    expect(normalizeSpeech('Meditación — ñandú 3')).toBe('meditacion nandu 3');
  });

  it.each([
    ['Yo soy abundancia infinita', ['abundancia', 'infinita']],
    ['Yo soy luz', ['luz']],
    ['Yo soy yo', ['yo', 'soy']],
    ['Paz, paz y más paz en mi vida', ['paz', 'vida']],
    ['I am all that I am', ['i', 'am', 'all', 'that']],
  ])('keywords of %s', (phrase, expected) => {
    expect(keywords(phrase)).toEqual(expected);
  });

  it.each([
    ['agradecido', 'agradecida', true],
    ['abundante', 'abundancia', false],
    ['luz', 'luces', false],
    ['luz', 'luz', true],
    ['plena', 'plenas', true],
    ['calma', 'calor', false],
  ])('%s and %s match: %s', (a, b, expected) => {
    expect(wordsMatch(a, b)).toBe(expected);
    expect(wordsMatch(b, a)).toBe(expected);
  });

  it.each([
    ['hoy digo que soy abundancia infinita y plena', 'Yo soy abundancia infinita', 1, true],
    ['soy pura luz', 'Yo soy luz', 1, true],
    ['soy abundancia', 'Yo soy abundancia infinita', 0.5, false],
    // the keywords must fall in one window of max(6, ceil(2 × 2.4) + 4) = 9 words
    ['abundancia uno dos tres cuatro cinco seis siete ocho nueve infinita', 'Yo soy abundancia infinita', 0.5, false],
    // only the last 90 words count
    [`abundancia infinita ${'eco '.repeat(90)}`, 'Yo soy abundancia infinita', 0, false],
    // a phrase of stop words alone is matched on all its words
    ['yo soy yo', 'Yo soy yo', 1, true],
    ['', 'Yo soy luz', 0, false],
  ])('"%s" against "%s" scores %s', (transcript, phrase, score, said) => {
    expect(phraseScore(transcript, phrase)).toBeCloseTo(score);
    expect(phraseSaid(transcript, phrase)).toBe(said);
  });
});
