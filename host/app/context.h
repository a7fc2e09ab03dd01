// The application context: configuration, asset table and permission set, built once.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "assets/embedded_assets.h"
#include "base/result.h"
#include "bridge/permissions.h"
#include "config/app_config.h"

namespace talmeris::app {

struct AppContext {
  config::AppConfig config;
  std::span<const assets::EmbeddedFile> assets;
  bridge::Policy policy;
};

// Fails with the reason when the configuration or the asset table cannot serve the page.
Result<AppContext> build_context(config::AppConfig config,
                                 std::span<const assets::EmbeddedFile> table,
                                 std::string bridge_key);

inline constexpr std::size_t kContextStackBytes = 8u << 20;

// Runs work on a new thread with an 8 MiB stack and waits for it; fails if the thread
// could not be created.
Result<void> run_on_dedicated_thread(const std::function<void()>& work,
                                     std::size_t stack_bytes = kContextStackBytes);

}  // namespace talmeris::app
