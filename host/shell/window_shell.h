// The window shell layer: what the host needs from a platform's window and web view.
// One backend per platform sits behind it (host/shell/gtk/ on Linux).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace talmeris::shell {

struct Size {
  int width = 0;
  int height = 0;
};

// One entry of the window list.
struct WindowSettings {
  std::string label;
  std::string url;  // what the window loads at creation
  std::string title;
  Size inner_size;
  Size min_inner_size;
  bool centred = true;
  bool resizable = true;
  bool closable = true;
  bool decorations = true;
  // No title bar: the window buttons sit over the page's top left and a strip across the
  // top moves the window.
  bool overlay_title_bar = true;
  bool visible = true;
  bool maximized = false;
  bool fullscreen = false;
};

struct Monitor {
  std::string name;
  int x = 0, y = 0, width = 0, height = 0;
  double scale_factor = 1;
};

// Queries and commands on one open window.
class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  virtual std::string title() const = 0;
  virtual Size inner_size() const = 0;  // the page's area, logical pixels
  virtual Size outer_size() const = 0;
  virtual double scale_factor() const = 0;
  virtual bool is_fullscreen() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_decorated() const = 0;
  virtual bool is_resizable() const = 0;
  virtual bool is_enabled() const = 0;
  virtual bool prefers_dark() const = 0;
  virtual std::optional<Monitor> current_monitor() const = 0;
  virtual std::vector<Monitor> monitors() const = 0;

  virtual void set_fullscreen(bool on) = 0;
  virtual void maximize() = 0;
  virtual void toggle_maximize() = 0;
  virtual void present() = 0;
  virtual bool toggle_devtools() = 0;  // false where the inspector is not enabled
  // Moves the window with the pointer from the button press the page is handling; false
  // when no button is held on the window.
  virtual bool start_dragging() = 0;

  // Delivers a native event (payload is JSON text) to the page.
  virtual void emit(std::string_view event, std::string_view payload_json) = 0;
};

// A response of the private scheme.
struct SchemeResponse {
  int status = 200;
  std::string content_type;
  std::string body;
};
using SchemeHandler = std::function<SchemeResponse(std::string_view path)>;

// A call from a page: the message text, the window it came from and the page's address.
struct PageMessage {
  std::string window_label;
  std::string page_uri;
  std::string text;
};
// The answer's JSON text, or the error the page's promise rejects with.
using PageReply = std::function<void(Result<std::string> reply)>;
using MessageHandler = std::function<void(const PageMessage&, PageReply)>;

struct WindowEvents {
  std::function<void(Size inner)> resized;
  std::function<void(bool focused)> focus_changed;
  // A navigation or new window to an address the program does not serve, refused in the
  // window; by_member when a member's action (a click) started it.
  std::function<void(const std::string& uri, bool by_member)> outside_navigation;
};

// The program's life as the platform sees it (single instance, links it was opened with).
struct LaunchHandlers {
  // In the first instance only, before any window: false stops the program.
  std::function<bool()> startup;
  // First launch or a later launch forwarded to the running instance: the links it carried
  // (possibly none).
  std::function<void(std::vector<std::string> links, bool first)> opened;
};

struct ShellOptions {
  std::string application_id;  // reverse-DNS; also the single-instance name
  std::string data_directory;  // web storage of the page
  std::string cache_directory;
  std::vector<std::string> page_origins;  // origins of the pages the program serves itself
  bool automation = false;                // let a WebDriver session drive the window (--automation)
  bool developer_tools = false;
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Must be called before run(); the scheme serves "<scheme>://<host>/...".
  virtual void register_scheme(std::string scheme, std::string host, SchemeHandler handler) = 0;
  virtual void add_document_start_script(std::string source) = 0;
  virtual void set_message_handler(MessageHandler handler) = 0;
  // Trust one certificate (PEM) for these hosts in the web view's network session.
  virtual Result<void> trust_certificate(std::string_view pem, std::vector<std::string> hosts) = 0;

  virtual Window* create_window(const WindowSettings& settings, WindowEvents events) = 0;
  virtual Window* window(std::string_view label) = 0;

  // Opens an address with the system's default handler.
  virtual Result<void> open_external(std::string_view url) = 0;

  // Runs the event loop until quit(); returns the exit status.
  virtual int run(int argc, char** argv, LaunchHandlers handlers) = 0;
  virtual void quit() = 0;
};

std::unique_ptr<Shell> create_platform_shell(const ShellOptions& options);

}  // namespace talmeris::shell
