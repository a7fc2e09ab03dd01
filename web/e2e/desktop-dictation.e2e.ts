// Dictation in the real desktop program: the test desktop gets a microphone of its own (a
// PulseAudio null sink whose monitor is the default source), espeak-ng's "hello world" is
// played into it with paplay, and the page's SpeechRecognition, the host's recogniser, hears it
// as it is said and then as the phrase. The phrase is one Debian's English model hears reliably
// from a synthetic voice. In Spanish, which has no model, recognition is unavailable.
import { expect, test } from '@playwright/test';
import { execFile, execFileSync, spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import {
  endProgram,
  openProgram,
  waitFor,
  type Desktop,
  type ProgramRun,
  type ProgramSession,
} from './desktopProgram';

test.setTimeout(120_000);

const run: ProgramRun = {};
let s: ProgramSession | undefined;

// The sound server carries the desktop's tag and ends with it.
test.afterAll(() => endProgram(run));

/** A sound server for the desktop whose default source hears what is played to "microphone". */
async function startMicrophone(d: Desktop): Promise<void> {
  const env = { ...process.env, ...d.env };
  spawn(
    'pulseaudio',
    [
      '--daemonize=no',
      '--exit-idle-time=-1',
      '-n',
      '--disable-shm=yes',
      '--load=module-native-protocol-unix auth-anonymous=1',
      '--load=module-null-sink sink_name=microphone',
    ],
    { env, stdio: 'ignore' },
  );
  const socket = join(d.env.XDG_RUNTIME_DIR!, 'pulse', 'native');
  expect(
    await waitFor(
      async () => existsSync(socket),
      (up) => up,
      10_000,
    ),
  ).toBe(true);
  await promisify(execFile)('pactl', ['set-default-source', 'microphone.monitor'], { env });
}

interface Heard {
  type: string;
  final?: boolean;
  transcript?: string;
  error?: string;
}

const heard = () => s!.run<Heard[]>(`arguments[0](window.__heard ?? [])`);

const setLanguage = async (lang: 'en' | 'es') => {
  await s!.run(`localStorage.setItem('hcy-lang', arguments[0]); arguments[1](null);`, lang);
  await s!.reload();
};

test('the page hears the microphone through the host recogniser in English, and has none in Spanish', async () => {
  let phrase = '';
  s = await openProgram(run, 'desktop-dictation', async (desktop, home) => {
    await startMicrophone(desktop);
    phrase = join(home, 'phrase.wav');
    execFileSync('espeak-ng', ['-v', 'en-us+m1', '-s', '160', '-w', phrase, 'hello world']);
  });
  await setLanguage('en');
  const started = await waitFor(
    () =>
      s!.run<string | null>(
        `const done = arguments[0];
         const Recognition = window.SpeechRecognition;
         if (!Recognition) return done('no SpeechRecognition');
         const r = new Recognition();
         r.lang = 'en-US';
         r.interimResults = true;
         const heard = (window.__heard = []);
         r.onaudiostart = () => heard.push({ type: 'audiostart' });
         r.onresult = (e) => {
           const result = e.results[e.resultIndex];
           heard.push({ type: 'result', final: result.isFinal, transcript: result[0].transcript });
         };
         r.onerror = (e) => heard.push({ type: 'error', error: e.error });
         r.onend = () => heard.push({ type: 'end' });
         r.start();
         done(null);`,
      ),
    // The page offers it once the host has named its languages.
    (error) => error === null,
    10_000,
  );
  expect(started).toBeNull();
  // What is played before the microphone is heard would be lost.
  await waitFor(heard, (h) => h.length > 0, 20_000);
  expect((await heard())[0]).toEqual({ type: 'audiostart' });

  await promisify(execFile)('paplay', ['-d', 'microphone', phrase], {
    env: { ...process.env, ...run.desktop!.env },
  });
  const events = await waitFor(heard, (h) => h.some((e) => e.type === 'end'), 30_000);
  const results = events.filter((e) => e.type === 'result');
  expect(events.filter((e) => e.type === 'error')).toEqual([]);
  expect(results.at(-1)).toEqual({ type: 'result', final: true, transcript: 'hello world' });
  expect(results.slice(0, -1).length).toBeGreaterThan(0);
  expect(results.slice(0, -1).every((e) => e.final === false)).toBe(true);
  expect(events.at(-1)).toEqual({ type: 'end' });

  await setLanguage('es');
  const spanish = await s.run<{ languages: string[]; offered: string[] }>(
    `const done = arguments[0];
     // The page asked for the host's languages at start; once this answer is in, so is its own.
     window.__talmerisBridge.invoke('speech.languages').then((languages) =>
       done({
         languages,
         offered: ['SpeechRecognition', 'webkitSpeechRecognition'].filter((n) => window[n] !== undefined),
       }));`,
  );
  expect(spanish).toEqual({ languages: ['en-us'], offered: [] });
  expect(await s.bridge('speech.start', { lang: 'es-MX' })).toEqual({
    ok: false,
    error: 'language-not-supported',
  });
});
