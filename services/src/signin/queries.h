// Every statement of the sign-in service (and of the web host's social sign-in, which keeps its
// states and accounts in the sign-in tables), in one place beside migrations/0001_signin.sql.
#pragma once
#include <string_view>

namespace talmeris::signin_sql {

// --- clients -------------------------------------------------------------------------------------

inline constexpr std::string_view kClientExists =
    R"sql(SELECT 1 FROM signin_clients WHERE id = ?)sql";
// Takes the whole row, so the reader also gets the attempt ids and last_active_session_id that the
// updates below maintain.
inline constexpr std::string_view kClient = R"sql(SELECT * FROM signin_clients WHERE id = ?)sql";
// Only the id and the two times are given; the attempt ids and the last active session are filled
// in later by the updates that follow.
inline constexpr std::string_view kInsertClient = R"sql(
INSERT INTO signin_clients (id, created_at, updated_at) VALUES (?, ?, ?)
)sql";
// Bound in the order attempt, time, client. Moving updated_at also keeps the client out of reach
// of kDropIdleClients for longer, since that goes by updated_at.
inline constexpr std::string_view kSetClientSignIn = R"sql(
UPDATE signin_clients SET sign_in_id = ?, updated_at = ? WHERE id = ?
)sql";
inline constexpr std::string_view kSetClientSignUp = R"sql(
UPDATE signin_clients SET sign_up_id = ?, updated_at = ? WHERE id = ?
)sql";
// Run both when a session starts and when one is touched, so it follows the session used last and
// not just the newest one.
inline constexpr std::string_view kSetLastActiveSession = R"sql(
UPDATE signin_clients SET last_active_session_id = ?, updated_at = ? WHERE id = ?
)sql";
// Clears the column whatever it holds, which fits ending all sessions at once; when a single
// session ends, kForgetLastActiveSession is the one to use.
inline constexpr std::string_view kClearLastActiveSession = R"sql(
UPDATE signin_clients SET last_active_session_id = NULL, updated_at = ? WHERE id = ?
)sql";
// Only when the ended session was the client's last active one.
inline constexpr std::string_view kForgetLastActiveSession = R"sql(
UPDATE signin_clients SET last_active_session_id = NULL, updated_at = ?
WHERE id = ? AND last_active_session_id = ?
)sql";

// --- members -------------------------------------------------------------------------------------

inline constexpr std::string_view kEmailTaken =
    R"sql(SELECT 1 FROM signin_users WHERE email = ?)sql";
// No row means no member has the address; the sign-in code turns that into
// form_identifier_not_found.
inline constexpr std::string_view kUserIdByEmail = R"sql(
SELECT id FROM signin_users WHERE email = ?
)sql";
// password_hash is NULL for a member made by kInsertSocialUser, so the reader must test for a
// string before verifying against it.
inline constexpr std::string_view kUserPasswordByEmail = R"sql(
SELECT id, password_hash FROM signin_users WHERE email = ?
)sql";
// A ticket names only a user id; the ticket sign-in reads the address here to fill the identifier
// of its attempt.
inline constexpr std::string_view kUserEmail =
    R"sql(SELECT email FROM signin_users WHERE id = ?)sql";
// The hash itself is not selected: has_password is 1 or 0, computed by the IS NOT NULL test, so
// the view can be turned into a reply without carrying the hash along.
inline constexpr std::string_view kUserView = R"sql(
SELECT id, email, email_id, email_strategy, password_hash IS NOT NULL AS has_password,
       first_name, last_name, image_url, created_at, updated_at
FROM signin_users WHERE id = ?
)sql";
inline constexpr std::string_view kUserFactors = R"sql(
SELECT email, email_id, password_hash IS NOT NULL AS has_password FROM signin_users WHERE id = ?
)sql";
// Eight values for nine columns, because email_strategy is fixed: this member proved the address
// with an emailed code.
inline constexpr std::string_view kInsertVerifiedUser = R"sql(
INSERT INTO signin_users (id, email, email_id, email_strategy, password_hash, first_name,
                          last_name, created_at, updated_at)
