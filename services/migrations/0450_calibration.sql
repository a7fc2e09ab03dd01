-- Calibration tomes: the library of protocols (one row per pillar phase, texts in both
-- languages, the same anchoring ids in both) and each member's progress on a tome.
CREATE TABLE protocolos_libreria (
  id TEXT PRIMARY KEY,
  pilar TEXT NOT NULL CHECK (pilar IN ('FISICO', 'MENTAL', 'EMOCIONAL', 'FINANCIERO', 'VECTOR', 'ORBITA')),
  fase INTEGER NOT NULL DEFAULT 1,
  titulo TEXT NOT NULL,
  titulo_en TEXT,
  descripcion_corta TEXT NOT NULL DEFAULT '',
  descripcion_corta_en TEXT,
  alerta_text TEXT NOT NULL DEFAULT '',
  alerta_text_en TEXT,
  sugerencia_text TEXT NOT NULL DEFAULT '',
  sugerencia_text_en TEXT,
  tareas_json TEXT NOT NULL DEFAULT '[]',
  tareas_json_en TEXT,
  score_min INTEGER,
  is_active INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX protocolos_libreria_pilar ON protocolos_libreria (pilar, fase);

CREATE TABLE protocolos_progreso (
  id INTEGER PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES signin_users(id) ON DELETE CASCADE,
  protocolo_id TEXT NOT NULL REFERENCES protocolos_libreria(id) ON DELETE CASCADE,
  tareas_completadas TEXT NOT NULL DEFAULT '[]',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  UNIQUE (user_id, protocolo_id)
);
