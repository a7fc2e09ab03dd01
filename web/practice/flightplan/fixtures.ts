// Day tasks for the tests, with what a test does not look at filled in.
import type { DayTask } from './model';

export function dayTask(id: string, extra: Partial<DayTask> = {}): DayTask {
  return {
    id,
    title: id,
    task_date: '2026-03-03',
    pilar: '',
    is_primary: false,
    done_at: null,
    sort_order: 10,
    created_at: '2026-03-01T10:00:00.000Z',
    ...extra,
  };
}