VALUES (?, ?, ?, 'email_code', ?, ?, ?, ?, ?)
)sql";
// Created without a password, so has_password reads 0 and a password sign-in is refused with
// strategy_for_user_invalid until a reset stores a hash through kSetPassword.
inline constexpr std::string_view kInsertSocialUser = R"sql(
INSERT INTO signin_users (id, email, email_id, email_strategy, password_hash, created_at,
                          updated_at)
VALUES (?, ?, ?, 'ticket', NULL, ?, ?)
)sql";
// The hash is bound first and the member last. The reset flow runs it in one transaction with
// kRevokeUserSessions, so the new password and the end of the old sessions take effect together.
inline constexpr std::string_view kSetPassword = R"sql(
UPDATE signin_users SET password_hash = ?, updated_at = ? WHERE id = ?
)sql";
// An exact match on the password text; whether a row comes back is the whole answer.
inline constexpr std::string_view kPasswordBreached = R"sql(
SELECT 1 FROM breached_passwords WHERE password = ?
)sql";

// --- wrong passwords -----------------------------------------------------------------------------

inline constexpr std::string_view kInsertPasswordFailure = R"sql(
INSERT INTO signin_password_failures (email, at) VALUES (?, ?)
)sql";
// Removes every failure of the address, old and new, which lifts the lock. It also takes back the
// failure that password_sign_in() records before the password has been checked.
inline constexpr std::string_view kClearPasswordFailures = R"sql(
DELETE FROM signin_password_failures WHERE email = ?
)sql";
// An aggregate without GROUP BY gives one row even when nothing matches: the count is then 0 and
// MIN(at) is NULL, so read the count first. The oldest time tells when the window will let go of
// that failure. The comparison is strict, so a failure exactly at the cutoff no longer counts.
inline constexpr std::string_view kRecentPasswordFailures = R"sql(
SELECT COUNT(*), MIN(at) FROM signin_password_failures WHERE email = ? AND at > ?
)sql";

// --- codes per address ---------------------------------------------------------------------------

inline constexpr std::string_view kInsertCodeEvent = R"sql(
INSERT INTO signin_code_events (email, kind, at) VALUES (?, ?, ?)
)sql";
// The same shape as kRecentPasswordFailures, but counted per kind, so events of one kind do not
// use up the allowance of another.
inline constexpr std::string_view kRecentCodeEvents = R"sql(
SELECT COUNT(*), MIN(at) FROM signin_code_events WHERE email = ? AND kind = ? AND at > ?
)sql";
// Only the 'wrong' rows go; other kinds stay and are still counted by kRecentCodeEvents.
inline constexpr std::string_view kClearWrongCodes = R"sql(
DELETE FROM signin_code_events WHERE email = ? AND kind = 'wrong'
)sql";

// --- sessions ------------------------------------------------------------------------------------

inline constexpr std::string_view kSession = R"sql(SELECT * FROM signin_sessions WHERE id = ?)sql";
// The client is part of the condition, so another client's session gives no row, just like an id
// that does not exist, and the caller cannot tell the two apart.
inline constexpr std::string_view kSessionOfClient = R"sql(
SELECT * FROM signin_sessions WHERE id = ? AND client_id = ?
)sql";
// The current time is bound twice, after the client. Both limits are tested here because a lapsed
// session keeps the status 'active' until kExpireSession or kExpireLapsedSessions gets to it.
inline constexpr std::string_view kLiveSessionsOfClient = R"sql(
SELECT * FROM signin_sessions
WHERE client_id = ? AND status = 'active' AND expire_at > ? AND abandon_at > ?
ORDER BY created_at
)sql";
// The values after the user are last_active_at, expire_at, abandon_at, created_at and updated_at.
// All are times, so a swapped pair would go unnoticed by the database.
inline constexpr std::string_view kInsertSession = R"sql(
INSERT INTO signin_sessions (id, client_id, user_id, status, last_active_at, expire_at,
                             abandon_at, created_at, updated_at)
