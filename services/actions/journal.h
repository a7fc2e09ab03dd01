// What the journal's actions and the sharing actions of its notes share: a note as one of its
// participants sees it, who else takes part, and the invitations waiting for a member.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/db.h"

namespace talmeris {
class App;
}

namespace talmeris::journal {

using json = nlohmann::json;

// The note `id` as `member` sees it (their folder and marks, its members by name), or nullopt
// when they take no part in it.
std::optional<json> note_json(Db& db, const std::string& id, const std::string& member);
// Its participants other than `member`: the pages a change of the note rings.
json other_participants(Db& db, const std::string& id, const std::string& member);
// The invitations waiting for `member`'s answer, newest first.
json invites_for(Db& db, const std::string& member);
// Rings the journal doorbell `nota-user-<id>` of each member in `ids` (an array, or one id):
// only the server may ring another member's channel. The rings go once the write commits.
void ring(App& app, const json& ids, const json& payload);
// The live channel of note `id`, heard only by its participants.
inline constexpr std::string_view kNoteChannel = "nota-";
// Closes note `id`'s live channel to whoever no longer takes part, once the write commits.
void recheck_listeners(App& app, const std::string& id);

}  // namespace talmeris::journal
