// The window shell's own operations as tables: app metadata, events, the window, its web view.
#include "native/window_services.h"

#include "bridge/scripts.h"

namespace talmeris::native {
namespace {

using bridge::failure;
using bridge::Reply;
using nlohmann::json;

// Each inner pair begins with a string, so the JSON library builds an object from the braces and
// not an array of arrays.
json size_json(shell::Size s) { return {{"width", s.width}, {"height", s.height}}; }

// Position and size are nested objects, while name and scaleFactor sit at the top level. The page
// relies on these key names, so renaming one changes what it receives.
json monitor_json(const shell::Monitor& m) {
  return {{"name", m.name},
          {"position", {{"x", m.x}, {"y", m.y}}},
          {"size", {{"width", m.width}, {"height", m.height}}},
          {"scaleFactor", m.scale_factor}};
}

// No monitor becomes JSON null, so the page can tell it from a monitor whose values are zero.
json optional_monitor_json(const std::optional<shell::Monitor>& m) {
  return m ? monitor_json(*m) : json(nullptr);
}

}  // namespace

// Name, version and identifier are read through the pointer at each call, not copied, so the
// configuration must outlive this service. The shell version is moved into its handler and needs
// no such care.
AppService::AppService(const config::AppConfig& config, std::string shell_version)
    : Service("app") {
  const config::AppConfig* c = &config;
  answer("version", [c](const json&) { return Reply(c->version); });
  answer("name", [c](const json&) { return Reply(c->product_name); });
  answer("identifier", [c](const json&) { return Reply(c->identifier); });
  answer("shell_version", [v = std::move(shell_version)](const json&) { return Reply(v); });
  answer("bundle_type", [](const json&) { return Reply("folder"); });
  answer("supports_multiple_windows", [](const json&) { return Reply(false); });
}

EventService::EventService(Emit emit) : Service("event") {
  // Listening is kept by the page's bridge script; the host sends every event to it.
  answer("listen", [](const json&) { return Reply(nullptr); });
  answer("unlisten", [](const json&) { return Reply(nullptr); });
  // One body serves both operations, which each capture a copy of it. They differ only in
  // to_target, which decides whether the "target" argument is looked at.
  auto emit_event = [emit = std::move(emit)](const json& args, bool to_target) {
    auto event = args.find("event");
    // The order matters: the type is checked before get_ref, which is valid only on a string. A
    // missing, non-text or empty name is refused before anything is sent.
    if (event == args.end() || !event->is_string() || event->get_ref<const std::string&>().empty())
      return failure("an event name is needed");
    // A missing target counts as "main". With target "side", emit_to answers an error, while emit
    // ignores the argument and sends the event.
    if (to_target && args.value("target", std::string("main")) != "main")
      return failure("no window with that label");
    // The contains test is needed because indexing a const JSON object requires the key to exist.
    // An event without a payload is sent with null.
    emit(event->get<std::string>(), args.contains("payload") ? args["payload"] : json(nullptr));
    return Reply(nullptr);
  };
  answer("emit", [emit_event](const json& args) { return emit_event(args, false); });
  answer("emit_to", [emit_event](const json& args) { return emit_event(args, true); });
}

WindowBoundService::WindowBoundService(std::string name, WindowLookup window)
    : Service(std::move(name)), window_(std::move(window)) {}

// Wraps the operation so that the window is looked up at each call. The pointer is not kept
// between calls, since the window may open or close in the meantime, and answer_with runs only
// with a real window. The handler captures this, so the service must stay at its address while it
// can be called.
void WindowBoundService::query(std::string operation, WindowAnswer answer_with) {
  answer(std::move(operation), [this, answer_with = std::move(answer_with)](const json& args) {
    shell::Window* w = window_();
    return w ? answer_with(*w, args) : failure("the window is not open");
  });
}

WindowService::WindowService(WindowLookup window)
    : WindowBoundService("window", std::move(window)) {
  using W = shell::Window;
  // json::array is spelled out so that a single label still gives a list with one entry.
  query("get_all_windows", [](W& w, const json&) { return Reply(json::array({w.label()})); });
  query("inner_size", [](W& w, const json&) { return Reply(size_json(w.inner_size())); });
  query("outer_size", [](W& w, const json&) { return Reply(size_json(w.outer_size())); });
  query("scale_factor", [](W& w, const json&) { return Reply(w.scale_factor()); });
  query("is_fullscreen", [](W& w, const json&) { return Reply(w.is_fullscreen()); });
  query("is_maximized", [](W& w, const json&) { return Reply(w.is_maximized()); });
  query("is_minimized", [](W& w, const json&) { return Reply(w.is_minimized()); });
  query("is_focused", [](W& w, const json&) { return Reply(w.is_focused()); });
  query("is_visible", [](W& w, const json&) { return Reply(w.is_visible()); });
  query("is_decorated", [](W& w, const json&) { return Reply(w.is_decorated()); });
  query("is_resizable", [](W& w, const json&) { return Reply(w.is_resizable()); });
  // These three answers are fixed, yet they go through query, so they too report an error while
  // the window is not open.
  for (const char* always : {"is_maximizable", "is_minimizable", "is_closable"})
    query(always, [](W&, const json&) { return Reply(true); });
  query("is_enabled", [](W& w, const json&) { return Reply(w.is_enabled()); });
  query("is_always_on_top", [](W&, const json&) { return Reply(false); });
  query("title", [](W& w, const json&) { return Reply(w.title()); });
  query("theme", [](W& w, const json&) { return Reply(w.prefers_dark() ? "dark" : "light"); });
  query("current_monitor",
        [](W& w, const json&) { return Reply(optional_monitor_json(w.current_monitor())); });
  // The first entry of the shell's monitor list is taken as the primary one. An empty list gives
  // null instead of reading a front element that does not exist.
  query("primary_monitor", [](W& w, const json&) {
    auto monitors = w.monitors();
    return Reply(
        optional_monitor_json(monitors.empty() ? std::nullopt : std::optional(monitors.front())));
  });
  // With no monitors the answer is an empty list, not null, unlike the two operations above.
  query("available_monitors", [](W& w, const json&) {
    json list = json::array();
    for (const auto& m : w.monitors()) list.push_back(monitor_json(m));
    return Reply(std::move(list));
  });
  // Only a JSON boolean is accepted: 1, "true" or a missing value gives an error and leaves the
  // window unchanged.
  query("set_fullscreen", [](W& w, const json& args) {
    auto value = args.find("value");
    if (value == args.end() || !value->is_boolean())
      return failure("set_fullscreen needs {value: boolean}");
    w.set_fullscreen(value->get<bool>());
    return Reply(nullptr);
  });
  query("maximize", [](W& w, const json&) {
    w.maximize();
    return Reply(nullptr);
  });
  query("internal_toggle_maximize", [](W& w, const json&) {
    w.toggle_maximize();
    return Reply(nullptr);
  });
  // The drag strip's press: the window follows the pointer until the button is released.
  query("start_dragging", [](W& w, const json&) {
    // A false result means that no drag began, and the page gets an error instead of null.
    if (!w.start_dragging()) return failure("no button is held on the window");
    return Reply(nullptr);
  });
}

std::string WindowService::script() const { return bridge::drag_strip_script(); }

WebviewService::WebviewService(WindowLookup window)
    : WindowBoundService("webview", std::move(window)) {
  using W = shell::Window;
  query("get_all_webviews", [](W& w, const json&) { return Reply(json::array({w.label()})); });
  // The web view is reported as filling the window's content area: its size is the inner size and
  // its position below is 0, 0.
  query("webview_size", [](W& w, const json&) { return Reply(size_json(w.inner_size())); });
  query("webview_position", [](W&, const json&) { return Reply(json({{"x", 0}, {"y", 0}})); });
  query("internal_toggle_devtools", [](W& w, const json&) {
    if (!w.toggle_devtools()) return failure("developer tools are off in this build");
    return Reply(nullptr);
  });
}

}  // namespace talmeris::native
