import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLang, t } from '../../core/i18n';
import { aiAllowed, setAiAllowed, subscribe } from './consent';
import { createPrefsStore, DEFAULT_PREFS, prefsKey } from './prefs';
import { MirrorContextSection } from './settings/MirrorSettings';
import {
  band,
  medalsLine,
  monthsText,
  pillarLabel,
  pillarTrend,
  relativeDay,
  streakLine,
  type SnapshotAnswer,
  visionLine,
} from './snapshot';
import { SnapshotView } from './SnapshotView';

vi.mock('../../core/sensory', () => ({ feedback: vi.fn(), haptic: vi.fn() }));

async function settle() {
  await act(async () => {
    await new Promise((r) => setTimeout(r, 0));
  });
}

beforeEach(() => setLang('es'));
afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe('AI consent', () => {
  it('a change is seen at once by every subscriber and stored as 1/0, once per change', async () => {
    const first = vi.fn();
    const second = vi.fn();
    const offs = [subscribe(first), subscribe(second)];
    setAiAllowed(false);
    expect(aiAllowed()).toBe(false);
    expect(second).toHaveBeenCalledWith(false);
    expect(localStorage.getItem('hcy-ai-on')).toBe('0');
    setAiAllowed(false);
    expect(first).toHaveBeenCalledTimes(1);
    setAiAllowed(true);
    expect(localStorage.getItem('hcy-ai-on')).toBe('1');
    expect(second.mock.calls).toEqual([[false], [true]]);
    offs.forEach((off) => off());
  });

  it.each([
    [null, true],
    ['0', false],
    ['1', true],
    ['no', true],
  ])('stored %s reads as allowed = %s at start', async (stored, expected) => {
    if (stored !== null) localStorage.setItem('hcy-ai-on', stored);
    vi.resetModules();
    const fresh = await import('./consent');
    expect(fresh.aiAllowed()).toBe(expected);
  });
});

describe('context preferences', () => {
  it('shows the stored copy over the defaults, then the server record; a refusal keeps it', async () => {
    localStorage.setItem(prefsKey('u1'), JSON.stringify({ dreams_enabled: true, master_enabled: 'x' }));
    const answers: unknown[] = [{ ok: false, error: 'not_found' }, 'nada', { master_enabled: false }];
    const store = createPrefsStore('u1', async () => answers.shift());
    expect(store.prefs.value).toEqual({ ...DEFAULT_PREFS, dreams_enabled: true });
    await store.refresh();
    await store.refresh();
    expect(store.prefs.value).toEqual({ ...DEFAULT_PREFS, dreams_enabled: true });
    await store.refresh();
    expect(store.prefs.value).toEqual({
      master_enabled: false,
      dreams_enabled: false,
      memoria_enabled: true,
    });
    expect(JSON.parse(localStorage.getItem(prefsKey('u1'))!)).toEqual(store.prefs.value);
  });

  it('a press sends one field and keeps the new value even when the write fails', async () => {
    const sent: Array<[string, unknown]> = [];
    const store = createPrefsStore('u1', async (action, params) => {
      sent.push([action, params]);
      throw new Error('offline');
    });
    store.set('memoria_enabled', false);
    expect(store.prefs.value.memoria_enabled).toBe(false);
    expect(JSON.parse(localStorage.getItem(prefsKey('u1'))!).memoria_enabled).toBe(false);
    await settle();
    expect(sent).toEqual([['set_espejo_context_prefs', { p_memoria: false }]]);
    expect(store.prefs.value.memoria_enabled).toBe(false);
  });

  it('turning the context off dims the other two rows and keeps their values', async () => {
    const sent: unknown[] = [];
    render(
      <MirrorContextSection
        memberId="u2"
        call={async (a, p) => (a === 'get_espejo_context_prefs' ? { dreams_enabled: true } : sent.push(p))}
      />,
    );
    await settle();
    const row = (id: string) => document.querySelector(`[data-ajuste="${id}"]`)!;
    const pressed = (id: string) => row(id).querySelector('[aria-pressed="true"]')!.textContent;
    fireEvent.click(screen.getAllByRole('button', { name: 'Apagado' })[0]!);
    expect(sent).toEqual([{ p_master: false }]);
    expect(row('suenos').classList.contains('is-dimmed')).toBe(true);
    expect(row('memoria').classList.contains('is-dimmed')).toBe(true);
    expect(row('master').classList.contains('is-dimmed')).toBe(false);
    expect([pressed('suenos'), pressed('memoria')]).toEqual(['Encendido', 'Encendido']);
  });
});

