import { beforeAll, describe, expect, it } from 'vitest';
import { setLang, t } from '../../core/i18n';
import { filterSlash, normalizeLink, ruleShortcut, SLASH_ITEMS, slashQuery, toggleTaskAt } from './editing';

function body(html: string): HTMLElement {
  const root = document.createElement('div');
  root.innerHTML = html;
  document.body.replaceChildren(root);
  return root;
}

describe('the rule shortcut', () => {
  it.each([
    ['dashes on a line', '<div>x</div><div id="c">---</div>', '<div>x</div><hr><div><br></div>'],
    ['stars', '<div id="c">*****</div>', '<hr><div><br></div>'],
    ['underscores', '<p id="c">___</p>', '<hr><div><br></div>'],
  ])('turns %s into a rule and a new line', (_name, html, after) => {
    const root = body(html);
    expect(ruleShortcut(root, root.querySelector('#c')!.firstChild)).toBe(true);
    expect(root.innerHTML).toBe(after);
    expect(window.getSelection()?.anchorNode).toBe(root.lastChild);
  });

  it('works on a bare first line of text', () => {
    const root = body('---');
    expect(ruleShortcut(root, root.firstChild)).toBe(true);
    expect(root.innerHTML).toBe('<hr><div><br></div>');
  });

  it.each([
    ['inside a bulleted list', '<ul><li id="c">---</li></ul>'],
    ['inside a quote', '<blockquote><div id="c">---</div></blockquote>'],
    ['two dashes', '<div id="c">--</div>'],
    ['mixed marks', '<div id="c">-*-</div>'],
    ['text beside the dashes', '<div id="c">--- a</div>'],
  ])('leaves a line alone %s', (_name, html) => {
    const root = body(html);
    expect(ruleShortcut(root, root.querySelector('#c')!.firstChild)).toBe(false);
    expect(root.innerHTML).toBe(html);
  });
});

describe('the slash menu', () => {
  beforeAll(() => setLang('es'));

  it.each([
    ['hola /', ''],
    ['/tí', 'tí'],
    ['hola /sub', 'sub'],
    ['hola/sub', null],
    ['/sub texto', null],
  ])('%j opens with %j', (before, query) => {
    expect(slashQuery(before)).toBe(query);
  });

  it.each([
    ['', 7],
    ['TITU', 2],
    ['título', 2],
    ['lista', 3],
    ['cita', 1],
    ['zz', 0],
  ])('filters %j without case or accents to %i items', (query, n) => {
    expect(filterSlash(SLASH_ITEMS, query, t)).toHaveLength(n);
  });
});

it.each([
  ['  ejemplo.com/a  ', 'https://ejemplo.com/a'],
  ['HTTP://a.b', 'HTTP://a.b'],
  ['mailto:ana@ejemplo.com', 'mailto:ana@ejemplo.com'],
  ['   ', null],
  ['dos palabras', null],
])('the link %j becomes %j', (typed, url) => {
  expect(normalizeLink(typed)).toBe(url);
});

it('a click on a task’s box ticks and unticks it; elsewhere it does nothing', () => {
  const root = body('<ul data-tasklist="true"><li data-checked="false">a</li></ul><ul><li>b</li></ul>');
  const [task, plain] = Array.from(root.querySelectorAll('li'));
  expect(toggleTaskAt(root, task!, 10)).toBe(true);
  expect(task!.getAttribute('data-checked')).toBe('true');
  expect(toggleTaskAt(root, task!, 10)).toBe(true);
  expect(task!.getAttribute('data-checked')).toBe('false');
  expect(toggleTaskAt(root, task!, 120)).toBe(false);
  expect(toggleTaskAt(root, plain!, 10)).toBe(false);
});
