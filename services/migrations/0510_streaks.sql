-- Streak counters: one row per counter, its current run (start and pause) and best, and the
-- past runs it ended by restarting or pausing. Times are milliseconds since the epoch.
CREATE TABLE rachas (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES signin_users(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  started_at INTEGER NOT NULL,
  paused_at INTEGER,
  best_seconds INTEGER NOT NULL DEFAULT 0 CHECK (best_seconds >= 0),
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX rachas_user ON rachas (user_id, created_at);

CREATE TABLE racha_runs (
  id INTEGER PRIMARY KEY,
  racha_id TEXT NOT NULL REFERENCES rachas(id) ON DELETE CASCADE,
  started_at INTEGER NOT NULL,
  ended_at INTEGER NOT NULL CHECK (ended_at > started_at)
);
CREATE INDEX racha_runs_racha ON racha_runs (racha_id, started_at);
