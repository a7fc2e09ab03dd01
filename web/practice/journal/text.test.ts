// @vitest-environment jsdom
// DOMPurify needs a complete DOM; happy-dom mis-walks what it parses.
import { describe, expect, it } from 'vitest';
import { exportText, plainText } from './text';

describe('plain text of a body', () => {
  it.each([
    [
      'line ends become spaces, entities decoded',
      '<h1>Día</h1><p>uno&nbsp;&amp;&lt;dos&gt;</p><div>tres<br>cuatro</div><ul><li>a</li><li>b</li></ul>',
      'Día uno &<dos> tres cuatro a b',
    ],
    ['quotes decoded', '<p>&#39;a&apos; &quot;b&quot;</p>', '\'a\' "b"'],
    [
      'dropped content is not searchable',
      '<p>ver</p><script>oculto</script><STYLE a="b">p{}</style><!-- nota -->',
      'ver',
    ],
    [
      'plain text: headings, bold, bullets and code',
      '# Título\n## Sub\n**fuerte** y `código`\n- uno\n* dos',
      'Título Sub fuerte y código • uno • dos',
    ],
    ['white space collapses', '  a \n\n\t b  ', 'a b'],
  ])('%s', (_name, body, text) => {
    expect(plainText(body)).toBe(text);
  });
});

describe('export text of a body', () => {
  it.each([
    [
      'lists, tasks, rules and blocks',
      '<h1>Día</h1><p>uno  &nbsp; dos</p><ol><li>a</li><li>b</li></ol><ul data-tasklist="true"><li data-checked="true">hecha</li><li data-checked="false">pendiente</li></ul><ul><li>punto</li></ul><hr><blockquote>cita</blockquote>',
      'Día\nuno dos\n1. a\n2. b\n\n☑ hecha\n☐ pendiente\n\n• punto\n\n────────\ncita',
    ],
    [
      'breaks, and three or more line breaks become two',
      '<div>a<br>b</div><div><br></div><div><br></div><div><br></div><div>c</div>',
      'a\nb\n\nc',
    ],
    ['plain text is only normalised and trimmed', '  # a\r\n**b**  \n', '# a\n**b**'],
  ])('%s', (_name, body, text) => {
    expect(exportText(body)).toBe(text);
  });
});
