import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { on } from '../../core/events';
import { vibrate } from '../../core/sensory';
import { setLang } from '../../core/i18n';
import { RitualView } from './RitualView';
import { TODAY_CHECK_MS } from '../useClock';
import { createRitualStore, type Caller } from './store';

vi.mock('../../core/sensory', () => ({ feedback: vi.fn(), haptic: vi.fn(), vibrate: vi.fn() }));

/** A server with the six built-in rituals, answering like the local services. */
function server(o: { total?: number; failSeal?: boolean; only?: string[]; affirmation?: string } = {}) {
  const sealed = new Set<string>();
  let today = 0;
  let total = o.total ?? 0;
  const points: Record<string, number> = { agradecimiento: 15 };
  const calls: { action: string; params: Record<string, unknown> }[] = [];
  const config = ['sol', 'ejercicio', 'meditacion', 'afirmaciones', 'agradecimiento', 'grounding'].map(
    (k, i) => ({
      activity_key: k,
      enabled: !o.only || o.only.includes(k),
      sort_order: (i + 1) * 10,
    }),
  );
  const call: Caller = async (action, params) => {
    calls.push({ action, params });
    switch (action) {
      case 'get_ritual_diario':
        return {
          catalog: [],
          config,
          today: [...sealed].map((k) => ({ activity_key: k, note: null })),
          today_fotones: today,
          total_fotones: total,
          streak: 1,
          afirmaciones_chosen: 0,
        };
      case 'get_ritual_personalizado':
        return { items: [] };
      case 'get_ritual_afirmaciones':
        return {
          categorias: [
            { id: 'c1', nombre: 'Abundancia', afirmaciones: [{ id: 'a1', texto: o.affirmation ?? '' }] },
          ],
          selected_ids: o.affirmation ? ['a1'] : [],
          custom: [],
        };
      case 'toggle_ritual': {
        if (o.failSeal) return null;
        const key = String(params.p_activity);
        const n = points[key] ?? 10;
        const checked = !sealed.has(key);
        if (checked) sealed.add(key);
        else sealed.delete(key);
        today += checked ? n : -n;
        total += checked ? n : -n;
        return { checked, today_fotones: today, total_fotones: total };
      }
      case 'set_ritual_config':
        return { ok: true };
      case 'grant_sendero_bonus':
        return { ok: true, granted: true, fotones: 30, today_fotones: today + 30, total_fotones: total + 30 };
      default:
        return null;
    }
  };
  /** The practice day ends: nothing is sealed on the new one. */
  const newDay = () => {
    sealed.clear();
    today = 0;
  };
  return { call, calls, newDay };
}

/** A scripted recogniser in the platform's place: each one started is kept in the list answered. */
function scriptedRecognition() {
  const heard: { onresult: ((e: unknown) => void) | null; stopped: boolean }[] = [];
  class FakeRecognition {
    lang = '';
    continuous = false;
    interimResults = false;
    onresult: ((e: unknown) => void) | null = null;
    onend: (() => void) | null = null;
    onerror = null;
    stopped = false;
    start() {
      heard.push(this);
    }
    stop() {
      this.stopped = true;
    }
    abort() {}
  }
  vi.stubGlobal('SpeechRecognition', FakeRecognition);
  return heard;
}

async function settle() {
  await act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });
}

function show(call: Caller, now?: () => number) {
  const store = createRitualStore({ memberId: 'user_t', call, now, wait: async () => {} });
  render(<RitualView store={store} onBack={() => {}} />);
  return store;
}

