// The Mirror's model endpoint: an OpenAI-compatible chat-completions address that answers the
// conversation's turns in the local responder's place once it is set. Its settings are read at
// each turn, like the Mirror's other knobs:
// - HCY_ORACULO_MODEL_URL: the chat-completions address, https (plain http only to loopback);
// - HCY_ORACULO_MODEL and HCY_ORACULO_MODEL_PRO: the model of quick and of deep reflections
//   (the deep one is the quick one when unset);
// - HCY_ORACULO_MODEL_KEY_FILE: a file holding the API key, sent as a bearer token (no key when
//   unset). The key never reaches the log or an answer.
#pragma once
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "espejo_responder.h"

namespace talmeris::espejo {

struct Endpoint {
  std::string url;
  std::string model;
  std::string model_pro;
  std::string key;  // empty: no Authorization header
};

// The endpoint the settings name, nullopt when none is. Unusable settings throw a
// std::runtime_error whose message names the setting (safe to log).
std::optional<Endpoint> configured_endpoint();

// The request of a turn: the fixed system prompt in the member's language (with the illustration
// marker's rule for `ilustrar`, two sentences for `voice_mode`), the living-context block, the app
// map, the last 24 messages of `history` and `question`, streamed.
json chat_request(const Endpoint& endpoint, const Question& q, const std::string& question,
                  const std::string& block, const json& history);

enum class RelayFailure { Upstream, Timeout };

struct RelayHandlers {
  std::function<void(const std::string& piece)> piece;  // each text delta, as it arrives
  std::function<void(const std::string& reply)> done;   // the whole reply, after [DONE]
  std::function<void(RelayFailure)> failed;             // nothing more follows
};

// Posts `request` on the thread-default main context and reads the answer's event stream as it
// comes. Exactly one of `done` and `failed` is called: a connection error, a status other than
// 2xx (its body unread), an answer that is not an event stream, an event that is not a chunk, an
// end before [DONE] or a blank reply fail; so does `quiet_s` seconds without a byte (Timeout).
void relay(const Endpoint& endpoint, const json& request, unsigned quiet_s, RelayHandlers handlers);

}  // namespace talmeris::espejo
