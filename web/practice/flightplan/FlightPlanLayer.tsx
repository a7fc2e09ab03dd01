// The flight plan as a full-screen layer over the Radar: the week beside the selected day's
// missions, the composer, the completed day and the still-open panel. It announces itself
// (immersive), tells the voice node what it shows, and follows the plan's window events.
import '../practice.css';
import './flightplan.css';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { currentUserId } from '../../core/auth/service';
import { on } from '../../core/events';
import { localeTag, useT } from '../../core/i18n';
import { feedback, haptic } from '../../core/sensory';
import { BackGlyph, BodyPortal, Layer } from '../../core/ui';
import { setVoiceList } from '../../core/voiceContext';
import { isDay } from '../practiceDay';
import { useToday } from '../useClock';
import { useMemberLayer } from '../useMemberLayer';
import { Composer } from './Composer';
import { DayStrip } from './DayStrip';
import { headerDate } from './display';
import { takeAskedDay } from './feature';
import { DROP_PULSE_MS, EXIT_MS } from './gestures';
import {
  dayComplete,
  dayCount,
  dayTasks,
  loadRange,
  moveItem,
  overdueTasks,
  planRollover,
  progressPercent,
  windowDays,
  type TagKey,
} from './model';
import { RolloverPanel } from './RolloverPanel';
import { createPlanStore, type PlanStore } from './store';
import { readTags, writeTags, type TagPrefs } from './tags';
import { TagsEditor } from './TagsEditor';
import { TaskRow } from './TaskRow';
import { planVoz, publishPlan, publishRollover, rolloverVoz } from './voice';
import type { WriteResult } from './api';

export const VOICE_LAYER = 'plan';
/** How long the day-limit (or a failed save) note stays. */
export const NOTE_MS = 2800;

interface Drag {
  id: string;
  day: string;
  order: string[];
  x: number;
  y: number;
  over: string | null;
}

export interface FlightPlanLayerProps {
  onClose: () => void;
  /** Tests hand in their own store; the screen makes one for the signed-in member otherwise. */
  store?: PlanStore;
}

