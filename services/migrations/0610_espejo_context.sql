-- Mirror living context: each member's three context switches (a missing row means the
-- defaults: context on, dreams off, memory on) and the memory note the Mirror keeps of past
-- conversations, with the moment a rewrite from scratch was asked for.
CREATE TABLE espejo_context_prefs (
  user_id TEXT PRIMARY KEY REFERENCES signin_users(id) ON DELETE CASCADE,
  master_enabled INTEGER NOT NULL DEFAULT 1 CHECK (master_enabled IN (0, 1)),
  dreams_enabled INTEGER NOT NULL DEFAULT 0 CHECK (dreams_enabled IN (0, 1)),
  memoria_enabled INTEGER NOT NULL DEFAULT 1 CHECK (memoria_enabled IN (0, 1)),
  updated_at INTEGER NOT NULL
);

CREATE TABLE espejo_memoria (
  user_id TEXT PRIMARY KEY REFERENCES signin_users(id) ON DELETE CASCADE,
  note TEXT,
  rewrite_requested_at INTEGER,
  updated_at INTEGER NOT NULL
);
