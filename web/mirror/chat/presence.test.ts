import { describe, expect, it } from 'vitest';
import { callToAction, pagesOf } from './presence';

const lead =
  'Tu índice de luz está en 62/100. Hoy conviene mirar el cuerpo con calma y sin prisa alguna.\n\n';

describe('the call to action', () => {
  it.each([
    [
      'an offer starting with a verb continues the reflection',
      `${lead}¿Quieres que profundicemos en el cuerpo?`,
      '¿Quieres que profundicemos en el cuerpo?',
      false,
    ],
    [
      'an offer starting with a question word is open',
      `${lead}¿Qué quieres que exploremos ahora?`,
      '¿Qué quieres que exploremos ahora?',
      true,
    ],
    [
      'after a preposition too',
      `${lead}¿Hacia dónde quieres que miremos después?`,
      '¿Hacia dónde quieres que miremos después?',
      true,
    ],
    [
      'an idiom is not open',
      `${lead}¿Qué te parece si profundizamos en eso?`,
      '¿Qué te parece si profundizamos en eso?',
      false,
    ],
    [
      'English without opening marks',
      `${lead}Would you like me to go deeper into this?`,
      'Would you like me to go deeper into this?',
      false,
    ],
    [
      'English question word',
      `${lead}What would you like to explore next?`,
      'What would you like to explore next?',
      true,
    ],
  ])('%s', (_name, text, question, open) => {
    expect(callToAction(text)).toMatchObject({ question, open });
  });

  it.each([
    [
      'a question in the first half',
      `¿Quieres que profundicemos?\n\n${'Un texto largo que sigue. '.repeat(6)}`,
    ],
    ['a question that offers nothing', `${lead}¿Sientes el cansancio en tu espalda?`],
    ['a reply under 60 characters', '¿Quieres que profundicemos en eso?'],
  ])('none for %s', (_name, text) => {
    expect(callToAction(text)).toBeNull();
  });
});

describe('presence pages', () => {
  it('drop rules, keep a heading with what follows, and close a page past its size', () => {
    const para = 'Una frase que tiene su propio peso y su cierre. '.repeat(6).trim();
    const pages = pagesOf(`# Título\n\n${para}\n\n---\n\n${para}\n\nFinal breve.`, false);
    expect(pages[0]!.startsWith('# Título\n\n')).toBe(true);
    expect(pages.join('\n')).not.toContain('---');
    expect(pages).toHaveLength(3);
    expect(pages[2]).toBe('Final breve.');
    expect(pagesOf('x'.repeat(900), false).length).toBe(1);
  });
});
