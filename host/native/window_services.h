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
  AppService(const config::AppConfig& config, std::string shell_version);
};

class EventService final : public bridge::Service {
 public:
  explicit EventService(Emit emit);
};

using WindowAnswer = std::function<bridge::Reply(shell::Window&, const nlohmann::json& args)>;

// A service whose operations act on the open window.
class WindowBoundService : public bridge::Service {
 protected:
  WindowBoundService(std::string name, WindowLookup window);
  // Answers an error while the window is not open.
  void query(std::string operation, WindowAnswer answer_with);

 private:
  WindowLookup window_;
};

class WindowService final : public WindowBoundService {
 public:
  explicit WindowService(WindowLookup window);
  std::string script() const override;  // the drag strip
};

class WebviewService final : public WindowBoundService {
 public:
  explicit WebviewService(WindowLookup window);
};

}  // namespace talmeris::native