VALUES (?, ?, ?, 'active', ?, ?, ?, ?, ?)
)sql";
// abandon_at is left alone: touching moves the idle limit, while the final limit stays where it
// was set when the session began.
inline constexpr std::string_view kTouchSession = R"sql(
UPDATE signin_sessions SET last_active_at = ?, expire_at = ?, updated_at = ? WHERE id = ?
)sql";
// Does not look at the status, so end_session() tests for 'active' first; otherwise an expired or
// revoked session would be relabelled as ended.
inline constexpr std::string_view kEndSession = R"sql(
UPDATE signin_sessions SET status = 'ended', updated_at = ? WHERE id = ?
)sql";
// For a single session found lapsed while it was being used; kExpireLapsedSessions does the same
// in bulk.
inline constexpr std::string_view kExpireSession = R"sql(
UPDATE signin_sessions SET status = 'expired', updated_at = ? WHERE id = ?
)sql";
// The status condition keeps sessions that already expired or were revoked as they are. It would
// also end a session just inserted, so it has to run before kInsertSession.
inline constexpr std::string_view kEndClientSessions = R"sql(
UPDATE signin_sessions SET status = 'ended', updated_at = ?
WHERE client_id = ? AND status = 'active'
)sql";
// Goes by member and not by client, so it reaches sessions in every browser or device. A session
// meant to survive must be started after it.
inline constexpr std::string_view kRevokeUserSessions = R"sql(
UPDATE signin_sessions SET status = 'revoked', updated_at = ?
WHERE user_id = ? AND status = 'active'
)sql";

// --- sign-in attempts ----------------------------------------------------------------------------

inline constexpr std::string_view kSignIn = R"sql(SELECT * FROM signin_sign_ins WHERE id = ?)sql";
// As with kSessionOfClient, an attempt of another client looks the same as a missing one.
inline constexpr std::string_view kSignInOfClient = R"sql(
SELECT * FROM signin_sign_ins WHERE id = ? AND client_id = ?
)sql";
// Used to look at the attempt again once a password has been hashed, as it may have moved on in
// the meantime.
inline constexpr std::string_view kSignInStatus = R"sql(
SELECT status FROM signin_sign_ins WHERE id = ?
)sql";
// The attempt is written already complete, so its session has to be started first: the session id
// is one of the values.
inline constexpr std::string_view kInsertTicketSignIn = R"sql(
INSERT INTO signin_sign_ins (id, client_id, status, identifier, user_id, factor_strategy,
                             factor_status, created_session_id, created_at, updated_at)
VALUES (?, ?, 'complete', ?, ?, 'ticket', 'verified', ?, ?, ?)
)sql";
// Creates the attempt with its code in one go, with no wrong tries counted yet; kSendResetCode
// does the code part for an attempt that exists already.
inline constexpr std::string_view kInsertResetSignIn = R"sql(
INSERT INTO signin_sign_ins (id, client_id, status, identifier, user_id, factor_strategy,
                             factor_status, code_hash, code_expires_at, code_attempts,
                             created_at, updated_at)
VALUES (?, ?, 'needs_first_factor', ?, ?, 'reset_password_email_code', 'unverified', ?, ?, 0,
        ?, ?)
)sql";
// An attempt that only knows who is signing in. No factor is named: a password completes it, or
// kSendResetCode adds a code to it.
inline constexpr std::string_view kInsertIdentifiedSignIn = R"sql(
INSERT INTO signin_sign_ins (id, client_id, status, identifier, user_id, created_at, updated_at)
VALUES (?, ?, 'needs_first_factor', ?, ?, ?, ?)
)sql";
// The password was right before this runs, so the attempt starts out complete with its session id.
inline constexpr std::string_view kInsertPasswordSignIn = R"sql(
INSERT INTO signin_sign_ins (id, client_id, status, identifier, user_id, factor_strategy,
                             factor_status, created_session_id, created_at, updated_at)
VALUES (?, ?, 'complete', ?, ?, 'password', 'verified', ?, ?, ?)
)sql";
// For an attempt made earlier by kInsertIdentifiedSignIn; identifier and user_id stay as they
// were.
inline constexpr std::string_view kCompletePasswordSignIn = R"sql(
UPDATE signin_sign_ins SET status = 'complete', factor_strategy = 'password',
                           factor_status = 'verified', created_session_id = ?, updated_at = ?