describe('card rules', () => {
  it.each([
    [
      'months',
      () => [
        monthsText(t, 0),
        monthsText(t, 0.5),
        monthsText(t, 1),
        monthsText(t, 4),
        monthsText(t, undefined),
      ],
      [null, null, '1 mes usando el Talmeris', '4 meses usando el Talmeris', null],
    ],
    [
      'labels',
      () => [pillarLabel(t, 'fisico'), pillarLabel(t, 'propio'), pillarLabel(t, 'intuicion')],
      ['Cuerpo', 'Ángulo propio', 'intuicion'],
    ],
    [
      'trends',
      () => [
        pillarTrend(60, 60),
        pillarTrend(60, 50),
        pillarTrend(60, 72),
        pillarTrend(60, undefined),
        pillarTrend(60, '50'),
      ],
      [null, { arrow: '↑', prev: 50 }, { arrow: '↓', prev: 72 }, null, null],
    ],
    [
      'bands',
      () => [band(0), band(39), band(40), band(69), band(70), band(100)],
      ['bajo', 'bajo', 'medio', 'medio', 'alto', 'alto'],
    ],
    [
      'days',
      () => [
        relativeDay(t, 0),
        relativeDay(t, 1),
        relativeDay(t, 5),
        relativeDay(t, -1),
        relativeDay(t, undefined),
      ],
      ['hoy', 'ayer', 'hace 5 días', '', ''],
    ],
    [
      'streaks',
      () => [
        streakLine(t, { titulo: 'Agua', dias: 4, record_dias: 9 }),
        streakLine(t, { titulo: 'Agua', en_pausa: true, dias: 0, record_dias: 0 }),
      ],
      ['«Agua» · 4 días viva · récord 9', '«Agua» · en pausa'],
    ],
    [
      'chosen reality',
      () => [
        visionLine(t, { pilar: 'orbita', vision: 'Una casa llena de amigos' }),
        visionLine(t, { pilar: 'propio', vision: '¿Dónde vivo? — Junto al mar' }),
      ],
      ['Vínculos: Una casa llena de amigos', 'Ángulo propio: ¿Dónde vivo? — Junto al mar'],
    ],
    [
      'medals',
      () => [
        medalsLine(t, { n: 0, ultima: 'Aurora' }),
        medalsLine(t, { n: 3, ultima: 'Aurora' }),
        medalsLine(t, { n: 2 }),
      ],
      [null, '3 medallas · Aurora', '2 medallas'],
    ],
  ])('%s', (_name, got, expected) => {
    expect(got()).toEqual(expected);
  });
});

const READY: SnapshotAnswer = {
  enabled: true,
  block: 'Contexto vivo del miembro:\n- Índice de luz: 64/100',
  context: {
    perfil: { nombre: 'Ana', meses_en_el_talmeris: 1 },
    indice_luz: 64,
    pilares: [
      { key: 'fisico', val: 55, prev: 40 },
      { key: 'mental', val: 70, prev: 70 },
      { key: 'emocional', val: 30 },
    ],
    ultimo_escaneo_dias: 2,
    rachas: [{ titulo: 'Cero azúcar', en_pausa: false, dias: 3, record_dias: 3 }],
    plan_vuelo: { hoy: [{ t: 'Caminar', sellada: true }, { t: 'Leer' }], semana_pendientes: 2 },
    memoria: 'Le ayuda caminar al amanecer.',
    memoria_enabled: true,
    dreams_enabled: false,
  },
};

function mountView(answers: SnapshotAnswer[], call: (a: string) => Promise<unknown> = async () => null) {
  const request = vi.fn(async () => answers.shift() ?? { error: 'network' });
  const onClose = vi.fn();
  render(<SnapshotView onClose={onClose} request={request} call={call} />);
  return { request, onClose };
}
const state = () => document.querySelector('[data-ectx-state]')!.getAttribute('data-ectx-state');
const card = (id: string) => document.querySelector(`[data-ectx-card="${id}"]`);

