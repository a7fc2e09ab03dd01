import { describe, expect, it } from 'vitest';
import { ContinueGate, heardTail, saysContinue } from './handsFree';

describe('a continue word at the end of what was heard', () => {
  const pad = (n: number) => 'x'.repeat(n);
  it.each([
    ['sí, continúa', true], // accents folded
    ['Vale, SIGUIENTE', true],
    ['ok go on', true],
    ['please keep going', true],
    ['dale', true],
    ['persigue tu sueño', false], // inside another word
    ['adelantado', false],
    ['go online', false],
    [`sigue ${pad(40)}`, false], // out of the last 44 characters
    [`${pad(30)} sigue ${pad(30)}`, true], // its end is what counts: "sigue" sits in the window
    // The window starts inside "consigue": the stray "sigue" it leaves is not a word heard.
    [`consigue${' y'.repeat(19)} `, false],
  ])('%j → %s', (heard, expected) => {
    expect(saysContinue(heard)).toBe(expected);
  });

  it('turns at most once every 1.5 s, and only on words heard since the last turn', () => {
    let now = 0;
    const gate = new ContinueGate(() => now);
    expect(gate.heard('sigue')).toBe(true);
    now = 1000;
    expect(gate.heard('sigue ya, dale')).toBe(false); // too soon
    now = 1600;
    expect(gate.heard('sigue ya')).toBe(false); // "sigue" was used; nothing new says it
    now = 3000;
    expect(gate.heard('sigue ya, siguiente')).toBe(true);
  });

  it('shows the last 54 characters heard after an ellipsis', () => {
    expect(heardTail(' hola ')).toBe('hola');
    expect(heardTail('a'.repeat(10) + 'b'.repeat(54))).toBe(`…${'b'.repeat(54)}`);
  });
});
