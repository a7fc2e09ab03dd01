import { describe, expect, it } from 'vitest';
import { parseBank, questionCount, splitOptionLabel } from './bank';
import { BUILTIN_QUESTIONS, questionsFor } from './builtinQuestions';
import { PILLARS, pillarById } from './pillars';

const opts = (...labels: string[]) => labels.map((label, i) => ({ label, value: i * 50 }));

const rows = [
  { pilar: 'VECTOR', question_text: '¿Uno?', question_text_en: 'One?', options_json: JSON.stringify(opts('a', 'b')), options_json_en: opts('A', 'B'), step_order: 1 },
  { pilar: 'FISICO', question_text: '¿Cuerpo?', question_text_en: '', options_json: opts('x'), options_json_en: null, step_order: 1 },
  { pilar: 'VECTOR', question_text: '¿Dos?', question_text_en: null, options_json: opts('c'), options_json_en: 'not json', step_order: 2 },
  { pilar: 'ORBITA', question_text: '¿Sin opciones?', options_json: '[]', step_order: 1 },
];

describe('probe bank', () => {
  it('groups rows by pillar in the order received, in Spanish', () => {
    const bank = parseBank(rows, 'es');
    expect(bank.get('VECTOR')).toEqual([
      { text: '¿Uno?', options: opts('a', 'b') },
      { text: '¿Dos?', options: opts('c') },
    ]);
    expect(bank.has('ORBITA')).toBe(false);
  });

  it('takes the English fields in English only where they are present', () => {
    const bank = parseBank(rows, 'en');
    expect(bank.get('VECTOR')?.[0]).toEqual({ text: 'One?', options: opts('A', 'B') });
    expect(bank.get('VECTOR')?.[1]).toEqual({ text: '¿Dos?', options: opts('c') });
    expect(bank.get('FISICO')?.[0]?.text).toBe('¿Cuerpo?');
  });

  it('falls back to the built-in questions of a pillar without rows, and to none for vector', () => {
    const bank = parseBank([], 'en');
    expect(questionsFor(pillarById('mental'), bank, 'en')[0]?.text).toMatch(/^When you need to hold your attention/);
    expect(questionsFor(pillarById('mental'), null, 'es')).toHaveLength(3);
    expect(questionsFor(pillarById('vector'), bank, 'es')).toEqual([]);
    expect(questionsFor(pillarById('fisico'), parseBank(rows, 'es'), 'es')).toHaveLength(1);
  });

  it.each([
    ['no bank', null, [3, 3, 3, 3, 0, 0]],
    ['an empty bank', [], [3, 3, 3, 3, 0, 0]],
    ['rows for fisico and vector', rows, [1, 3, 3, 3, 2, 0]],
  ])('counts the questions the probe will ask, with %s', (_, bankRows, counts) => {
    for (const lang of ['es', 'en'] as const) {
      const bank = bankRows === null ? null : parseBank(bankRows, lang);
      expect(PILLARS.map((p) => questionCount(p, bank))).toEqual(counts);
      expect(PILLARS.map((p) => questionsFor(p, bank, lang).length)).toEqual(counts);
    }
  });

  it('keeps each pillar\'s built-in count equal to its built-in questions', () => {
    for (const p of PILLARS) expect(p.builtinQuestionCount).toBe(BUILTIN_QUESTIONS[p.probeKey].length);
  });

  it('survives a bank that is not a list', () => {
    expect(parseBank(null, 'es').size).toBe(0);
    expect(parseBank({ error: 'x' }, 'es').size).toBe(0);
  });
});

describe('option labels', () => {
  it.each([
    ['Funcional. Mi energía es estable.', 'Funcional.', 'Mi energía es estable.'],
    ['Sin punto final', 'Sin punto final', ''],
    ['Uno.Dos', 'Uno.', 'Dos'],
  ])('%j → bold %j, rest %j', (label, head, rest) => {
    expect(splitOptionLabel(label)).toEqual({ head, rest });
  });
});
