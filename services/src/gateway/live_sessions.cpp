/*
 * Answers whether a session is active from a map filled by database lookups. Watches on the two
 * sign-in tables empty the map, so a remembered answer does not outlive a change seen there.
 */
#include "gateway/live_sessions.h"

#include "gateway/queries.h"

namespace talmeris {

LiveSessions::LiveSessions(Db& db) : db_(db) {
  for (const char* table : {"signin_sessions", "signin_users"})
    db_.watch(table, [this] { entries_.clear(); });
}

bool LiveSessions::active(const std::string& session_id, const std::string& user_id,
                          int64_t now_ms) {
  auto it = entries_.find(session_id);
  if (it == entries_.end() || now_ms >= it->second.lapses_ms) {
    auto st = db_.prepare(gateway_sql::kActiveSession);
    st.bind_all(session_id);
    if (!st.step()) {
      // A lapsed entry whose session is no longer active is dropped; misses are not remembered.
      if (it != entries_.end()) entries_.erase(it);
      return false;
    }
    // A full map is emptied whole, which costs only fresh lookups. `it` is invalid after this and
    // is set again below.
    if (entries_.size() >= kMaxEntries) entries_.clear();
    it = entries_.insert_or_assign(session_id, Entry{st.text(0), st.i64(1), now_ms + kLapseMs})
             .first;
  }
  // Owner and end time are compared on each call, so a remembered session still stops exactly at
  // ends_ms.
  return it->second.user_id == user_id && now_ms < it->second.ends_ms;
}

}  // namespace talmeris
