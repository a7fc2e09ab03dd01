import { describe, expect, it } from 'vitest';
import { codeDigits, isValidEmail, newPasswordError } from './checks';

describe('isValidEmail', () => {
  it.each([
    ['ana@example.com', true],
    ['  ana@example.com  ', true],
    ['a.b+c@sub.example.mx', true],
    ['ana@example', false],
    ['ana@@example.com', false],
    ['ana example@x.com', false],
    ['@example.com', false],
    ['ana@.com', false],
    ['ana@example.', false],
    ['', false],
  ])('%s → %s', (email, ok) => {
    expect(isValidEmail(email)).toBe(ok);
  });
});

describe('codeDigits', () => {
  it.each([
    ['12 34-56', '123456'],
    ['abc', ''],
    ['1234567890', '12345678'],
    ['٣4x5', '45'],
  ])('%s → %s', (input, out) => {
    expect(codeDigits(input)).toBe(out);
  });
});

describe('newPasswordError', () => {
  it.each([
    ['1234567', '1234567', 'auth.modal.errMin8'],
    ['12345678', '12345679', 'auth.modal.passNoMatch'],
    ['12345678', '12345678', null],
  ])('%s / %s', (a, b, out) => {
    expect(newPasswordError(a, b)).toBe(out);
  });
});