describe('the Path of Light', () => {
  beforeEach(() => setLang('es'));
  afterEach(() => {
    cleanup();
    localStorage.clear();
  });

  it('shows the visible rituals and the total without today', async () => {
    const s = server({ total: 120 });
    show(s.call);
    await settle();
    expect([...document.querySelectorAll('[data-ritual]')].map((e) => e.getAttribute('data-ritual'))).toEqual(
      ['sol', 'ejercicio', 'meditacion', 'agradecimiento', 'grounding'],
    );
    fireEvent.click(screen.getByRole('button', { name: 'Sellar Sol diario' }));
    await settle();
    expect(screen.getByTestId('sendero-hoy').textContent).toBe('+10');
    expect(screen.getByTestId('sendero-total').textContent).toBe('120');
    expect(screen.getByTestId('sendero-contador').textContent).toBe('1/5');
    expect(vi.mocked(vibrate)).toHaveBeenLastCalledWith(20);
    expect(document.querySelector('[data-testid="sendero-destello"]')).not.toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Quitar el sello de Sol diario' }));
    await settle();
    expect(vi.mocked(vibrate)).toHaveBeenLastCalledWith(8);
    expect(screen.getByTestId('sendero-contador').textContent).toBe('0/5');
  });

  it('left open across midnight, shows the new day with nothing sealed', async () => {
    let now = Date.parse('2026-03-04T04:58:30Z'); // 23:58:30 of March 3 in the practice zone
    const s = server();
    vi.useFakeTimers();
    try {
      show(s.call, () => now);
      await settle();
      fireEvent.click(screen.getByRole('button', { name: 'Sellar Sol diario' }));
      await settle();
      expect(screen.getByTestId('sendero-hoy').textContent).toBe('+10');

      now += 120_000;
      s.newDay();
      await act(async () => {
        await vi.advanceTimersByTimeAsync(TODAY_CHECK_MS);
      });
      expect(screen.getByRole('button', { name: 'Sellar Sol diario' }).getAttribute('aria-pressed')).toBe(
        'false',
      );
      expect(screen.getByTestId('sendero-hoy').textContent).toBe('+0');
      expect(screen.getByTestId('sendero-contador').textContent).toBe('0/5');
    } finally {
      vi.useRealTimers();
    }
  });

  it('affirmations heard aloud and confirmed by a tap before the automatic seal are sealed once, not sealed and un-sealed', async () => {
    const heard = scriptedRecognition();
    vi.useFakeTimers();
    try {
      const s = server({ affirmation: 'Yo soy abundancia infinita' });
      show(s.call);
      await settle();
      fireEvent.click(screen.getByRole('button', { name: 'Sellar Afirmaciones' }));
      fireEvent.click(screen.getByRole('button', { name: /Decirlas en voz alta/ }));
      const said = { results: [[{ transcript: 'yo soy abundancia infinita' }]] };
      act(() => heard[0]!.onresult!(said));
      act(() => heard[0]!.onresult!(said)); // the recogniser's final result after the interim one
      fireEvent.click(screen.getByRole('button', { name: 'Confirmar afirmaciones · +10' }));
      await settle();
      await act(async () => {
        await vi.advanceTimersByTimeAsync(2000);
      });
      expect(s.calls.filter((c) => c.action === 'toggle_ritual')).toHaveLength(1);
      expect(screen.getByRole('button', { name: 'Quitar el sello de Afirmaciones' })).toBeTruthy();
    } finally {
      vi.useRealTimers();
      vi.unstubAllGlobals();
    }
  });

  it('a card dragged by its grip takes its new place, and the order goes to the server numbered by tens', async () => {
    const s = server();
    show(s.call);
    await settle();
    // Rows 50 px tall, 60 px apart, in document order.
    const rect = vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (
      this: Element,
    ) {
      const i = [...document.querySelectorAll('[data-ritual-row]')].indexOf(this);
      return {
        top: i * 60,
        height: 50,
        left: 0,
        width: 300,
        bottom: i * 60 + 50,
        right: 300,
        x: 0,
        y: i * 60,
      } as DOMRect;
    });
    const grip = screen.getByRole('button', { name: 'Mover Sol diario' });
    fireEvent.pointerDown(grip, { button: 0, pointerId: 1, clientX: 280, clientY: 25 });
    fireEvent.pointerMove(grip, { pointerId: 1, clientX: 280, clientY: 140 });
    const order = () =>
      [...document.querySelectorAll('[data-ritual]')].map((e) => e.getAttribute('data-ritual'));
    expect(order()).toEqual(['ejercicio', 'sol', 'meditacion', 'agradecimiento', 'grounding']);
    expect(s.calls.some((c) => c.action === 'set_ritual_config')).toBe(false);
    fireEvent.pointerUp(grip, { pointerId: 1, clientX: 280, clientY: 140 });
    await settle();
    rect.mockRestore();
    const sent = s.calls.find((c) => c.action === 'set_ritual_config')?.params.p_config as {
      activity_key: string;
      sort_order: number;
    }[];
    expect(Object.fromEntries(sent.map((c) => [c.activity_key, c.sort_order]))).toMatchObject({
      ejercicio: 10,
      sol: 20,
      meditacion: 30,
      agradecimiento: 40,
      grounding: 50,
    });
    expect(order()).toEqual(['ejercicio', 'sol', 'meditacion', 'agradecimiento', 'grounding']);
  });

  it('a grip released where it started sends nothing', async () => {
    const s = server();
    show(s.call);
    await settle();
    const grip = screen.getByRole('button', { name: 'Mover Sol diario' });
    fireEvent.pointerDown(grip, { button: 0, pointerId: 1, clientX: 280, clientY: -10 });
    fireEvent.pointerUp(grip, { pointerId: 1, clientX: 280, clientY: -10 });
    await settle();
    expect(s.calls.some((c) => c.action === 'set_ritual_config')).toBe(false);
  });

  it('undoes a seal the server did not take', async () => {
    show(server({ failSeal: true }).call);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Sellar Sol diario' }));
    await settle();
    expect(screen.getByRole('button', { name: 'Sellar Sol diario' }).getAttribute('aria-pressed')).toBe(
      'false',
    );
    expect(screen.getByRole('alert').textContent).toContain('No se pudo guardar');
  });

  it('seals gratitude with its note, and completing the path asks for the bonus', async () => {
    const s = server({ only: ['sol', 'agradecimiento'] });
    const medals = vi.fn();
    const off = on('hcy-check-medals', medals);
    show(s.call);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Sellar Sol diario' }));
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Sellar Agradecimiento' }));
    const box = screen.getByPlaceholderText('Hoy agradezco…');
    fireEvent.input(box, { target: { value: '  Por la lluvia  ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Sellar agradecimiento' }));
    await settle();
    expect(
      s.calls.find((c) => c.action === 'toggle_ritual' && c.params.p_activity === 'agradecimiento')?.params
        .p_note,
    ).toBe('Por la lluvia');
    expect(document.querySelector('.rt-card__note')?.textContent).toBe('Por la lluvia');
    expect(s.calls.filter((c) => c.action === 'grant_sendero_bonus')).toHaveLength(1);
    expect(screen.getByTestId('sendero-fase').textContent).toBe('Fricción Cero');
    expect(screen.getByText('+30 Fotones de bono por completar tu sendero')).toBeTruthy();
    expect(medals.mock.calls.length).toBeGreaterThanOrEqual(3); // each seal, and the bonus
    expect(vi.mocked(vibrate)).toHaveBeenLastCalledWith(30);
    off();
  });

  it('dictates into the gratitude note after what was typed, and stops when the box closes; without recognition there is no button', async () => {
    show(server().call);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Sellar Agradecimiento' }));
    expect(screen.queryByRole('button', { name: 'Dictar tu agradecimiento' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Cerrar' }));

    const heard = scriptedRecognition();
    try {
      fireEvent.click(screen.getByRole('button', { name: 'Sellar Agradecimiento' }));
      const box = screen.getByPlaceholderText('Hoy agradezco…') as HTMLTextAreaElement;
      fireEvent.input(box, { target: { value: 'Hoy ' } });
      fireEvent.click(screen.getByRole('button', { name: 'Dictar tu agradecimiento' }));
      act(() => heard[0]!.onresult!({ results: [[{ transcript: 'por la lluvia' }]] }));
      expect(box.value).toBe('Hoy por la lluvia');
      act(() => heard[0]!.onresult!({ results: [[{ transcript: 'x'.repeat(1000) }]] }));
      expect(box.value).toHaveLength(900);
      fireEvent.click(screen.getByRole('button', { name: 'Cerrar' }));
      expect(heard[0]!.stopped).toBe(true);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('on narrow screens the path shows the values from before a seal until it is in view', async () => {
    vi.useFakeTimers();
    const seen: ((e: { isIntersecting: boolean }[]) => void)[] = [];
    vi.stubGlobal('matchMedia', (q: string) => ({ matches: q === '(max-width: 900px)' }));
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        constructor(cb: (e: { isIntersecting: boolean }[]) => void) {
          seen.push(cb);
        }
        observe() {}
        disconnect() {}
      },
    );
    try {
      show(server().call);
      await settle();
      fireEvent.click(screen.getByRole('button', { name: 'Sellar Sol diario' }));
      await settle();
      expect(screen.getByRole('button', { name: 'Quitar el sello de Sol diario' })).toBeTruthy();
      expect(screen.getByTestId('sendero-contador').textContent).toBe('0/5');
      await act(async () => void vi.advanceTimersByTime(340));
      expect(screen.getByTestId('sendero-contador').textContent).toBe('0/5');
      act(() => seen[0]!([{ isIntersecting: true }]));
      expect(screen.getByTestId('sendero-contador').textContent).toBe('1/5');
    } finally {
      vi.unstubAllGlobals();
      vi.useRealTimers();
    }
  });
});
