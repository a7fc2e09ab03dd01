-- Daily ritual and Path of Light: the ritual catalogue, each member's switches and order, the
-- day's seals (one row per member, ritual and practice day), own routines in slots 1..20, the
-- affirmation catalogue in both languages with each member's choice and own affirmations, and
-- the medal constellations with the tiers each member has seen lit. Photons of a seal are rows
-- of the photon ledger (reason 'ritual:<key>', the day's bonus 'sendero'). Times are ms.
CREATE TABLE ritual_catalog (
  activity_key TEXT PRIMARY KEY,
  label_es TEXT NOT NULL,
  label_en TEXT NOT NULL,
  points INTEGER NOT NULL,
  requires_text INTEGER NOT NULL DEFAULT 0,
  sort_order INTEGER NOT NULL
);
CREATE TABLE ritual_config (
  user_id TEXT NOT NULL REFERENCES signin_users(id) ON DELETE CASCADE,
  activity_key TEXT NOT NULL,
  enabled INTEGER NOT NULL,
  sort_order INTEGER NOT NULL,
  PRIMARY KEY (user_id, activity_key)
);
CREATE TABLE ritual_seals (
  user_id TEXT NOT NULL REFERENCES signin_users(id) ON DELETE CASCADE,
  activity_key TEXT NOT NULL,
  practice_day TEXT NOT NULL,
  note TEXT,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, practice_day, activity_key)
);
CREATE TABLE ritual_routines (
  user_id TEXT NOT NULL REFERENCES signin_users(id) ON DELETE CASCADE,
  slot INTEGER NOT NULL CHECK (slot BETWEEN 1 AND 20),
  label TEXT NOT NULL,
  PRIMARY KEY (user_id, slot)
);
CREATE TABLE affirmation_categories (
  id TEXT PRIMARY KEY,
  nombre_es TEXT NOT NULL,
  nombre_en TEXT NOT NULL,
  sort_order INTEGER NOT NULL
);
CREATE TABLE affirmations (
  id TEXT PRIMARY KEY,
  categoria_id TEXT NOT NULL REFERENCES affirmation_categories(id),
  texto_es TEXT NOT NULL,
  texto_en TEXT NOT NULL,
  sort_order INTEGER NOT NULL
);
CREATE TABLE ritual_affirmation_choice (
  user_id TEXT NOT NULL REFERENCES signin_users(id) ON DELETE CASCADE,
  affirmation_id TEXT NOT NULL REFERENCES affirmations(id),
  PRIMARY KEY (user_id, affirmation_id)
);
CREATE TABLE ritual_own_affirmations (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES signin_users(id) ON DELETE CASCADE,
  texto TEXT NOT NULL,
  selected INTEGER NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX ritual_own_affirmations_user ON ritual_own_affirmations (user_id, created_at);
CREATE TABLE medal_constellations (
  key TEXT PRIMARY KEY,
  label_es TEXT NOT NULL,
  label_en TEXT NOT NULL,
  subtitle_es TEXT NOT NULL,
  subtitle_en TEXT NOT NULL,
  glyph TEXT NOT NULL,
  accent TEXT NOT NULL,
  metric TEXT NOT NULL CHECK (metric IN ('fotones', 'racha', 'dias_activos', 'rituales')),
  sort_order INTEGER NOT NULL
);
CREATE TABLE medal_tiers (
  constelacion_key TEXT NOT NULL REFERENCES medal_constellations(key),
  tier_index INTEGER NOT NULL,
  label_es TEXT NOT NULL,
  label_en TEXT NOT NULL,
  threshold INTEGER NOT NULL,
  PRIMARY KEY (constelacion_key, tier_index)
);
CREATE TABLE medal_unlocks (
  user_id TEXT NOT NULL REFERENCES signin_users(id) ON DELETE CASCADE,
  constelacion_key TEXT NOT NULL,
  tier_index INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, constelacion_key, tier_index)
);
