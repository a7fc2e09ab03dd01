// The Mirror's server function, `oraculo-chat`. Every body carries the member's session token
// and a `mode` that picks what is asked; each mode answers from the caller's own rows only.
//
// Modes:
// - "context" {lang}: the living-context snapshot as the Mirror would read it now,
//   `{ok, enabled, context, block}` (`block` in the member's language, empty when off).
// A mode this table does not name (a conversation turn has none) is a parameter error.
#include <map>
#include <string_view>

#include "app.h"
#include "espejo_context.h"
#include "gateway/registry.h"

namespace talmeris {
namespace {

void context_mode(FunctionCall& call, const Member& member) {
  Db& db = call.app.db();
  Transaction tx(db, false);
  espejo::Snapshot s = espejo::build_snapshot(
      db, member.user_id, call.now_ms,
      espejo::lang_of(call.body.contains("lang") ? call.body["lang"] : json()));
  tx.commit();
  call.answer(200,
              {{"ok", true}, {"enabled", s.enabled}, {"context", s.context}, {"block", s.block}});
}

using ModeFn = void (*)(FunctionCall&, const Member&);
const std::map<std::string_view, ModeFn> kModes = {
    {"context", context_mode},
};

}  // namespace

TALMERIS_ACTIONS(oraculo_chat) {
  reg.function("oraculo-chat", [](FunctionCall& call) {
    const Member& member = call.member();
    const json& mode = call.body.contains("mode") ? call.body["mode"] : json();
    auto it = mode.is_string() ? kModes.find(mode.get_ref<const std::string&>()) : kModes.end();
    if (it == kModes.end()) bad_params("mode is not one this function answers");
    it->second(call, member);
  });
}

}  // namespace talmeris
