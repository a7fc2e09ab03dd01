// Five scroll wheels (day, month, year, hour, minutes) whose selection follows the scroll
// position. Items are 40 px high; the band in the middle marks the selection.
import { useLayoutEffect, useMemo, useRef } from 'preact/hooks';
import { localeTag, useT } from '../../core/i18n';
import { shortMonth } from './display';
import { clampPick, wheelOptions, type WheelPick } from './wheels';

export const ITEM_H = 40;
const VISIBLE = 5;

interface WheelProps {
  label: string;
  values: number[];
  selected: number;
  format(v: number): string;
  onSelect(v: number): void;
  name: string;
}

function Wheel({ label, values, selected, format, onSelect, name }: WheelProps) {
  const ref = useRef<HTMLDivElement>(null);
  const index = Math.max(0, values.indexOf(selected));
  const settle = useRef<ReturnType<typeof setTimeout> | null>(null);

  // Keeps the scroll on the selection when limits move it (not while the member scrolls).
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const shown = Math.round(el.scrollTop / ITEM_H);
    if (shown !== index) el.scrollTop = index * ITEM_H;
  }, [index, values.length]);

  const onScroll = (): void => {
    const el = ref.current;
    if (!el) return;
    const i = Math.min(values.length - 1, Math.max(0, Math.round(el.scrollTop / ITEM_H)));
    const v = values[i];
    if (v !== undefined && v !== selected) onSelect(v);
    // After the scroll stops, sit exactly on the item (engines without scroll snapping).
    if (settle.current) clearTimeout(settle.current);
    settle.current = setTimeout(() => {
      const target = Math.round(el.scrollTop / ITEM_H) * ITEM_H;
      if (Math.abs(el.scrollTop - target) > 1) el.scrollTo({ top: target, behavior: 'smooth' });
    }, 140);
  };

  const step = (delta: number): void => {
    const v = values[Math.min(values.length - 1, Math.max(0, index + delta))];
    if (v !== undefined) onSelect(v);
  };

  return (
    <div
      ref={ref}
      class="rch-wheel"
      role="listbox"
      tabIndex={0}
      aria-label={label}
      aria-activedescendant={`rch-w-${name}-${selected}`}
      data-wheel={name}
      onScroll={onScroll}
      onKeyDown={(e) => {
        if (e.key === 'ArrowDown') {
          e.preventDefault();
          step(1);
        } else if (e.key === 'ArrowUp') {
          e.preventDefault();
          step(-1);
        }
      }}
    >
      <div class="rch-wheel__pad" />
      {values.map((v, i) => (
        <div
          key={v}
          id={`rch-w-${name}-${v}`}
          role="option"
          aria-selected={v === selected}
          class={`rch-wheel__item${v === selected ? ' is-selected' : ''}`}
          data-dist={Math.min(3, Math.abs(i - index))}
          onClick={() => ref.current?.scrollTo({ top: i * ITEM_H, behavior: 'smooth' })}
        >
          {format(v)}
        </div>
      ))}
      <div class="rch-wheel__pad" />
    </div>
  );
}

export interface DateWheelsProps {
  pick: WheelPick;
  now: Date;
  /** The year wheel's first year. */
  fromYear: number;
  onChange(pick: WheelPick): void;
}

const pad2 = (n: number) => String(n).padStart(2, '0');

export function DateWheels({ pick, now, fromYear, onChange }: DateWheelsProps) {
  const t = useT();
  const locale = localeTag();
  const options = useMemo(() => wheelOptions(pick, now, fromYear), [pick, now, fromYear]);
  const captions = t('rachas.sheet.colcaption').split(' · ');
  const cap = (i: number) => captions[i] ?? '';
  const set = (field: keyof WheelPick) => (v: number) => onChange(clampPick({ ...pick, [field]: v }, now, fromYear));

  return (
    <div class="rch-wheels" style={{ '--rch-item-h': `${ITEM_H}px`, '--rch-visible': String(VISIBLE) }}>
      <div class="rch-wheels__caption" aria-hidden="true">
        {captions.map((c) => (
          <span key={c}>{c}</span>
        ))}
      </div>
      <div class="rch-wheels__row">
        <div class="rch-wheels__band" aria-hidden="true" />
        <Wheel name="day" label={cap(0)} values={options.days} selected={pick.day} format={pad2} onSelect={set('day')} />
        <Wheel name="month" label={cap(1)} values={options.months} selected={pick.month} format={(m) => shortMonth(m, locale)} onSelect={set('month')} />
        <Wheel name="year" label={cap(2)} values={options.years} selected={pick.year} format={String} onSelect={set('year')} />
        <Wheel name="hour" label={cap(3)} values={options.hours} selected={pick.hour} format={pad2} onSelect={set('hour')} />
        <Wheel name="minute" label={cap(4)} values={options.minutes} selected={pick.minute} format={pad2} onSelect={set('minute')} />
      </div>
    </div>
  );
}
