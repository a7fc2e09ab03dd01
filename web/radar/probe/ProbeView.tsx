// A pillar's probe: questions one by one, the sealing ritual, processing and revelation.
// Progress survives closing the screen (device copy) and moving to another device (server).
import { useEffect, useRef, useState } from 'preact/hooks';
import { emit } from '../../core/events';
import { useT } from '../../core/i18n';
import type { ProbeQuestion } from '../builtinQuestions';
import { splitOptionLabel } from '../bank';
import { isNarrow } from '../feedback';
import { PillarIcon, ArrowGlyph } from '../icons';
import type { Pillar } from '../pillars';
import { bandCssColor, probeScore, spectrumKey } from '../scores';
import {
  clearProbeProgress,
  fetchProbeProgress,
  hydrate,
  readProbeProgressLocal,
  removeProbeProgressLocal,
  saveProbeProgress,
  writeProbeProgressLocal,
  clampQuestion,
  type Backend,
  type ProbeProgress,
} from '../probeProgress';
import { HoldSeal } from './HoldSeal';
import { Processing } from './Processing';
import { Revelation } from './Revelation';

export { readProbeProgressLocal } from '../probeProgress';

export const ADVANCE_MS = 560;
/** A probe hidden this long after sealing skips straight to the end when shown again. */
export const HIDDEN_SKIP_MS = 16_000;

export interface ProbeViewProps {
  pillar: Pillar;
  questions: ProbeQuestion[];
  memberId: string | null;
  backend: Backend | null;
  signedIn: boolean;
  onSealed: (score: number) => Promise<boolean>;
  onProcChange: (busy: boolean) => void;
  onComplete: (score: number) => void;
  onBack: () => void;
}

type Phase = 'questions' | 'seal' | 'processing' | 'reveal';

