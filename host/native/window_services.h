// The window shell's own operations offered to the page: app metadata, events, the
// current window and its web view.
#pragma once

#include <functional>
#include <string>

#include "bridge/router.h"
#include "config/app_config.h"
#include "native/simple_services.h"
#include "shell/window_shell.h"

namespace talmeris::native {

// Events the window sends the page.
inline constexpr std::string_view kResizedEvent = "window://resized";             // {width, height}
inline constexpr std::string_view kFocusChangedEvent = "window://focus-changed";  // {focused}

using WindowLookup = std::function<shell::Window*()>;

class AppService final : public bridge::Service {
 public:
  AppService(const config::AppConfig& config, std::string shell_version)
      : config_(config), shell_version_(std::move(shell_version)) {}
  std::string_view name() const override { return "app"; }
  void call(const std::string& operation, const nlohmann::json& args,
            bridge::Respond respond) override;

 private:
  const config::AppConfig& config_;
  std::string shell_version_;
};

class EventService final : public bridge::Service {
 public:
  explicit EventService(Emit emit) : emit_(std::move(emit)) {}
  std::string_view name() const override { return "event"; }
  void call(const std::string& operation, const nlohmann::json& args,
            bridge::Respond respond) override;

 private:
  Emit emit_;
};

class WindowService final : public bridge::Service {
 public:
  explicit WindowService(WindowLookup window) : window_(std::move(window)) {}
  std::string_view name() const override { return "window"; }
  void call(const std::string& operation, const nlohmann::json& args,
            bridge::Respond respond) override;

 private:
  WindowLookup window_;
};

class WebviewService final : public bridge::Service {
 public:
  explicit WebviewService(WindowLookup window) : window_(std::move(window)) {}
  std::string_view name() const override { return "webview"; }
  void call(const std::string& operation, const nlohmann::json& args,
            bridge::Respond respond) override;

 private:
  WindowLookup window_;
};

}  // namespace talmeris::native
