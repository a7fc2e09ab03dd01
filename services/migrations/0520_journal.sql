-- Journal notes. Title, body and version are the note itself, shared by everyone who takes
-- part in it; each participant (the owner included) keeps their own folder, pin and favourite.
-- Times are milliseconds since the epoch.
CREATE TABLE notas (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES signin_users(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  body TEXT NOT NULL,
  version INTEGER NOT NULL CHECK (version >= 1),
  last_editor_id TEXT REFERENCES signin_users(id) ON DELETE SET NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);

CREATE TABLE nota_participants (
  nota_id TEXT NOT NULL REFERENCES notas(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES signin_users(id) ON DELETE CASCADE,
  tag TEXT NOT NULL DEFAULT '',
  pinned INTEGER NOT NULL DEFAULT 0,
  favorite INTEGER NOT NULL DEFAULT 0,
  joined_at INTEGER NOT NULL,
  PRIMARY KEY (nota_id, user_id)
);
CREATE INDEX nota_participants_user ON nota_participants (user_id);
