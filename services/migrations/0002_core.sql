-- Database service core: member profiles, navigation records, push tokens of the mobile
-- editions and the photon ledger shared by the practice features.
CREATE TABLE profiles (
  id TEXT PRIMARY KEY,
  clerk_user_id TEXT NOT NULL UNIQUE REFERENCES signin_users(id) ON DELETE CASCADE,
  email TEXT,
  full_name TEXT,
  avatar_url TEXT,
  is_admin INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);

CREATE TABLE nav_events (
  id INTEGER PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES signin_users(id) ON DELETE CASCADE,
  layer TEXT NOT NULL,
  sublayer TEXT,
  platform TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX nav_events_user ON nav_events (user_id, created_at);

CREATE TABLE push_tokens (
  token TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES signin_users(id) ON DELETE CASCADE,
  platform TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX push_tokens_user ON push_tokens (user_id);

CREATE TABLE photon_ledger (
  id INTEGER PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES signin_users(id) ON DELETE CASCADE,
  amount INTEGER NOT NULL,
  reason TEXT NOT NULL,
  practice_day TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX photon_ledger_user_day ON photon_ledger (user_id, practice_day);