export function FlightPlanLayer({ onClose, store: given }: FlightPlanLayerProps) {
  const t = useT();
  const locale = localeTag();
  const memberId = useMemo(() => currentUserId(), []);
  const store = useMemo(() => given ?? createPlanStore({ memberId }), [given]);
  const today = useToday(store.today);
  const [selected, setSelected] = useState(today);
  const [tags, setTags] = useState<TagPrefs>(() => readTags(memberId));
  const [tagsOpen, setTagsOpen] = useState(false);
  const [text, setText] = useState('');
  const [tag, setTag] = useState<TagKey | ''>('');
  const [editing, setEditing] = useState<string | null>(null);
  const [openRow, setOpenRow] = useState<string | null>(null);
  const [leaving, setLeaving] = useState<ReadonlySet<string>>(new Set());
  const [drag, setDragState] = useState<Drag | null>(null);
  // Pointer events can outrun rendering: the drop reads the drag as the last move left it.
  const dragRef = useRef<Drag | null>(null);
  const setDrag = (next: Drag | null): void => {
    dragRef.current = next;
    setDragState(next);
  };
  const [pulse, setPulse] = useState<{ day: string; n: number } | null>(null);
  const [burst, setBurst] = useState<{ id: string; n: number } | null>(null);
  const [note, setNote] = useState<'limit' | 'error' | null>(null);
  const [rollover, setRollover] = useState(false);
  const [picking, setPicking] = useState<string | null>(null);
  const [aurora, setAurora] = useState(0);
  const rolloverShown = useRef(false);
  const todayWasComplete = useRef<boolean | null>(null);
  const listRef = useRef<HTMLUListElement>(null);

  const tasks = store.tasks.value;
  const days = useMemo(() => windowDays(today), [today]);
  const shown = useMemo(() => {
    const list = dayTasks(tasks, selected);
    if (!drag || drag.day !== selected) return list;
    return drag.order.map((id) => list.find((x) => x.id === id)).filter((x) => x !== undefined);
  }, [tasks, selected, drag]);
  const overdue = useMemo(() => overdueTasks(tasks, today), [tasks, today]);
  const count = dayCount(tasks, selected);
  const todayComplete = dayComplete(tasks, today);
  const titles = shown.map((x) => x.title).join('\u0000');

  // ---- opening and closing -----------------------------------------------------------------
  useMemberLayer(store, { voiceLayer: VOICE_LAYER, refreshOn: 'hcy-plan-refresh', onClose });
  useEffect(
    () => () => {
      publishPlan(undefined);
      publishRollover(undefined);
    },
    [],
  );

  // Past midnight the week moves on: a member looking at the day that ended now sees the new
  // one, and the plan reads its new range.
  const shownToday = useRef(today);
  useEffect(() => {
    const ended = shownToday.current;
    if (ended === today) return;
    shownToday.current = today;
    setSelected((day) => (day === ended ? today : day));
    void store.refresh();
  }, [today]);

  // A day asked for by name (the voice node), within what the plan has read.
  useEffect(() => {
    const show = (fecha: unknown): void => {
      const range = loadRange(store.today());
      if (isDay(fecha) && fecha >= range.from && fecha <= range.to) selectDay(fecha);
    };
    show(takeAskedDay());
    return on('hcy-plan-ver-dia', (d) => show(d?.fecha));
  }, [store]);

  // ---- what the voice node sees ----------------------------------------------------------------
  useEffect(() => {
    setVoiceList(
      VOICE_LAYER,
      shown.map((x) => x.title),
    );
  }, [titles]);
  useEffect(() => publishPlan(planVoz(selected, today, shown)), [shown, selected, today]);
  useEffect(() => publishRollover(rolloverVoz(rollover, overdue)), [rollover, overdue]);

  // ---- the still-open panel: once after the load finds overdue tasks; shut when none remain ----
  useEffect(() => {
    if (store.fetched.value && overdue.length > 0 && !rolloverShown.current) {
      rolloverShown.current = true;
      setRollover(true);
    }
    if (rollover && overdue.length === 0) {
      setRollover(false);
      setPicking(null);
    }
  }, [store.fetched.value, overdue.length, rollover]);

  useEffect(
    () =>
      on('hcy-plan-rollover', (d) => {
        if (!rollover) return;
        const op = planRollover(d, overdue, store.today());
        if (!op) return;
        if (op.kind === 'pick') setPicking(op.id);
        else if (op.kind === 'move') moveTasks(op.ids, op.day);
        else letGoNow(op.ids);
      }),
    [rollover, overdue],
  );

  // ---- the completed day: a celebration each time today becomes complete; the bonus once a day ----
  useEffect(() => {
    if (!store.loaded.value) return;
    const before = todayWasComplete.current;
    todayWasComplete.current = todayComplete;
    if (todayComplete) void store.askBonus();
    if (todayComplete && before === false) {
      feedback('logro');
      setAurora((n) => n + 1);
    }
  }, [todayComplete, store.loaded.value]);

  // ---- short-lived notes and pulses ---------------------------------------------------------
  useEffect(() => {
    if (!note) return;
    const timer = setTimeout(() => setNote(null), NOTE_MS);
    return () => clearTimeout(timer);
  }, [note]);
  useEffect(() => {
    if (!pulse) return;
    const timer = setTimeout(() => setPulse(null), DROP_PULSE_MS);
    return () => clearTimeout(timer);
  }, [pulse]);

  const settle = (result: WriteResult | null): void => {
    if (result && !result.ok) setNote(result.error === 'limit_max' ? 'limit' : 'error');
  };

  // ---- actions ----------------------------------------------------------------------------
  function selectDay(day: string): void {
    setSelected(day);
    setOpenRow(null);
    cancelEdit();
  }

  function cancelEdit(): void {
    setEditing(null);
    setText('');
    setTag('');
  }

  function submit(): void {
    const title = text.trim();
    if (!title) return;
    const id = editing;
    cancelEdit();
    void (id ? store.edit(id, title, tag) : store.add(title, selected, tag)).then(settle);
  }

  function chooseTag(next: TagKey | ''): void {
    setTag(next);
    const task = editing ? tasks.find((x) => x.id === editing) : undefined;
    if (task) void store.edit(task.id, task.title, next).then(settle);
  }

  function toggle(id: string): void {
    const task = tasks.find((x) => x.id === id);
    if (!task) return;
    if (task.done_at === null) {
      feedback('sello');
      setBurst((b) => ({ id, n: (b?.n ?? 0) + 1 }));
    } else {
      haptic('light');
    }
    setOpenRow(null);
    void store.toggle(id).then(settle);
  }

  function edit(id: string): void {
    const task = tasks.find((x) => x.id === id);
    if (!task) return;
    setEditing(id);
    setText(task.title);
    setTag(task.pilar);
    setOpenRow(null);
  }

  function letGo(id: string): void {
    haptic('light');
    if (editing === id) cancelEdit();
    setLeaving((s) => new Set(s).add(id));
    setTimeout(() => {
      setLeaving((s) => {
        const next = new Set(s);
        next.delete(id);
        return next;
      });
      setOpenRow((o) => (o === id ? null : o));
      void store.remove(id).then(settle);
    }, EXIT_MS);
  }

  function moveTasks(ids: readonly string[], day: string): void {
    setPicking(null);
    for (const id of ids) void store.move(id, day).then(settle);
  }

  function letGoNow(ids: readonly string[]): void {
    setPicking(null);
    for (const id of ids) void store.remove(id).then(settle);
  }

  // ---- dragging -------------------------------------------------------------------------------
  function lift(id: string, x = 0, y = 0): void {
    haptic('medium');
    setOpenRow(null);
    setDrag({ id, day: selected, order: dayTasks(tasks, selected).map((x) => x.id), x, y, over: null });
  }

  function dragTo(x: number, y: number): void {
    const d = dragRef.current;
    if (!d) return;
    const chip = document.elementFromPoint(x, y)?.closest?.('[data-pv-day]') as HTMLElement | null;
    const over = chip?.dataset.pvDay ?? null;
    if (over && over !== d.day) return setDrag({ ...d, x, y, over });
    // Within the list: the place among the other rows that the pointer has passed.
    const rows = [...(listRef.current?.querySelectorAll<HTMLElement>('[data-pv-row]') ?? [])].filter(
      (el) => el.dataset.pvRow !== d.id,
    );
    const place = rows.filter((el) => {
      const r = el.getBoundingClientRect();
      return r.top + r.height / 2 < y;
    }).length;
    const from = d.order.indexOf(d.id);
    setDrag({ ...d, x, y, over: null, order: from === place ? d.order : moveItem(d.order, from, place) });
  }

  function drop(): void {
    const d = dragRef.current;
    setDrag(null);
    if (!d) return;
    if (d.over && d.over !== d.day) {
      feedback('avance');
      setPulse((p) => ({ day: d.over!, n: (p?.n ?? 0) + 1 }));
      void store.move(d.id, d.over).then(settle);
      return;
    }
    void store.reorder(d.day, d.order).then(settle);
  }

  const back = (): void => {
    feedback('retroceso');
    onClose();
  };

  const isToday = selected === today;
  const empty = store.loaded.value && shown.length === 0;
  const percent = progressPercent(count);
  const dragged = drag ? tasks.find((x) => x.id === drag.id) : undefined;

  return (
    <BodyPortal>
      <Layer onClose={onClose} label={t('planvuelo.titulo')} showClose={false} class="pv-layer">
        <div class="pv-sky" aria-hidden="true" />
        {aurora > 0 && isToday && todayComplete && (
          <div key={aurora} class="pv-aurora" aria-hidden="true" data-testid="pv-aurora" data-vez={aurora} />
        )}

        <div class={`pv-page${drag ? ' is-dragging' : ''}`} data-testid="planvuelo-layer">
          <header class="prc-head">
            <button
              type="button"
              class="prc-round"
              aria-label={t('planvuelo.volverAria')}
              onClick={back}
              data-testid="pv-volver"
            >
              <BackGlyph />
            </button>
            <div class="pv-head__text">
              <h1 class="prc-head__title">{t('planvuelo.titulo')}</h1>
              <p class="prc-head__sub">{t('planvuelo.sub')}</p>
            </div>
            <p class="pv-head__date" data-testid="pv-fecha">
              {headerDate(selected, locale)}
            </p>
          </header>

          <div class="pv-body">
            <DayStrip
              days={days}
              today={today}
              selected={selected}
              tasks={tasks}
              over={drag?.over ?? null}
              pulse={pulse}
              onSelect={selectDay}
            />

            <main class="pv-main">
              <section class="pv-progress" aria-label={t('planvuelo.progresoAria')}>
                <div class="pv-ring" data-testid="pv-anillo">
                  <svg viewBox="0 0 44 44" aria-hidden="true">
                    <circle class="pv-ring__track" cx="22" cy="22" r="19" />
                    {percent > 0 && (
                      <circle
                        class="pv-ring__fill"
                        cx="22"
                        cy="22"
                        r="19"
                        pathLength="100"
                        stroke-dasharray={`${percent} 100`}
                      />
                    )}
                  </svg>
                  <span class="pv-ring__pct">{percent}%</span>
                </div>
                <p class="pv-progress__label" data-testid="pv-progreso">
                  {count.total === 0
                    ? t('planvuelo.trayectoria.despejado')
                    : t('planvuelo.trayectoria.progreso', { done: count.done, total: count.total })}
                </p>
              </section>

              <Composer
                day={selected}
                today={today}
                text={text}
                tag={tag}
                editing={editing !== null}
                tags={tags}
                onText={setText}
                onTag={chooseTag}
                onSubmit={submit}
                onCancelEdit={cancelEdit}
                onEditTags={() => setTagsOpen(true)}
              />
              <p class={`pv-note${note ? ' is-on' : ''}`} role="status" data-testid="pv-aviso">
                {note === 'limit' ? t('planvuelo.limiteMax') : note === 'error' ? t('planvuelo.error') : ''}
              </p>

              {isToday && todayComplete && (
                <section class="pv-complete" data-testid="pv-completo">
                  <span class="pv-complete__orb" aria-hidden="true" />
                  <div>
                    <h2 class="pv-complete__title">{t('planvuelo.vueloCompleto')}</h2>
                    <p class="pv-complete__sub">{t('planvuelo.vueloCompletoSub')}</p>
                  </div>
                </section>
              )}

              {empty && (
                <section class="pv-empty" data-testid="pv-vacio">
                  <span class="pv-empty__orb" aria-hidden="true" />
                  <h2 class="pv-empty__title">
                    {t(isToday ? 'planvuelo.empty.titulo' : 'planvuelo.empty.futuroTitulo')}
                  </h2>
                  <p class="pv-empty__body">
                    {t(isToday ? 'planvuelo.empty.cuerpo' : 'planvuelo.empty.futuroCuerpo')}
                  </p>
                </section>
              )}

              {shown.length > 0 && (
                <ul
                  ref={listRef}
                  class="pv-list"
                  aria-label={t('planvuelo.listaAria', { dia: headerDate(selected, locale) })}
                >
                  {shown.map((task) => (
                    <TaskRow
                      key={store.keyOf(task.id)}
                      task={task}
                      open={openRow === task.id}
                      leaving={leaving.has(task.id)}
                      lifted={drag?.id === task.id}
                      burst={burst?.id === task.id ? burst.n : 0}
                      onOpenChange={(open) => setOpenRow(open ? task.id : null)}
                      onToggle={() => toggle(task.id)}
                      onEdit={() => edit(task.id)}
                      onLetGo={() => letGo(task.id)}
                      onLift={() => lift(task.id)}
                      onDragMove={dragTo}
                      onDrop={drop}
                      onDragCancel={() => setDrag(null)}
                    />
                  ))}
                </ul>
              )}

              {shown.length >= 2 && (
                <p class="pv-hint" data-testid="pv-pista">
                  {t(drag ? 'planvuelo.soltarDia' : 'planvuelo.deslizaSellar')}
                </p>
              )}
            </main>
          </div>
        </div>

        {drag && dragged && drag.x > 0 && (
          <div class="pv-ghost" style={{ left: `${drag.x}px`, top: `${drag.y}px` }} aria-hidden="true">
            {dragged.title}
          </div>
        )}

        {tagsOpen && (
          <TagsEditor
            tags={tags}
            onChange={(next) => {
              setTags(next);
              writeTags(memberId, next);
            }}
            onClose={() => setTagsOpen(false)}
          />
        )}

        {rollover && overdue.length > 0 && (
          <RolloverPanel
            overdue={overdue}
            today={today}
            picking={picking}
            onPick={setPicking}
            onMove={moveTasks}
            onLetGo={letGoNow}
            onClose={() => {
              setRollover(false);
              setPicking(null);
            }}
          />
        )}
      </Layer>
    </BodyPortal>
  );
}

export default FlightPlanLayer;