describe('the snapshot view', () => {
  it('reads, then shows the cards: arrows only where the previous reading differs', async () => {
    const { request } = mountView([READY]);
    expect(state()).toBe('cargando');
    expect(screen.getByText('Leyendo tu campo…')).toBeTruthy();
    await settle();
    expect(request).toHaveBeenCalledWith('es');
    expect(state()).toBe('listo');
    expect(card('persona')!.textContent).toContain('1 mes usando el Talmeris');
    expect(document.querySelector('[data-ectx-indice]')!.textContent).toBe('64');
    const trend = (key: string) =>
      document.querySelector(`[data-ectx-pilar="${key}"] .ectx-bar__trend`)!.textContent;
    expect([trend('fisico'), trend('mental'), trend('emocional')]).toEqual(['↑ 40', '', '']);
    expect(document.querySelector('[data-ectx-pilar="emocional"] .ectx-bar__val')!.className).toContain(
      'ectx-band--bajo',
    );
    expect(card('pilares')!.textContent).toContain('Último escaneo: hace 2 días');
    expect(card('rachas')!.textContent).toBe('Rachas«Cero azúcar» · 3 días viva · récord 3');
    expect(card('plan')!.textContent).toBe('Plan de Vuelo◆ Caminar◇ LeerPendientes el resto de la semana: 2');
    expect(screen.getByText('Tus sueños no se comparten con el Espejo.')).toBeTruthy();
    expect(card('sendero')).toBeNull();
    expect(card('medallas')).toBeNull();
  });

  it('without pillars the Pillars card says so; the Memory card is always there', async () => {
    mountView([{ enabled: true, context: { memoria_enabled: true, dreams_enabled: true }, block: '' }]);
    await settle();
    expect(card('pilares')!.textContent).toContain('Aún no hay escaneos');
    expect(card('memoria')!.textContent).toContain('Aún no hay memoria');
    expect(screen.getByRole('button', { name: 'Aprender de mis charlas anteriores' })).toBeTruthy();
    expect(card('persona')).toBeNull();
    expect(screen.queryByText('Ver el texto exacto que recibe', { exact: false })).toBeNull();
  });

  it('context off: the "Contexto vivo apagado" card', async () => {
    mountView([{ enabled: false, context: { memoria_enabled: true }, block: '' }]);
    await settle();
    expect(state()).toBe('apagado');
    expect(card('apagado')!.textContent).toContain('Contexto vivo apagado');
    expect(card('pilares')).toBeNull();
  });

  it('an error offers a retry that asks again', async () => {
    const { request } = mountView([{ error: 'network' }, READY]);
    await settle();
    expect(state()).toBe('error');
    fireEvent.click(screen.getByRole('button', { name: 'Reintentar' }));
    expect(state()).toBe('cargando');
    await settle();
    expect(request).toHaveBeenCalledTimes(2);
    expect(state()).toBe('listo');
  });

  it('unfolds the exact block, monospaced and pre-wrapped', async () => {
    mountView([READY]);
    await settle();
    expect(document.querySelector('.ectx-block')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: /Ver el texto exacto que recibe/ }));
    expect(document.querySelector('pre.ectx-block')!.textContent).toBe(READY.block);
  });

  it('forgetting asks first, disables the buttons while it runs, then shows the status', async () => {
    let finish: (v: unknown) => void = () => {};
    const calls: string[] = [];
    mountView([READY], (a) => {
      calls.push(a);
      return new Promise((r) => (finish = r));
    });
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Olvidar todo' }));
    expect(calls).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: 'Sí, olvidar' }));
    expect(calls).toEqual(['espejo_memoria_forget']);
    expect((screen.getByRole('button', { name: 'Sí, olvidar' }) as HTMLButtonElement).disabled).toBe(true);
    expect(
      (screen.getByRole('button', { name: 'Reescribir desde cero' }) as HTMLButtonElement).disabled,
    ).toBe(true);
    finish({ ok: true, success: true });
    await settle();
    expect(card('memoria')!.textContent).not.toContain('amanecer');
    expect(card('memoria')!.textContent).toContain('Memoria olvidada');
  });

  it('a failed rewrite shows the error line and keeps the note', async () => {
    mountView([READY], async () => ({ ok: false, error: 'internal' }));
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Reescribir desde cero' }));
    fireEvent.click(screen.getByRole('button', { name: 'Sí, reescribir' }));
    await settle();
    expect(card('memoria')!.textContent).toContain('amanecer');
    expect(screen.getByRole('alert').textContent).toBe('No se pudo completar. Intenta de nuevo.');
  });

  it('Escape closes; memory off shows its line', async () => {
    const { onClose } = mountView([{ ...READY, context: { ...READY.context, memoria_enabled: false } }]);
    await settle();
    expect(card('memoria')!.textContent).toContain('Memoria apagada');
    expect(card('memoria')!.textContent).not.toContain('amanecer');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
