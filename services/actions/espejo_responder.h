// The Mirror's local responder: a plainly labelled stand-in for the AI model, deterministic for
// a given question and snapshot. It answers in the member's language from the living context
// and fixed templates, so the whole conversation runs and is tested with no network.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "espejo_context.h"

namespace talmeris::espejo {

struct Question {
  std::string message;
  Lang lang = Lang::Es;
  bool ilustrar = false;          // put one ⟦GEN:<scene>⟧ after the first paragraph
  bool voice_mode = false;        // two sentences, for the live voice conversation
  bool pro = false;               // deep reflection: a longer answer
  json mapa_app = json::array();  // [{id, nombre, …}]: a place the question names is pointed to
};

// `context` is a snapshot's context (empty sections when the member has no data).
std::string local_reply(const Question& q, const json& context);

// The explanation given when an attached picture cannot be read.
std::string unreadable_picture(Lang lang);

}  // namespace talmeris::espejo