WHERE id = ?
)sql";
// Overwrites the hash, so an earlier code of this attempt stops working, and the new one starts
// with a full set of tries.
inline constexpr std::string_view kSendResetCode = R"sql(
UPDATE signin_sign_ins SET factor_strategy = 'reset_password_email_code',
                           factor_status = 'unverified', code_hash = ?, code_expires_at = ?,
                           code_attempts = 0, updated_at = ?
WHERE id = ?
)sql";
// The new count is worked out by the caller, not added up in SQL. factor_status becomes 'failed'
// when the tries are used up and stays 'unverified' before that.
inline constexpr std::string_view kCountWrongResetCode = R"sql(
UPDATE signin_sign_ins SET code_attempts = ?, factor_status = ?, updated_at = ? WHERE id = ?
)sql";
// Dropping code_hash spends the code, and the new status is the only one reset_password() accepts.
inline constexpr std::string_view kResetCodeVerified = R"sql(
UPDATE signin_sign_ins SET status = 'needs_new_password', factor_status = 'verified',
                           code_hash = NULL, updated_at = ?
WHERE id = ?
)sql";
inline constexpr std::string_view kCompleteResetSignIn = R"sql(
UPDATE signin_sign_ins SET status = 'complete', created_session_id = ?, updated_at = ?
WHERE id = ?
)sql";

// --- sign-up attempts ----------------------------------------------------------------------------

inline constexpr std::string_view kSignUp = R"sql(SELECT * FROM signin_sign_ups WHERE id = ?)sql";
inline constexpr std::string_view kSignUpOfClient = R"sql(
SELECT * FROM signin_sign_ups WHERE id = ? AND client_id = ?
)sql";
// No member exists yet: the password hash and names wait on the attempt, and kCompleteSignUp later
// records which member came of it.
inline constexpr std::string_view kInsertSignUp = R"sql(
INSERT INTO signin_sign_ups (id, client_id, status, email, password_hash, first_name, last_name,
                             created_at, updated_at)
VALUES (?, ?, 'missing_requirements', ?, ?, ?, ?, ?, ?)
)sql";
// The sign-up counterpart of kSendResetCode: a new code replaces the last one and resets the
// tries.
inline constexpr std::string_view kSendVerifyCode = R"sql(
UPDATE signin_sign_ups SET verification_status = 'unverified', code_hash = ?,
                           code_expires_at = ?, code_attempts = 0, updated_at = ?
WHERE id = ?
)sql";
inline constexpr std::string_view kCountWrongVerifyCode = R"sql(
UPDATE signin_sign_ups SET code_attempts = ?, verification_status = ?, updated_at = ?
WHERE id = ?
)sql";
// Needs the ids of the new member and session, so both must be created before the attempt is
// closed.
inline constexpr std::string_view kCompleteSignUp = R"sql(
UPDATE signin_sign_ups SET status = 'complete', verification_status = 'verified',
                           code_hash = NULL, created_user_id = ?, created_session_id = ?,
                           updated_at = ?
WHERE id = ?
)sql";

// --- tickets and social sign-in ------------------------------------------------------------------

