import { describe, expect, it } from 'vitest';
import { parseBank, questionsFor, splitOptionLabel } from './bank';
import { pillarById } from './pillars';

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
