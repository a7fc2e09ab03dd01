// Typing and formatting in the journal inside the real desktop program: WebKit edits rich text
// differently from Chromium, so the member's road is checked in the program itself. The driver
// cannot synthesise input for a GTK 4 web view, so text goes in through the editing commands
// a keyboard would run (insertText), and keys as the key events the editor listens to.
import { expect, test } from '@playwright/test';
import { endProgram, openProgram, waitFor, type ProgramRun, type ProgramSession } from './desktopProgram';
import { signUp, uniqueEmail, userAction } from './members';

const WAIT = 45_000;
test.setTimeout(240_000);

const run: ProgramRun = {};
let s: ProgramSession | undefined;

test.afterAll(() => endProgram(run));

/** Types into the focused editor as a keyboard would: the editing command, then its input event. */
const type = (text: string) =>
  s!.run(`document.execCommand('insertText', false, arguments[0]); arguments[1](null);`, text);

/** A key press on the focused element (what the editor's key handling sees). */
const press = (key: string, extra: Record<string, boolean> = {}) =>
  s!.run(
    `const [key, extra, done] = arguments;
     const ev = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...extra });
     if (document.activeElement.dispatchEvent(ev) && key === 'Enter') document.execCommand('insertParagraph');
     done(null);`,
    key,
    extra,
  );

const bodyHtml = () =>
  s!.run<string>(`arguments[0](document.querySelector('[data-testid="nota-cuerpo"]').innerHTML)`);

test('in the desktop program a member types a note with a bold word, a rule and a task list', async () => {
  const ana = await signUp(uniqueEmail('desk-journal'));
  s = await openProgram(run, 'desktop-journal');
  expect(await s.signIn(ana)).toBe(ana.userId);

  await s.click('[data-tile="bitacora"]');
  await s.click('[data-testid="nota-nueva"]');
  await s.type('[data-testid="nota-titulo"]', 'Desde el escritorio');
  await s.run(`document.querySelector('[data-testid="nota-cuerpo"]').focus(); arguments[0](null);`);

  await type('Una ');
  await s.click('[data-format="bold"]');
  await type('luz');
  const bold = await s.run<string>(
    `arguments[0](document.querySelector('[data-format="bold"]').getAttribute('aria-pressed'))`,
  );
  expect(bold).toBe('true');
  await s.click('[data-format="bold"]');
  await type(' clara.');
  await press('Enter');
  await type('---');
  await press('Enter');
  await type('/tare');
  const menu = await waitFor(
    () =>
      s!.run<string>(`arguments[0](document.querySelector('[data-testid="slash-menu"]')?.textContent ?? '')`),
    (text) => text.includes('Lista de tareas'),
    10_000,
  );
  expect(menu).toContain('Lista de tareas');
  await press('Enter');
  await type('Respirar');

  const html = await bodyHtml();
  expect(html).toMatch(/Una <(b|strong)>luz<\/(b|strong)> clara\./);
  expect(html).toContain('<hr>');
  expect(html).toMatch(/<ul data-tasklist="true"><li data-checked="false">Respirar(<br>)?<\/li><\/ul>/);

  const status = await waitFor(
    () => s!.run<string>(`arguments[0](document.querySelector('[data-testid="nota-estado"]').textContent)`),
    (text) => text === 'Sincronizado',
    WAIT,
  );
  expect(status).toBe('Sincronizado');
  const notes = (await userAction(ana, 'get_my_notas', {})).body as {
    notas: { title: string; body: string }[];
  };
  expect(notes.notas.map((n) => n.title)).toEqual(['Desde el escritorio']);
  expect(notes.notas[0]!.body).toMatch(/<(b|strong)>luz<\/(b|strong)>/);
  expect(notes.notas[0]!.body).toContain('<li data-checked="false">Respirar');
});
