// A native service as the router sees it: a name, an optional injected script and a
// name -> handler table of its operations.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"

namespace talmeris::bridge {

// What a call answers: a JSON value for the page, or the error its promise rejects with.
using Reply = Result<nlohmann::json>;

// Called exactly once per call, possibly later on the main thread.
using Respond = std::function<void(Reply)>;
// Answers one operation, now or later, through respond.
using Handler = std::function<void(const nlohmann::json& args, Respond respond)>;
// An operation that answers at once.
using Answer = std::function<Reply(const nlohmann::json& args)>;

class Service {
 public:
  virtual ~Service() = default;
  std::string_view name() const { return name_; }
  // Script injected at document start after the bridge script (empty for none).
  virtual std::string script() const { return {}; }

  // Null when the service has no such operation.
  const Handler* handler(std::string_view operation) const;
  // Only calls that passed check_call arrive here; an unknown operation is answered an error.
  void call(std::string_view operation, const nlohmann::json& args, Respond respond) const;

 protected:
  explicit Service(std::string name) : name_(std::move(name)) {}
  void handle(std::string operation, Handler handler);
  void answer(std::string operation, Answer answer);

 private:
  std::string name_;
  std::map<std::string, Handler, std::less<>> handlers_;
};

// A reply the page's promise rejects with.
inline Reply failure(std::string message) { return Error{std::move(message)}; }

// "<service>.<operation> is not available in this program".
Reply not_available(std::string_view service, std::string_view operation);

}  // namespace talmeris::bridge
