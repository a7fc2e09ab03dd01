// Every operation the permission set grants the main window reaches a handler of a
// registered service: a grant without one would only answer "not available" at run time.
#include <gtest/gtest.h>

#include <algorithm>

#include "bridge/permissions.h"
#include "bridge/router.h"
#include "config/app_config.h"
#include "native/services.h"
#include "shell/window_shell.h"

namespace talmeris::native {
namespace {

// "<service>.<operation>" of each granted operation the router has no handler for.
std::vector<std::string> without_handler(const bridge::Router& router) {
  std::vector<std::string> missing;
  for (const auto& [service_name, operations] : bridge::main_window_grants()) {
    const bridge::Service* service = router.find(service_name);
    for (const auto& operation : operations)
      if (!service || !service->handler(operation))
        missing.push_back(service_name + "." + operation);
  }
  return missing;
}

struct Services : ::testing::Test {
  const config::AppConfig config = config::build_app_config();
  // Only the opener holds the shell; it opens no display before run().
  std::unique_ptr<shell::Shell> shell = shell::create_platform_shell({});
  Emit emit = [](std::string_view, const nlohmann::json&) {};
  WindowLookup no_window = [] { return nullptr; };
  bridge::Router router;
};

TEST_F(Services, EveryGrantedOperationHasAHandler) {
  add_native_services(
      router, config, *shell, [] {}, emit);
  add_window_services(router, config, "test", emit, no_window);
  EXPECT_EQ(without_handler(router), std::vector<std::string>{});
}

TEST_F(Services, AreRegisteredInTheFixedOrder) {
  add_native_services(
      router, config, *shell, [] {}, emit);
  add_window_services(router, config, "test", emit, no_window);
  std::vector<std::string> names;
  for (const auto& service : router.services()) names.emplace_back(service->name());
  EXPECT_EQ(names, (std::vector<std::string>{"http", "process", "updater", "shell", "deep-link",
                                             "opener", "speech", "app", "event", "window", "webview"}));
}

TEST_F(Services, AGrantWithoutAHandlerIsReported) {
  add_window_services(router, config, "test", emit, no_window);
  auto missing = without_handler(router);
  for (const char* op : {"http.fetch", "updater.check", "opener.open_url", "process.restart"})
    EXPECT_NE(std::find(missing.begin(), missing.end(), op), missing.end()) << op;
  EXPECT_EQ(std::find(missing.begin(), missing.end(), "window.set_fullscreen"), missing.end());
}

}  // namespace
}  // namespace talmeris::native
