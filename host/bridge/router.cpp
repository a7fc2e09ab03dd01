/*
 * Takes the text of one call through parsing, the permission check and the service lookup,
 * answering through respond at the first step that fails. The check comes before the lookup, so a
 * call that is not granted is refused whether or not its service is registered. The router owns
 * its services and searches them by name in order of registration.
 */
#include "bridge/router.h"

namespace talmeris::bridge {

Service& Router::add(std::unique_ptr<Service> service) {
  services_.push_back(std::move(service));
  // The vector holds pointers, so this reference stays good when later additions make it grow.
  return *services_.back();
}

// If two services share a name, the one registered first is found.
Service* Router::find(std::string_view name) const {
  for (const auto& service : services_)
    if (service->name() == name) return service.get();
  return nullptr;
}

void Router::handle(std::string_view text, const CallOrigin& origin, const Respond& respond) const {
  auto parsed = parse_call(text);
  if (!parsed) {
    respond(failure("refused: malformed call (" + parsed.error().message + ")"));
    return;
  }
  const Call& call = *parsed;
  if (auto checked = check_call(call, origin, policy_); !checked) {
    respond(checked.error());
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
    // args belongs to parsed, which is gone once handle returns, so a handler that answers later
    // has to copy what it needs from it.
    service->call(call.operation, call.args, respond);
  } catch (const std::exception& error) {
    respond(failure(call.op() + ": invalid arguments (" + error.what() + ")"));
  }
}

}  // namespace talmeris::bridge
