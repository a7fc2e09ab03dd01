// What the open flight plan tells the voice node: the selected day's tasks (`__hcyPlanVoz`) and,
// while the still-open panel shows, its items (`__hcyRollover`). Window values, never thrown on.
import { isSealed, type DayTask } from './model';

export interface PlanVoz {
  fecha: string;
  hoy: boolean;
  items: Array<{
    id: string;
    title: string;
    n: number;
    done: boolean;
    task_date: string;
    pilar: string;
    is_primary: boolean;
  }>;
}

export interface RolloverVoz {
  abierto: boolean;
  items: Array<{ id: string; title: string; n: number }>;
}

function setGlobal(name: '__hcyPlanVoz' | '__hcyRollover', value: unknown): void {
  try {
    const w = window as unknown as Record<string, unknown>;
    if (value === undefined) delete w[name];
    else w[name] = value;
  } catch {
    /* no window */
  }
}

export function planVoz(day: string, today: string, tasks: readonly DayTask[]): PlanVoz {
  return {
    fecha: day,
    hoy: day === today,
    items: tasks.map((t, i) => ({
      id: t.id,
      title: t.title,
      n: i + 1,
      done: isSealed(t),
      task_date: t.task_date,
      pilar: t.pilar,
      is_primary: t.is_primary,
    })),
  };
}

export function rolloverVoz(open: boolean, overdue: readonly DayTask[]): RolloverVoz {
  return {
    abierto: open,
    items: open ? overdue.map((t, i) => ({ id: t.id, title: t.title, n: i + 1 })) : [],
  };
}

export function publishPlan(value: PlanVoz | undefined): void {
  setGlobal('__hcyPlanVoz', value);
}

export function publishRollover(value: RolloverVoz | undefined): void {
  setGlobal('__hcyRollover', value);
}
