-- Radar: one scan record per sealed probe (the cycle's progress after that save), probe
-- progress per member and pillar, the probe bank, and the sealed-cycle notices sent.
-- Times are milliseconds since the epoch; scores are integers 0..100.
CREATE TABLE scan_records (
  id INTEGER PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES signin_users(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  hardware_fisico INTEGER CHECK (hardware_fisico BETWEEN 0 AND 100),
  procesador_mental INTEGER CHECK (procesador_mental BETWEEN 0 AND 100),
  motor_emocional INTEGER CHECK (motor_emocional BETWEEN 0 AND 100),
  gravedad_financiera INTEGER CHECK (gravedad_financiera BETWEEN 0 AND 100),
  vector_expansion INTEGER CHECK (vector_expansion BETWEEN 0 AND 100),
  orbita_relacional INTEGER CHECK (orbita_relacional BETWEEN 0 AND 100),
  indice_silicio INTEGER NOT NULL CHECK (indice_silicio BETWEEN 0 AND 100),
  -- JSON array of the pillar ids sealed so far in the cycle, in pillar order.
  cycle_scanned_json TEXT NOT NULL,
  -- 1 when the list names all six pillars.
  complete INTEGER NOT NULL DEFAULT 0,
  last_update_fisico INTEGER,
  last_update_mental INTEGER,
  last_update_emocional INTEGER,
  last_update_financiero INTEGER,
  last_update_vector INTEGER,
  last_update_orbita INTEGER
);
CREATE INDEX scan_records_user ON scan_records (user_id, created_at DESC, id DESC);

CREATE TABLE sonda_progress (
  user_id TEXT NOT NULL REFERENCES signin_users(id) ON DELETE CASCADE,
  pilar TEXT NOT NULL CHECK (pilar IN ('FISICO', 'MENTAL', 'EMOCIONAL', 'FINANCIERO', 'VECTOR', 'ORBITA')),
  current_question INTEGER NOT NULL CHECK (current_question >= 0),
  answers_json TEXT NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, pilar)
);

CREATE TABLE sondas_config (
  id INTEGER PRIMARY KEY,
  pilar TEXT NOT NULL CHECK (pilar IN ('FISICO', 'MENTAL', 'EMOCIONAL', 'FINANCIERO', 'VECTOR', 'ORBITA')),
  question_text TEXT NOT NULL,
  question_text_en TEXT,
  options_json TEXT NOT NULL,
  options_json_en TEXT,
  step_order INTEGER NOT NULL,
  is_active INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX sondas_config_order ON sondas_config (step_order, id);

-- One notice per member and sealed cycle (the cycle is its complete scan record).
CREATE TABLE ciclo_sellado_notices (
  id INTEGER PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES signin_users(id) ON DELETE CASCADE,
  scan_record_id INTEGER NOT NULL REFERENCES scan_records(id) ON DELETE CASCADE,
  cycle_ts INTEGER NOT NULL,
  indice INTEGER NOT NULL,
  scores_json TEXT NOT NULL,
  email TEXT,
  created_at INTEGER NOT NULL,
  UNIQUE (user_id, scan_record_id)
);
