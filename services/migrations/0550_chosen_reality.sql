-- Chosen reality: a member's vision board (one per member), its answers (one per angle: a
-- pillar key or an own angle "custom_…") and its photos. sellada_at is null while the vision is
-- unsealed (never sealed, or re-anchored and not sealed again); times are milliseconds since
-- the epoch. The contemplation bonus is a row of the photon ledger (reason 'contemplacion').
CREATE TABLE vision_boards (
  user_id TEXT PRIMARY KEY REFERENCES signin_users(id) ON DELETE CASCADE,
  nombre TEXT NOT NULL DEFAULT '',
  sellada_at INTEGER,
  version_count INTEGER NOT NULL DEFAULT 0,
  updated_at INTEGER NOT NULL
);
CREATE TABLE vision_answers (
  user_id TEXT NOT NULL REFERENCES signin_users(id) ON DELETE CASCADE,
  angle_key TEXT NOT NULL,
  pilar TEXT NOT NULL DEFAULT '',
  prompt_custom TEXT NOT NULL DEFAULT '',
  body TEXT NOT NULL,
  sort_order INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, angle_key)
);
CREATE TABLE vision_photos (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES signin_users(id) ON DELETE CASCADE,
  url TEXT NOT NULL,
  angle_key TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL
);
CREATE INDEX vision_photos_user ON vision_photos (user_id, created_at);
