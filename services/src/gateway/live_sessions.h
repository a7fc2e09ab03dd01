// Which sessions are active, remembered between calls so that a member's calls do not each ask
// the store. Any change to the sessions or members tables through the store's connection (a
// sign-out, a revocation, a new password, a session touched) forgets everything at once, so a
// session that ends is refused from the very next call. An answer also lapses after a few
// seconds, and at the session's own expiry.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/db.h"

namespace talmeris {

class LiveSessions {
 public:
  explicit LiveSessions(Db& db);
  LiveSessions(const LiveSessions&) = delete;
  LiveSessions& operator=(const LiveSessions&) = delete;

  // Whether `session_id` is an active, unexpired session of `user_id` at `now_ms`.
  bool active(const std::string& session_id, const std::string& user_id, int64_t now_ms);

 private:
  static constexpr int64_t kLapseMs = 5000;
  static constexpr size_t kMaxEntries = 10000;
  struct Entry {
    std::string user_id;
    int64_t ends_ms;    // the session's expiry or abandonment, whichever is first
    int64_t lapses_ms;  // asked again after this
  };
  Db& db_;
  std::unordered_map<std::string, Entry> entries_;  // by session id
};

}  // namespace talmeris
