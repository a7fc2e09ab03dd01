-- Flight plan: a member's day tasks ("misiones"), each on one calendar day (YYYY-MM-DD text,
-- so days compare and sort as text). done_at and the other times are milliseconds since the
-- epoch. The completion bonus is a row of the photon ledger (reason 'plan_vuelo').
CREATE TABLE day_tasks (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES signin_users(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  task_date TEXT NOT NULL,
  pilar TEXT NOT NULL DEFAULT '',
  is_primary INTEGER NOT NULL DEFAULT 0,
  done_at INTEGER,
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX day_tasks_user_date ON day_tasks (user_id, task_date, sort_order);
