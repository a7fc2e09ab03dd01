// The small native services: process, shell, deep-link and opener (the updater is
// host/update/operations.h).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/router.h"
#include "config/app_config.h"
#include "shell/window_shell.h"

namespace talmeris::native {

// Sends a native event with a JSON payload to the page (nothing before the window exists).
using Emit = std::function<void(std::string_view event, const nlohmann::json& payload)>;

// "process": restart = start the same executable with the same arguments, then quit.
class ProcessService final : public bridge::Service {
 public:
  explicit ProcessService(std::function<void()> request_restart);
};

// "shell": no operation is granted; it only carries its link-click script.
class ShellService final : public bridge::Service {
 public:
  ShellService() : Service("shell") {}
  std::string script() const override;
};

// "deep-link": links opened with the app link scheme; the current launch's links and the
// event "deep-link://new-url" for later ones.
class DeepLinkService final : public bridge::Service {
 public:
  static constexpr std::string_view kNewUrlEvent = "deep-link://new-url";
  DeepLinkService(std::string scheme, Emit emit);

  // Only links of the app scheme count; anything else the program was opened with is ignored.
  std::vector<std::string> links_of_scheme(const std::vector<std::string>& links) const;
  void set_current(const std::vector<std::string>& links);
  void deliver(const std::vector<std::string>& links);

 private:
  std::string scheme_;
  Emit emit_;
  std::optional<std::vector<std::string>> current_;
};

// "opener": open_url with the system's default handler.
class OpenerService final : public bridge::Service {
 public:
  explicit OpenerService(shell::Shell& shell);
  std::string script() const override;

 private:
  static bridge::Reply open_url(shell::Shell& shell, const nlohmann::json& args);
};

}  // namespace talmeris::native
