// The page bridge's native side: reads a call, checks it against the policy and hands it
// to the service that owns the operation, in the order the services were registered.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/permissions.h"

namespace talmeris::bridge {

struct Result {
  bool ok = false;
  nlohmann::json value;  // when ok
  std::string error;     // when not ok
  static Result success(nlohmann::json v = nullptr) { return {true, std::move(v), {}}; }
  static Result failure(std::string message) { return {false, nullptr, std::move(message)}; }
};

// Called exactly once per call, possibly later on the main thread.
using Respond = std::function<void(Result)>;

class Service {
 public:
  virtual ~Service() = default;
  virtual std::string_view name() const = 0;
  // Script injected at document start after the bridge script (empty for none).
  virtual std::string script() const { return {}; }
  // Only calls that passed check_call arrive here.
  virtual void call(const std::string& operation, const nlohmann::json& args, Respond respond) = 0;
};

class Router {
 public:
  Router() = default;
  explicit Router(Policy policy) : policy_(std::move(policy)) {}
  // Until a policy with a key is set, every call is refused.
  void set_policy(Policy policy) { policy_ = std::move(policy); }

  // Services keep the order of registration; a later one may rely on earlier ones.
  Service& add(std::unique_ptr<Service> service);
  const std::vector<std::unique_ptr<Service>>& services() const { return services_; }
  Service* find(std::string_view name) const;

  void handle(std::string_view text, const CallOrigin& origin, const Respond& respond) const;

  const Policy& policy() const { return policy_; }

 private:
  Policy policy_;
  std::vector<std::unique_ptr<Service>> services_;
};

}  // namespace talmeris::bridge
