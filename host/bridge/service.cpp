// The operation tables of the native services.
#include "bridge/service.h"

namespace talmeris::bridge {

// The pointer leads into the table and must not outlive the service. The map's transparent
// comparison lets a string_view be looked up without building a string.
const Handler* Service::handler(std::string_view operation) const {
  auto it = handlers_.find(operation);
  return it == handlers_.end() ? nullptr : &it->second;
}

void Service::call(std::string_view operation, const nlohmann::json& args, Respond respond) const {
  if (const Handler* found = handler(operation)) return (*found)(args, std::move(respond));
  respond(not_available(name_, operation));
}

// Registering an operation again replaces its earlier handler.
void Service::handle(std::string operation, Handler handler) {
  handlers_.insert_or_assign(std::move(operation), std::move(handler));
}

void Service::answer(std::string operation, Answer answer) {
  handle(std::move(operation),
         [answer = std::move(answer)](const nlohmann::json& args, const Respond& respond) {
           // If answer throws, respond has not been called yet, and the exception travels up to
           // Router::handle, which sends the error reply.
           respond(answer(args));
         });
}

Reply not_available(std::string_view service, std::string_view operation) {
  return failure(std::string(service) + "." + std::string(operation) +
                 " is not available in this program");
}

}  // namespace talmeris::bridge
