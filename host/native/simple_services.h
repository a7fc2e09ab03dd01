// The small native services: process, updater, shell, deep-link and opener.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/router.h"
#include "config/app_config.h"
#include "shell/window_shell.h"

namespace talmeris::update {
class Operations;
}

namespace talmeris::native {

// Sends a native event with a JSON payload to the page (nothing before the window exists).
using Emit = std::function<void(std::string_view event, const nlohmann::json& payload)>;

// "process": restart = start the same executable with the same arguments, then quit.
class ProcessService final : public bridge::Service {
 public:
  explicit ProcessService(std::function<void()> request_restart)
      : request_restart_(std::move(request_restart)) {}
  std::string_view name() const override { return "process"; }
  void call(const std::string& operation, const nlohmann::json& args,
            bridge::Respond respond) override;

 private:
  std::function<void()> request_restart_;
};

// "updater": check, download, install and download_and_install (host/update/).
class UpdaterService final : public bridge::Service {
 public:
  UpdaterService(const config::AppConfig& config, Emit emit);
  ~UpdaterService() override;
  std::string_view name() const override { return "updater"; }
  void call(const std::string& operation, const nlohmann::json& args,
            bridge::Respond respond) override;

 private:
  std::unique_ptr<update::Operations> operations_;
};

// "shell": no operation is granted; it only carries its link-click script.
class ShellService final : public bridge::Service {
 public:
  std::string_view name() const override { return "shell"; }
  std::string script() const override;
  void call(const std::string& operation, const nlohmann::json& args,
            bridge::Respond respond) override;
};

// "deep-link": links opened with the app link scheme; the current launch's links and the
// event "deep-link://new-url" for later ones.
class DeepLinkService final : public bridge::Service {
 public:
  static constexpr std::string_view kNewUrlEvent = "deep-link://new-url";
  DeepLinkService(std::string scheme, Emit emit)
      : scheme_(std::move(scheme)), emit_(std::move(emit)) {}
  std::string_view name() const override { return "deep-link"; }
  void call(const std::string& operation, const nlohmann::json& args,
            bridge::Respond respond) override;

  // Only links of the app scheme count; anything else the program was opened with is ignored.
  std::vector<std::string> links_of_scheme(const std::vector<std::string>& links) const;
  void set_current(const std::vector<std::string>& links);
  void deliver(const std::vector<std::string>& links);

 private:
  std::string scheme_;
  Emit emit_;
  std::optional<std::vector<std::string>> current_;
};

// "opener": open_url with the system's default handler (or a named application).
class OpenerService final : public bridge::Service {
 public:
  explicit OpenerService(shell::Shell& shell) : shell_(shell) {}
  std::string_view name() const override { return "opener"; }
  std::string script() const override;
  void call(const std::string& operation, const nlohmann::json& args,
            bridge::Respond respond) override;

 private:
  shell::Shell& shell_;
};

}  // namespace talmeris::native
