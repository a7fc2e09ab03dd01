// The week beside the list: today and the six days after it, each with its name, number and
// sealed/total count. A chip is also where a lifted task can be dropped.
import { localeTag, useT } from '../../core/i18n';
import { dayNumber, stripDayName } from './display';
import { dayCount, type DayTask } from './model';

export interface DayStripProps {
  days: readonly string[];
  today: string;
  selected: string;
  tasks: readonly DayTask[];
  /** The day under a dragged task, and the day that pulses after a drop. */
  over: string | null;
  pulse: { day: string; n: number } | null;
  onSelect(day: string): void;
}

export function DayStrip({ days, today, selected, tasks, over, pulse, onSelect }: DayStripProps) {
  const t = useT();
  const locale = localeTag();
  return (
    <nav class="pv-strip" aria-label={t('planvuelo.diasAria')}>
      {days.map((day) => {
        const { done, total } = dayCount(tasks, day);
        const name = stripDayName(day, today, t, locale);
        const pulsing = pulse?.day === day;
        return (
          <button
            key={pulsing ? `${day}-${pulse.n}` : day}
            type="button"
            class={`pv-day${day === selected ? ' is-selected' : ''}${day === over ? ' is-over' : ''}${pulsing ? ' is-pulsing' : ''}${day === today ? ' is-today' : ''}`}
            aria-pressed={day === selected}
            aria-label={t('planvuelo.dia.aria', { dia: name, done, total })}
            data-pv-day={day}
            data-testid="pv-dia"
            onClick={() => onSelect(day)}
          >
            <span class="pv-day__name">{name}</span>
            <span class="pv-day__num">{dayNumber(day)}</span>
            <span class="pv-day__count" data-testid="pv-dia-cuenta">
              {done}/{total}
            </span>
          </button>
        );
      })}
    </nav>
  );
}
