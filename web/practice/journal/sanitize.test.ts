// @vitest-environment jsdom
// DOMPurify needs a complete DOM; happy-dom mis-walks what it parses.
import { describe, expect, it } from 'vitest';
import { isPlainText, plainToHtml, safeHtml, sanitizeBody } from './sanitize';

describe('sanitising a body', () => {
  it.each([
    [
      'handlers, styles and foreign links go',
      '<p onclick="x">Hola<style>y</style></p><a href="ftp://z">enlace</a>',
      '<p>Hola</p>enlace',
    ],
    [
      'every kept element stays',
      '<h1>T</h1><h2>S</h2><div>a<br>b</div><blockquote>c</blockquote><hr><ol><li>1</li></ol><p><strong>b</strong><b>b</b><em>i</em><i>i</i><u>u</u><s>s</s><strike>x</strike></p>',
      '<h1>T</h1><h2>S</h2><div>a<br>b</div><blockquote>c</blockquote><hr><ol><li>1</li></ol><p><strong>b</strong><b>b</b><em>i</em><i>i</i><u>u</u><s>s</s><strike>x</strike></p>',
    ],
    ['a palette colour is kept', '<span data-color="gold">a</span>', '<span data-color="gold">a</span>'],
    [
      'the default colour is kept',
      '<span data-color="default">a</span>',
      '<span data-color="default">a</span>',
    ],
    [
      'a highlight and none are kept',
      '<span data-hl="pink">a</span><span data-hl="none">b</span>',
      '<span data-hl="pink">a</span><span data-hl="none">b</span>',
    ],
    ['an unknown colour leaves a bare span, unwrapped', '<span data-color="red">a</span>', 'a'],
    ['a highlight of "default" is not a highlight', '<span data-hl="default">a</span>', 'a'],
    [
      'a span keeps its colour, not its style',
      '<span style="color:red" data-color="cyan" class="x">a</span>',
      '<span data-color="cyan">a</span>',
    ],
    [
      'http, https and mailto links stay',
      '<a href="http://a.b">1</a><a href="HTTPS://a.b">2</a><a href="mailto:a@b.c">3</a>',
      '<a href="http://a.b">1</a><a href="HTTPS://a.b">2</a><a href="mailto:a@b.c">3</a>',
    ],
    ['a javascript link is unwrapped', '<a href="javascript:alert(1)">x</a>', 'x'],
    ['a relative link is unwrapped', '<a href="/x" target="_blank">x</a>', 'x'],
    [
      'a task list keeps its mark and its ticks',
      '<ul data-tasklist="1"><li data-checked="true">a</li><li data-checked="yes">b</li></ul>',
      '<ul data-tasklist="true"><li data-checked="true">a</li><li data-checked="false">b</li></ul>',
    ],
    [
      'marks on other elements go',
      '<p data-checked="true" data-color="cyan">a</p><li data-tasklist="">b</li>',
      '<p>a</p><li>b</li>',
    ],
    [
      'dropped elements lose their content',
      '<script>1</script><iframe>2</iframe><object>3</object><embed><link><meta>ok<!-- c -->',
      'ok',
    ],
    [
      'other elements give way to their children',
      '<section><h3>t</h3><img src="x" onerror="y"><table><tr><td>c</td></tr></table></section>',
      'tc',
    ],
  ])('%s', (_name, input, output) => {
    expect(sanitizeBody(input)).toBe(output);
  });
});

describe('plain-text bodies', () => {
  it.each([
    ['Hola\nmundo', true],
    ['a < b & c > d', true],
    ['# Título\n**negrita**', true],
    ['<p>x</p>', false],
    ['texto<br>más', false],
    ['<a href="https://x">y</a>', false],
    ['<H3 class="c">x</H3>', false],
    ['<abbr>x</abbr>', true],
  ])('%j is plain text: %s', (body, plain) => {
    expect(isPlainText(body)).toBe(plain);
  });

  it('are shown as escaped lines, an empty line as a break', () => {
    expect(plainToHtml('a < b\r\n\n<script>&')).toBe(
      '<div>a &lt; b</div><div><br></div><div>&lt;script&gt;&amp;</div>',
    );
    expect(safeHtml('uno\ndos')).toBe('<div>uno</div><div>dos</div>');
  });
});
