// A request to the frontend API in flight: its parsed body, the caller's client, the mail its
// steps queue and the answer they give. Shared by the files of the sign-in service.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/http.h"
#include "core/util.h"
#include "signin/errors.h"
#include "signin/outbox.h"
#include "signin/signin_service.h"

namespace talmeris {

struct SigninService::Call : std::enable_shared_from_this<SigninService::Call> {
  SoupServerMessage* msg = nullptr;
  Request req;
  json body = json::object();
  std::optional<std::string> client_id;
  int64_t now = 0;
  std::vector<OutgoingMail> mail;
  std::shared_ptr<Reply> paused;  // set while an answer waits for a worker
  bool pending = false;           // the step handed work to a worker
  json response;
  bool has_response = false;

  // Hands the rest of the call to a worker: the answer waits for SigninService::resume().
  std::shared_ptr<Call> pause() {
    pending = true;
    paused = Reply::pause(msg);
    return shared_from_this();
  }
  void respond(const json& r) {
    response = r;
    has_response = true;
  }
  std::optional<std::string> text(const char* name) const {
    auto it = body.find(name);
    if (it == body.end() || it->is_null()) return std::nullopt;
    if (!it->is_string())
      signin_fail("form_param_format_invalid", {{"param_name", name}},
                  std::string(name) + " must be text");
    return it->get<std::string>();
  }
  std::string required(const char* name) const {
    auto v = text(name);
    if (!v || trim(*v).empty())
      signin_fail("form_param_missing", {{"param_name", name}}, "Enter " + std::string(name) + ".");
    return *v;
  }
};

}  // namespace talmeris
