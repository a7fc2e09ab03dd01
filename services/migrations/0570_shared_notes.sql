-- Shared journal notes: invitations waiting for their answer. Sharing itself is a row in
-- nota_participants (0520); an invitation goes with its note, its inviter and its invitee.
CREATE TABLE nota_invites (
  id TEXT PRIMARY KEY,
  nota_id TEXT NOT NULL REFERENCES notas(id) ON DELETE CASCADE,
  inviter_id TEXT NOT NULL REFERENCES signin_users(id) ON DELETE CASCADE,
  invitee_id TEXT NOT NULL REFERENCES signin_users(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  UNIQUE (nota_id, invitee_id)
);
CREATE INDEX nota_invites_invitee ON nota_invites (invitee_id);
