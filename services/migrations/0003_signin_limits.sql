-- Codes sent to an address and wrong codes tried for it, counted per address over a time
-- window whatever attempt or code they belong to: a new attempt or a new code resets nothing.
CREATE TABLE signin_code_events (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('sent', 'wrong')),
  at INTEGER NOT NULL
);
CREATE INDEX signin_code_events_email ON signin_code_events (email, kind, at);
