#include "bridge/router.h"

#include <variant>

namespace talmeris::bridge {

Service& Router::add(std::unique_ptr<Service> service) {
  services_.push_back(std::move(service));
  return *services_.back();
}

Service* Router::find(std::string_view name) const {
  for (const auto& service : services_)
    if (service->name() == name) return service.get();
  return nullptr;
}

void Router::handle(std::string_view text, const CallOrigin& origin, const Respond& respond) const {
  auto parsed = parse_call(text);
  if (auto* error = std::get_if<ParseError>(&parsed)) {
    respond(Result::failure("refused: malformed call (" + error->message + ")"));
    return;
  }
  const Call& call = std::get<Call>(parsed);
  if (auto refusal = check_call(call, origin, policy_)) {
    respond(Result::failure(*refusal));
    return;
  }
  Service* service = find(call.service);
  if (!service) {
    respond(not_available(call.service, call.operation));
    return;
  }
  // A service that trips over unexpected arguments answers an error; nothing escapes
  // into the event loop.
  try {
    service->call(call.operation, call.args, respond);
  } catch (const std::exception& error) {
    respond(Result::failure(call.op() + ": invalid arguments (" + error.what() + ")"));
  }
}

}  // namespace talmeris::bridge
