-- Sign-in service: members, clients (devices), sessions, sign-in and sign-up attempts,
-- one-time tickets, failed-password records and social sign-in states.
CREATE TABLE signin_users (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  email_id TEXT NOT NULL UNIQUE,
  email_strategy TEXT NOT NULL,            -- how the address was verified: email_code | ticket
  password_hash TEXT,                      -- Argon2id (libsodium string); NULL for social-only members
  first_name TEXT,
  last_name TEXT,
  image_url TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);

CREATE TABLE signin_clients (
  id TEXT PRIMARY KEY,
  last_active_session_id TEXT,
  sign_in_id TEXT,
  sign_up_id TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);

CREATE TABLE signin_sessions (
  id TEXT PRIMARY KEY,
  client_id TEXT NOT NULL REFERENCES signin_clients(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES signin_users(id) ON DELETE CASCADE,
  status TEXT NOT NULL CHECK (status IN ('active', 'ended', 'expired', 'revoked')),
  last_active_at INTEGER NOT NULL,
  expire_at INTEGER NOT NULL,
  abandon_at INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX signin_sessions_client ON signin_sessions (client_id, status);
CREATE INDEX signin_sessions_user ON signin_sessions (user_id, status);

-- A code verification (e-mail code or reset code) lives on its attempt.
CREATE TABLE signin_sign_ins (
  id TEXT PRIMARY KEY,
  client_id TEXT NOT NULL REFERENCES signin_clients(id) ON DELETE CASCADE,
  status TEXT NOT NULL,
  identifier TEXT,
  user_id TEXT REFERENCES signin_users(id) ON DELETE CASCADE,
  factor_strategy TEXT,
  factor_status TEXT,
  code_hash TEXT,
  code_expires_at INTEGER,
  code_attempts INTEGER NOT NULL DEFAULT 0,
  created_session_id TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);

CREATE TABLE signin_sign_ups (
  id TEXT PRIMARY KEY,
  client_id TEXT NOT NULL REFERENCES signin_clients(id) ON DELETE CASCADE,
  status TEXT NOT NULL,
  email TEXT NOT NULL,
  password_hash TEXT NOT NULL,
  first_name TEXT,
  last_name TEXT,
  verification_status TEXT,
  code_hash TEXT,
  code_expires_at INTEGER,
  code_attempts INTEGER NOT NULL DEFAULT 0,
  created_user_id TEXT,
  created_session_id TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);

CREATE TABLE signin_tickets (
  token_hash TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES signin_users(id) ON DELETE CASCADE,
  expires_at INTEGER NOT NULL,
  used_at INTEGER,
  created_at INTEGER NOT NULL
);

CREATE TABLE signin_password_failures (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL,
  at INTEGER NOT NULL
);
CREATE INDEX signin_password_failures_email ON signin_password_failures (email, at);

CREATE TABLE signin_oauth_states (
  state_hash TEXT PRIMARY KEY,
  provider TEXT NOT NULL,
  platform TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  used_at INTEGER,
  created_at INTEGER NOT NULL
);

-- Addresses that signed in through a social provider on this machine (the consent page
-- offers them to pick).
CREATE TABLE signin_social_accounts (
  provider TEXT NOT NULL,
  user_id TEXT NOT NULL REFERENCES signin_users(id) ON DELETE CASCADE,
  last_used_at INTEGER NOT NULL,
  PRIMARY KEY (provider, user_id)
);

-- Passwords known from breaches (seeded from services/seed/signin/breached_passwords.json).
CREATE TABLE breached_passwords (
  password TEXT PRIMARY KEY
);