inline constexpr std::string_view kInsertTicket = R"sql(
INSERT INTO signin_tickets (token_hash, user_id, expires_at, created_at) VALUES (?, ?, ?, ?)
)sql";
// Tests and spends the ticket in a single statement, so it can be used once. The caller reads the
// number of changed rows: 1 means accepted, 0 means unknown, already used or expired. The time is
// bound first and last, around the hash.
inline constexpr std::string_view kUseTicket = R"sql(
UPDATE signin_tickets SET used_at = ?
WHERE token_hash = ? AND used_at IS NULL AND expires_at > ?
)sql";
// Has no conditions on use or expiry, so its answer counts only after kUseTicket has changed a row
// for the same hash.
inline constexpr std::string_view kTicketUser = R"sql(
SELECT user_id FROM signin_tickets WHERE token_hash = ?
)sql";
inline constexpr std::string_view kInsertOauthState = R"sql(
INSERT INTO signin_oauth_states (state_hash, provider, platform, expires_at, created_at)
VALUES (?, ?, ?, ?, ?)
)sql";
// Counts over all providers, and gives a row with 0 when none is open.
inline constexpr std::string_view kOpenOauthStates = R"sql(
SELECT COUNT(*) FROM signin_oauth_states WHERE used_at IS NULL AND expires_at > ?
)sql";
// The provider must match as well as the state, so a state begun with one provider gives no row
// when it comes back through another.
inline constexpr std::string_view kOpenOauthState = R"sql(
SELECT platform FROM signin_oauth_states
WHERE state_hash = ? AND provider = ? AND used_at IS NULL AND expires_at > ?
)sql";
// Unlike kUseTicket this tests neither earlier use nor expiry; those conditions are in
// kOpenOauthState, which has to be read first.
inline constexpr std::string_view kUseOauthState = R"sql(
UPDATE signin_oauth_states SET used_at = ? WHERE state_hash = ?
)sql";
// The provider is bound before the address, because the subquery stands ahead of the WHERE clause.
// One row tells an unknown address (no row) from a member already linked to the provider (linked
// 1) and one who is not (linked 0).
inline constexpr std::string_view kUserForProvider = R"sql(
SELECT u.id, u.password_hash IS NOT NULL AS has_password,
       EXISTS (SELECT 1 FROM signin_social_accounts a WHERE a.provider = ? AND a.user_id = u.id)
         AS linked
FROM signin_users u WHERE u.email = ?
)sql";
// The first use creates the link and later ones only move last_used_at. The conflict clause relies
// on (provider, user_id) being unique in the table.
inline constexpr std::string_view kTouchSocialAccount = R"sql(
INSERT INTO signin_social_accounts (provider, user_id, last_used_at) VALUES (?, ?, ?)
ON CONFLICT (provider, user_id) DO UPDATE SET last_used_at = excluded.last_used_at
)sql";

// --- clean-up ------------------------------------------------------------------------------------

inline constexpr std::string_view kDropSpentTickets = R"sql(
DELETE FROM signin_tickets WHERE expires_at < ? OR used_at IS NOT NULL
)sql";
// The cutoff must not be later than the start of the lockout window, or failures that still count
// towards the lock would disappear.
inline constexpr std::string_view kDropOldPasswordFailures = R"sql(
DELETE FROM signin_password_failures WHERE at < ?
)sql";
// The same rule as for password failures: the cutoff has to lie before any window still asked of
// kRecentCodeEvents.
inline constexpr std::string_view kDropOldCodeEvents = R"sql(
DELETE FROM signin_code_events WHERE at < ?
)sql";
// A used state goes at once, even before it expires; open ones stay, so the count of
// kOpenOauthStates is not changed.
inline constexpr std::string_view kDropSpentOauthStates = R"sql(
DELETE FROM signin_oauth_states WHERE expires_at < ? OR used_at IS NOT NULL
)sql";
// Goes by the last change and not by the start, so an attempt still being worked on stays. The
// status plays no part.
inline constexpr std::string_view kDropOldSignIns = R"sql(
DELETE FROM signin_sign_ins WHERE updated_at < ?
)sql";
inline constexpr std::string_view kDropOldSignUps = R"sql(
DELETE FROM signin_sign_ups WHERE updated_at < ?
)sql";
// Clients left without an active session (their sessions, ended, go with them).
inline constexpr std::string_view kDropIdleClients = R"sql(
DELETE FROM signin_clients
WHERE updated_at < ? AND NOT EXISTS (
  SELECT 1 FROM signin_sessions s WHERE s.client_id = signin_clients.id AND s.status = 'active')
)sql";
// The bounds are the exact opposite of those in kLiveSessionsOfClient, so an active session is
// either live or due here. Run it before kDropIdleClients, which looks at the status alone and
// would keep a client for a lapsed session still marked active.
inline constexpr std::string_view kExpireLapsedSessions = R"sql(
UPDATE signin_sessions SET status = 'expired', updated_at = ?
WHERE status = 'active' AND (expire_at <= ? OR abandon_at <= ?)
)sql";

}  // namespace talmeris::signin_sql
