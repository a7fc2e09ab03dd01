import { describe, expect, it } from 'vitest';
import { dayTask } from './fixtures';
import {
  dayTasks,
  loadRange,
  notBefore,
  overdueTasks,
  planRollover,
  renumber,
  upsertTask,
  windowDays,
  type DayTask,
} from './model';

const TODAY = '2026-03-04';

const task = (id: string, task_date: string, sort_order: number, extra: Partial<DayTask> = {}) =>
  dayTask(id, { task_date, sort_order, ...extra });

const ids = (list: readonly DayTask[]) => list.map((t) => t.id);

describe('a day in order', () => {
  it('puts open tasks before sealed ones, then follows sort order, then creation', () => {
    const list = [
      task('sealed-first', TODAY, 10, { done_at: '2026-03-04T12:00:00.000Z' }),
      task('late', TODAY, 30),
      task('b', TODAY, 20, { created_at: '2026-03-02T10:00:00.000Z' }),
      task('a', TODAY, 20, { created_at: '2026-03-01T10:00:00.000Z' }),
      task('other-day', '2026-03-05', 0),
    ];
    expect(ids(dayTasks(list, TODAY))).toEqual(['a', 'b', 'late', 'sealed-first']);
  });

  it('numbers a new order position × 10, keeping tasks already in place', () => {
    const a = task('a', TODAY, 10);
    const numbered = renumber([task('c', TODAY, 30), a, task('b', TODAY, 7)]);
    expect(numbered.map((t) => [t.id, t.sort_order])).toEqual([
      ['c', 10],
      ['a', 20],
      ['b', 30],
    ]);
    expect(renumber([a])[0]).toBe(a);
  });

  it('lets an answered task take the place of the local one it answers', () => {
    const list = [task('x', TODAY, 10), task('local-1', TODAY, 20), task('y', TODAY, 30)];
    expect(ids(upsertTask(list, task('pv_9', TODAY, 20), 'local-1'))).toEqual(['x', 'pv_9', 'y']);
    expect(ids(upsertTask(list, task('z', TODAY, 40)))).toEqual(['x', 'local-1', 'y', 'z']);
  });
});

describe('the window', () => {
  it('shows today and six days, and reads two weeks back', () => {
    expect(windowDays('2026-12-29')).toEqual([
      '2026-12-29',
      '2026-12-30',
      '2026-12-31',
      '2027-01-01',
      '2027-01-02',
      '2027-01-03',
      '2027-01-04',
    ]);
    expect(loadRange(TODAY)).toEqual({ from: '2026-02-18', to: '2026-03-10' });
  });
});

describe('overdue tasks', () => {
  it('are the open tasks of past days, by date then by order', () => {
    const list = [
      task('today', TODAY, 10),
      task('yesterday-2', '2026-03-03', 20),
      task('yesterday-1', '2026-03-03', 10),
      task('sealed', '2026-03-01', 10, { done_at: '2026-03-01T20:00:00.000Z' }),
      task('three-days', '2026-03-01', 50),
      task('tomorrow', '2026-03-05', 10),
    ];
    expect(ids(overdueTasks(list, TODAY))).toEqual(['three-days', 'yesterday-1', 'yesterday-2']);
  });
});

describe('rollover requests', () => {
  const overdue = [task('a', '2026-03-01', 10), task('b', '2026-03-03', 10)];

  it.each([
    ['hoy', { op: 'hoy', ids: ['b', 'a'] }, { kind: 'move', ids: ['b', 'a'], day: TODAY }],
    ['soltar', { op: 'soltar', ids: ['a'] }, { kind: 'delete', ids: ['a'] }],
    [
      'reprogramar ahead',
      { op: 'reprogramar', ids: ['a'], fecha: '2026-03-06' },
      { kind: 'move', ids: ['a'], day: '2026-03-06' },
    ],
    [
      'reprogramar to a past date',
      { op: 'reprogramar', ids: ['a'], fecha: '2026-02-27' },
      { kind: 'move', ids: ['a'], day: TODAY },
    ],
    [
      'reprogramar without a date',
      { op: 'reprogramar', ids: ['a'] },
      { kind: 'move', ids: ['a'], day: TODAY },
    ],
    ['elegirDia', { op: 'elegirDia', ids: ['b', 'a'] }, { kind: 'pick', id: 'b' }],
    ['ids as numbers and strangers', { op: 'soltar', ids: [7, 'a', 'zz'] }, { kind: 'delete', ids: ['a'] }],
    ['only strangers', { op: 'hoy', ids: ['zz'] }, null],
    ['an unknown op', { op: 'borrar', ids: ['a'] }, null],
    ['no ids', { op: 'hoy' }, null],
  ])('%s', (_name, detail, expected) => {
    expect(planRollover(detail, overdue, TODAY)).toEqual(expected);
  });

  it('a day to move to is never before today', () => {
    expect(notBefore('2026-03-03', TODAY)).toBe(TODAY);
    expect(notBefore(TODAY, TODAY)).toBe(TODAY);
    expect(notBefore('2026-03-05', TODAY)).toBe('2026-03-05');
    expect(notBefore('mañana', TODAY)).toBe(TODAY);
  });
});