export function ProbeView(props: ProbeViewProps) {
  const { pillar, questions, memberId, backend, signedIn } = props;
  const t = useT();
  const n = questions.length;
  const key = pillar.probeKey;
  const narrow = isNarrow();

  const initial = (): ProbeProgress => {
    const local = memberId ? readProbeProgressLocal(memberId, key) : null;
    return local ? { cq: clampQuestion(local.cq, n), ans: local.ans } : { cq: 0, ans: [] };
  };
  const [prog, setProg] = useState<ProbeProgress>(initial);
  const [hydrated, setHydrated] = useState(false);
  const [phase, setPhase] = useState<Phase>('questions');
  const [sealedScore, setSealedScore] = useState<number | null>(null);
  const advance = useRef<ReturnType<typeof setTimeout> | null>(null);
  const wantsSeal = useRef(false);
  // Answers given before the server's copy arrived win over it.
  const touched = useRef(false);
  const sealedAt = useRef(0);
  const hiddenDuring = useRef(false);
  const finished = useRef(false);
  const busy = useRef(false);
  const props$ = useRef(props);
  props$.current = props;
  const listRef = useRef<HTMLDivElement>(null);
  const [hiddenBelow, setHiddenBelow] = useState(0);

  // Hydration: the device copy first, then the server's.
  useEffect(() => {
    let live = true;
    if (!memberId || !backend || n === 0) {
      setHydrated(true);
      return;
    }
    void fetchProbeProgress(backend, memberId, key)
      .catch(() => null)
      .then((remote) => {
        if (!live) return;
        if (remote === null) console.warn('[TA] get_sonda_progress failed', key);
        if (touched.current) {
          setHydrated(true);
          return;
        }
        const local = readProbeProgressLocal(memberId, key);
        const result = hydrate(local, remote, n);
        if (result.store === 'write') writeProbeProgressLocal(memberId, key, result.prog);
        if (result.store === 'remove') removeProbeProgressLocal(memberId, key);
        setProg(result.prog);
        setHydrated(true);
      });
    return () => {
      live = false;
    };
  }, [memberId, key]);

  useEffect(() => {
    if (hydrated && wantsSeal.current) {
      wantsSeal.current = false;
      setPhase('seal');
    }
  }, [hydrated]);

  // Leaving during processing tells the Radar it has ended.
  useEffect(
    () => () => {
      if (advance.current) clearTimeout(advance.current);
      if (busy.current) props$.current.onProcChange(false);
    },
    [],
  );

  // A probe left hidden through processing ends at once when the page is seen again.
  useEffect(() => {
    if (phase !== 'processing' && phase !== 'reveal') return;
    const onHide = () => {
      if (document.visibilityState === 'hidden') hiddenDuring.current = true;
    };
    const onShow = () => {
      if (document.visibilityState === 'hidden') return;
      if (hiddenDuring.current && Date.now() - sealedAt.current >= HIDDEN_SKIP_MS && sealedScore !== null) finish(sealedScore);
    };
    document.addEventListener('visibilitychange', onHide);
    document.addEventListener('visibilitychange', onShow);
    window.addEventListener('focus', onShow);
    window.addEventListener('pageshow', onShow);
    return () => {
      document.removeEventListener('visibilitychange', onHide);
      document.removeEventListener('visibilitychange', onShow);
      window.removeEventListener('focus', onShow);
      window.removeEventListener('pageshow', onShow);
    };
  }, [phase, sealedScore]);

  // Narrow screens: bring the chosen (or likeliest) option into view and count those below.
  useEffect(() => {
    if (!narrow || phase !== 'questions') return;
    const timer = setTimeout(() => {
      const list = listRef.current;
      if (!list) return;
      const buttons = [...list.querySelectorAll<HTMLElement>('.rd-option')];
      const q = questions[prog.cq];
      if (!q) return;
      const chosen = prog.ans[prog.cq];
      let target = q.options.findIndex((o) => o.value === chosen);
      if (target < 0) {
        const others = prog.ans.filter((v): v is number => typeof v === 'number');
        const mean = others.length ? others.reduce((a, b) => a + b, 0) / others.length : 50;
        target = q.options.reduce((best, o, i) => (Math.abs(o.value - mean) < Math.abs((q.options[best]?.value ?? 0) - mean) ? i : best), 0);
      }
      buttons[target]?.scrollIntoView({ block: 'nearest', behavior: 'smooth' });
      const bottom = list.getBoundingClientRect().bottom;
      setHiddenBelow(q.options.length >= 3 ? buttons.filter((b) => b.getBoundingClientRect().top >= bottom).length : 0);
    }, 300);
    return () => clearTimeout(timer);
  }, [prog.cq, phase]);

  function persist(next: ProbeProgress): void {
    if (!memberId) return;
    if (backend) void saveProbeProgress(backend, memberId, key, next);
    else writeProbeProgressLocal(memberId, key, next);
  }

  function cancelAdvance(): void {
    if (advance.current) clearTimeout(advance.current);
    advance.current = null;
  }

  function choose(value: number): void {
    if (!signedIn) {
      emit('hcy-request-auth-gate', { context: 'sonda' });
      return;
    }
    touched.current = true;
    const ans = [...prog.ans];
    ans[prog.cq] = value;
    const at = prog.cq;
    setProg({ cq: at, ans });
    cancelAdvance();
    advance.current = setTimeout(() => {
      advance.current = null;
      if (at < n - 1) {
        const next = { cq: at + 1, ans };
        setProg(next);
        persist(next);
      } else {
        persist({ cq: at, ans });
        if (hydrated) setPhase('seal');
        else wantsSeal.current = true;
      }
    }, ADVANCE_MS);
  }

  function go(dir: -1 | 1): void {
    cancelAdvance();
    touched.current = true;
    if (dir < 0 && prog.cq === 0) return;
    if (dir > 0 && (prog.cq >= n - 1 || typeof prog.ans[prog.cq] !== 'number')) return;
    const next = { cq: prog.cq + dir, ans: prog.ans };
    setProg(next);
    persist(next);
  }

  function seal(): void {
    const answers = prog.ans.slice(0, n).filter((v): v is number => typeof v === 'number');
    const score = probeScore(answers);
    sealedAt.current = Date.now();
    hiddenDuring.current = document.visibilityState === 'hidden';
    setSealedScore(score);
    busy.current = true;
    props.onProcChange(true);
    setPhase('processing');
    void props
      .onSealed(score)
      .catch(() => false)
      .then((saved) => {
        if (saved === true && memberId) {
          if (backend) void clearProbeProgress(backend, memberId, key);
          else removeProbeProgressLocal(memberId, key);
        }
      });
  }

  function finish(score: number): void {
    if (finished.current) return;
    finished.current = true;
    busy.current = false;
    props$.current.onProcChange(false);
    props$.current.onComplete(score);
  }

  const label = t(pillar.labelKey);

  if (n === 0) {
    return (
      <section class="rd-probe rd-probe--empty" data-testid="rd-probe" data-pillar={pillar.id}>
        <span class="rd-probe__icon">
          <PillarIcon id={pillar.id} size={40} />
        </span>
        <h2 class="rd-probe__pillar">{label}</h2>
        <p class="rd-probe__empty">{t('radar.sonda.sinSondas')}</p>
        <button type="button" class="rd-btn rd-btn--ghost" onClick={props.onBack}>
          {t('common.volver')}
        </button>
      </section>
    );
  }

  if (phase === 'processing') {
    return (
      <section class="rd-probe rd-probe--stage" data-testid="rd-probe" data-pillar={pillar.id}>
        <Processing onDone={() => setPhase('reveal')} />
      </section>
    );
  }

  if (phase === 'reveal' && sealedScore !== null) {
    return (
      <section class="rd-probe rd-probe--stage" data-testid="rd-probe" data-pillar={pillar.id}>
        <Revelation score={sealedScore} label={label} onComplete={() => finish(sealedScore)} />
      </section>
    );
  }

  if (phase === 'seal') {
    return (
      <section class="rd-probe rd-probe--seal" data-testid="rd-probe" data-pillar={pillar.id}>
        <span class="rd-eyebrow">{t('radar.sonda.ritualSellado')}</span>
        <h2 class="rd-probe__pillar">{label}</h2>
        <div class="rd-orbit" aria-hidden="true">
          <span class="rd-orbit__core">
            <PillarIcon id={pillar.id} size={30} />
          </span>
          {questions.map((_, i) => (
            <span key={i} class="rd-orbit__dot" style={{ '--i': i, '--n': n }} />
          ))}
        </div>
        <p class="rd-probe__orbit-note">{t('radar.sonda.frecuenciasEnOrbita', { n })}</p>
        <HoldSeal narrow={narrow} onSealed={seal} />
        <button type="button" class="rd-btn rd-btn--link" onClick={() => setPhase('questions')}>
          {t('radar.sonda.revisarAntes')}
        </button>
      </section>
    );
  }

  const q = questions[prog.cq] ?? questions[0]!;
  const current = prog.ans[prog.cq];
  const hasAnswer = typeof current === 'number';
  const spectrum = hasAnswer ? spectrumKey(current) : null;
  const bandText = hasAnswer
    ? t('radar.banda.conNivel', { label: spectrum ? t(spectrum) : t('radar.hud.frecuencia'), level: current })
    : t('radar.banda.sintoniza');

  return (
    <section class="rd-probe" data-testid="rd-probe" data-pillar={pillar.id} data-question={prog.cq}>
      <header class="rd-probe__head">
        <button type="button" class="rd-icon-btn" aria-label={t('common.volver')} onClick={props.onBack}>
          <ArrowGlyph dir="left" />
        </button>
        <div class="rd-probe__titles">
          <span class="rd-eyebrow">{t('radar.sonda.titulo')}</span>
          <h2 class="rd-probe__pillar rd-probe__title-target">
            <PillarIcon id={pillar.id} size={22} />
            {label}
          </h2>
        </div>
        <span class="rd-probe__count" data-testid="rd-question-count">
          {t('radar.sonda.preguntaXdeY', { n: prog.cq + 1, tot: n })}
        </span>
      </header>

      <div class="rd-probe__progress" aria-hidden="true">
        {questions.map((_, i) => (
          <span
            key={i}
            class={`${i === prog.cq ? 'is-current' : ''}${typeof prog.ans[i] === 'number' ? ' is-answered' : ''}`}
          />
        ))}
      </div>

      <p class="rd-probe__question" key={`q-${prog.cq}`}>
        {q.text}
      </p>

      <div
        class={`rd-level${hasAnswer ? ' has-answer' : ''}`}
        style={hasAnswer ? { '--rd-level-color': bandCssColor(current), '--rd-level': `${current}%` } : undefined}
        data-testid="rd-level"
      >
        <span class="rd-level__text">{bandText}</span>
        <span class="rd-level__track">
          <span class="rd-level__fill" />
        </span>
      </div>

      <div class="rd-options" ref={listRef} role="radiogroup" aria-label={q.text} key={`o-${prog.cq}`}>
        {q.options.map((o, i) => {
          const { head, rest } = splitOptionLabel(o.label);
          const chosen = current === o.value;
          return (
            <button
              key={i}
              type="button"
              role="radio"
              aria-checked={chosen}
              class={`rd-option${chosen ? ' is-chosen' : ''}`}
              style={{ '--rd-opt-color': bandCssColor(o.value), animationDelay: `${i * 45}ms` }}
              data-value={o.value}
              onClick={() => choose(o.value)}
            >
              <span class="rd-option__mark" aria-hidden="true" />
              <span class="rd-option__text">
                <b>{head}</b>
                {rest && <> {rest}</>}
              </span>
            </button>
          );
        })}
      </div>
      {narrow && hiddenBelow > 0 && (
        <p class="rd-probe__more">
          {hiddenBelow === 1 ? t('radar.sonda.masRespuesta1') : t('radar.sonda.masRespuestas', { n: hiddenBelow })}
        </p>
      )}

      <footer class="rd-probe__nav">
        <button type="button" class="rd-btn rd-btn--ghost" disabled={prog.cq === 0} onClick={() => go(-1)}>
          <ArrowGlyph dir="left" /> {t('radar.sonda.anterior')}
        </button>
        <button
          type="button"
          class="rd-btn rd-btn--ghost"
          disabled={!hasAnswer || prog.cq >= n - 1}
          onClick={() => go(1)}
        >
          {t('radar.sonda.siguiente')} <ArrowGlyph dir="right" />
        </button>
      </footer>
    </section>
  );
}
