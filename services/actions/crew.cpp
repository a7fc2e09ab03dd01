// Crew members as the invite picker finds them: the member's contacts and a search of the
// community by name.
//
// Rules:
// - contacts are the members one already shares something with: the other participants of
//   one's journal notes (conversations and groups join them as they arrive);
// - the search matches names only (at least 2 characters, case-insensitive for ASCII letters),
//   never e-mail addresses, and leaves out the caller; at most 20 results, by name;
// - each result is `{id, alias, avatar}`, `alias` null for a member with no name.
#include <glib.h>

#include <string>
#include <string_view>

#include "app.h"
#include "core/util.h"
#include "gateway/registry.h"

namespace talmeris::crew {
namespace {

constexpr glong kQueryMin = 2;  // characters
constexpr int64_t kSearchMax = 20;

namespace sql {
constexpr std::string_view kContacts = R"sql(
SELECT DISTINCT c.user_id, c.alias, c.avatar
FROM nota_participants mine
JOIN nota_participants other ON other.nota_id = mine.nota_id AND other.user_id <> mine.user_id
JOIN crew_names c ON c.user_id = other.user_id
WHERE mine.user_id = ?
ORDER BY c.alias IS NULL, c.alias COLLATE NOCASE, c.user_id
)sql";
constexpr std::string_view kSearch = R"sql(
SELECT user_id, alias, avatar FROM crew_names
WHERE user_id <> ? AND alias IS NOT NULL AND instr(lower(alias), lower(?)) > 0
ORDER BY alias COLLATE NOCASE, user_id
LIMIT ?
)sql";
}  // namespace sql

json people(Stmt& st) {
  json out = json::array();
  while (st.step())
    out.push_back({{"id", st.text(0)}, {"alias", st.value(1)}, {"avatar", st.value(2)}});
  return out;
}

}  // namespace
}  // namespace talmeris::crew

namespace talmeris {

TALMERIS_ACTIONS(crew) {
  using namespace crew;

  reg.read_action("hcy_get_my_contacts", [](ActionContext& ctx, const json&) {
    auto st = ctx.db.prepare(sql::kContacts);
    st.bind_all(ctx.member.user_id);
    return people(st);
  });

  reg.read_action("hcy_search_tripulantes", [](ActionContext& ctx, const json& p) {
    std::string query = trim(params::text(p, "p_query", 200, true));
    if (g_utf8_strlen(query.data(), static_cast<gssize>(query.size())) < kQueryMin)
      return json::array();
    auto st = ctx.db.prepare(sql::kSearch);
    st.bind_all(ctx.member.user_id, query, kSearchMax);
    return people(st);
  });
}

}  // namespace talmeris
