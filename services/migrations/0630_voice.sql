-- Mirror voice, pictures and dictation: the rolling ledgers behind the voice and picture
-- limits, and each member's dictation speed records.
CREATE TABLE voz_usos (
  id INTEGER PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES signin_users(id) ON DELETE CASCADE,
  units INTEGER NOT NULL,
  at INTEGER NOT NULL
);
CREATE INDEX voz_usos_user_at ON voz_usos (user_id, at);

CREATE TABLE espejo_imagenes (
  id INTEGER PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES signin_users(id) ON DELETE CASCADE,
  at INTEGER NOT NULL
);
CREATE INDEX espejo_imagenes_user_at ON espejo_imagenes (user_id, at);

CREATE TABLE dictado_records (
  id INTEGER PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES signin_users(id) ON DELETE CASCADE,
  ppm REAL NOT NULL,
  palabras INTEGER NOT NULL,
  segundos REAL NOT NULL,
  fidelidad REAL,
  created_at INTEGER NOT NULL
);
CREATE INDEX dictado_records_user ON dictado_records (user_id, created_at);
