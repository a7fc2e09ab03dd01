// The Path of Light inside the real desktop program, in Spanish, for which the program has no
// recognition model: the affirmations offer no listening and the gratitude note no dictation,
// so the member taps and confirms; seals reach the server; the sky (WebGL, or the gradient sun
// without graphics hardware) draws. The path's frame rate there is written to the test's output.
import { expect, test } from '@playwright/test';
import { endProgram, openProgram, waitFor, type ProgramRun, type ProgramSession } from './desktopProgram';
import { signUp, uniqueEmail, userAction } from './members';

const WAIT = 45_000;
test.setTimeout(240_000);

const run: ProgramRun = {};
let s: ProgramSession | undefined;

test.afterAll(() => endProgram(run));

const read = <T>(expression: string) => s!.run<T>(`arguments[0](${expression})`);
const until = <T>(expression: string, accept: (v: T) => boolean) =>
  waitFor(() => read<T>(expression), accept, WAIT);
/** Clicks `css` once shown and on top; a medal celebration in the way is tapped closed first. */
async function tap(css: string): Promise<void> {
  const error = await waitFor(
    () =>
      s!.run<string | null>(
        `const [css, done] = arguments;
         const medal = document.querySelector('.rt-medal');
         if (medal) { medal.click(); return done('a medal was in the way'); }
         const el = document.querySelector(css);
         if (!el) return done('no element ' + css);
         el.scrollIntoView({ block: 'center' });
         const r = el.getBoundingClientRect();
         const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
         if (!r.width || !top || !(el === top || el.contains(top))) return done(css + ' is hidden or covered');
         el.click();
         done(null);`,
        css,
      ),
    (e) => e === null,
    WAIT,
  );
  if (error) throw new Error(error);
}
const pressed = (key: string) =>
  `document.querySelector('[data-ritual="${key}"]')?.getAttribute('aria-pressed')`;

test('in the desktop program without a recognition model a member taps and confirms the ritual, and the sky draws', async () => {
  const ana = await signUp(uniqueEmail('desk-ritual'));
  const catalog = (await userAction(ana, 'get_ritual_afirmaciones', { p_lang: 'es' })).body as {
    categorias: { afirmaciones: { id: string }[] }[];
  };
  const first = catalog.categorias[0]!.afirmaciones[0]!.id;
  await userAction(ana, 'set_ritual_afirmaciones_sel', { p_ids: [first] });

  s = await openProgram(run, 'desktop-ritual');
  expect(await s.signIn(ana)).toBe(ana.userId);
  await s.run(
    `window.dispatchEvent(new CustomEvent('hcy-goto-tab', { detail: { tab: 'sendero' } })); arguments[0](null);`,
  );
  expect(await until<number>(`document.querySelectorAll('[data-ritual]').length`, (n) => n === 6)).toBe(6);

  // The sky: WebGL drawing into its canvas, or the gradient sun.
  const sky = await until<string>(
    `document.querySelector('[data-sky]').getAttribute('data-sky')`,
    (drawing) => drawing !== 'trial',
  );
  const drawn = await read<boolean>(
    sky === 'webgl'
      ? `(() => { const c = document.querySelector('.rt-sky__gl'); return c.width > 0 && c.height > 0 && c.width <= Math.ceil(c.clientWidth * 1.5); })()`
      : `getComputedStyle(document.querySelector('.rt-sun')).backgroundImage.includes('gradient')`,
  );
  expect(drawn).toBe(true);
  const fps = await s.run<number>(
    `const done = arguments[0]; let n = 0; const t0 = performance.now();
     const tick = () => { n++; const t = performance.now() - t0; if (t < 3000) requestAnimationFrame(tick); else done(Math.round((n * 1000) / t)); };
     requestAnimationFrame(tick);`,
  );
  test.info().annotations.push({ type: 'sky', description: `${sky}, ${fps} frames per second` });
  console.log(`Path of Light in the desktop program: ${sky} sky, ${fps} frames per second`);

  await tap('[data-ritual="sol"]');
  expect(await until<string | null>(pressed('sol'), (v) => v === 'true')).toBe('true');

  // No dictation: the note is typed.
  await tap('[data-ritual="agradecimiento"]');
  expect(await read<boolean>(`!!document.querySelector('.rt-dictate')`)).toBe(false);
  await s.type('.rt-note', 'Por la calma');
  await tap('.rt-sheet__actions .hcy-btn--primary');
  expect(await until<string | null>(pressed('agradecimiento'), (v) => v === 'true')).toBe('true');

  // No listening: the affirmation is tapped and confirmed.
  await tap('[data-ritual="afirmaciones"]');
  expect(await read<boolean>(`!!document.querySelector('.rt-listen')`)).toBe(false);
  expect(await read<boolean>(`!!document.querySelector('[data-testid="sendero-sin-voz"]')`)).toBe(true);
  await tap('.rt-affirmation');
  await tap('.rt-sheet__actions .hcy-btn--primary');
  expect(await until<string | null>(pressed('afirmaciones'), (v) => v === 'true')).toBe('true');

  // The seals show at once; the server holds them once their answers are in.
  const sealed = async () => {
    const day = (await userAction(ana, 'get_ritual_diario', { p_lang: 'es' })).body as {
      today: { activity_key: string; note: string | null }[];
    };
    return Object.fromEntries(day.today.map((t) => [t.activity_key, t.note]));
  };
  await expect
    .poll(sealed, { timeout: WAIT })
    .toEqual({ sol: null, agradecimiento: 'Por la calma', afirmaciones: null });
});
