-- Mirror conversation: each member's threads and their messages, and the rolling ledger of
-- reflections behind the daily limit (a deep reflection is one row of 8 units).
CREATE TABLE espejo_hilos (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES signin_users(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX espejo_hilos_user ON espejo_hilos (user_id, updated_at);

CREATE TABLE espejo_mensajes (
  id INTEGER PRIMARY KEY,
  hilo_id TEXT NOT NULL REFERENCES espejo_hilos(id) ON DELETE CASCADE,
  role TEXT NOT NULL CHECK (role IN ('user', 'assistant')),
  content TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX espejo_mensajes_hilo ON espejo_mensajes (hilo_id, id);

CREATE TABLE espejo_reflejos (
  id INTEGER PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES signin_users(id) ON DELETE CASCADE,
  units INTEGER NOT NULL,
  at INTEGER NOT NULL
);
CREATE INDEX espejo_reflejos_user_at ON espejo_reflejos (user_id, at);
CREATE INDEX espejo_reflejos_at ON espejo_reflejos (at);
