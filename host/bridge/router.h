// The page bridge's native side: reads a call, checks it against the policy and hands it
// to the service that owns the operation, in the order the services were registered.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/permissions.h"
#include "bridge/service.h"

namespace talmeris::bridge {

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
