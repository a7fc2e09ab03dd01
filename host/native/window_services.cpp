#include "native/window_services.h"

namespace talmeris::native {
namespace {

using bridge::Result;
using nlohmann::json;

json size_json(shell::Size s) { return {{"width", s.width}, {"height", s.height}}; }

json monitor_json(const shell::Monitor& m) {
  return {{"name", m.name},
          {"position", {{"x", m.x}, {"y", m.y}}},
          {"size", {{"width", m.width}, {"height", m.height}}},
          {"scaleFactor", m.scale_factor}};
}

Result unavailable(std::string_view service, const std::string& operation) {
  return Result::failure(std::string(service) + "." + operation +
                         " is not available on this platform");
}

}  // namespace

void AppService::call(const std::string& operation, const json&, bridge::Respond respond) {
  if (operation == "version") return respond(Result::success(config_.version));
  if (operation == "name") return respond(Result::success(config_.product_name));
  if (operation == "identifier") return respond(Result::success(config_.identifier));
  if (operation == "shell_version") return respond(Result::success(shell_version_));
  if (operation == "bundle_type") return respond(Result::success("folder"));
  if (operation == "supports_multiple_windows") return respond(Result::success(false));
  respond(unavailable(name(), operation));
}

void EventService::call(const std::string& operation, const json& args, bridge::Respond respond) {
  // Listening is kept by the page's bridge script; the host sends every event to it.
  if (operation == "listen" || operation == "unlisten") return respond(Result::success());
  if (operation == "emit" || operation == "emit_to") {
    auto event = args.find("event");
    if (event == args.end() || !event->is_string() || event->get_ref<const std::string&>().empty())
      return respond(Result::failure("an event name is needed"));
    if (operation == "emit_to" && args.value("target", std::string("main")) != "main")
      return respond(Result::failure("no window with that label"));
    emit_(event->get<std::string>(), args.contains("payload") ? args["payload"] : json(nullptr));
    return respond(Result::success());
  }
  respond(unavailable(name(), operation));
}

void WindowService::call(const std::string& operation, const json& args, bridge::Respond respond) {
  shell::Window* w = window_();
  if (!w) return respond(Result::failure("the window is not open"));
  if (operation == "get_all_windows") return respond(Result::success(json::array({w->label()})));
  if (operation == "inner_size") return respond(Result::success(size_json(w->inner_size())));
  if (operation == "outer_size") return respond(Result::success(size_json(w->outer_size())));
  if (operation == "scale_factor") return respond(Result::success(w->scale_factor()));
  if (operation == "is_fullscreen") return respond(Result::success(w->is_fullscreen()));
  if (operation == "is_maximized") return respond(Result::success(w->is_maximized()));
  if (operation == "is_minimized") return respond(Result::success(w->is_minimized()));
  if (operation == "is_focused") return respond(Result::success(w->is_focused()));
  if (operation == "is_visible") return respond(Result::success(w->is_visible()));
  if (operation == "is_decorated") return respond(Result::success(w->is_decorated()));
  if (operation == "is_resizable") return respond(Result::success(w->is_resizable()));
  if (operation == "is_maximizable" || operation == "is_minimizable" || operation == "is_closable")
    return respond(Result::success(true));
  if (operation == "is_enabled") return respond(Result::success(w->is_enabled()));
  if (operation == "is_always_on_top") return respond(Result::success(false));
  if (operation == "title") return respond(Result::success(w->title()));
  if (operation == "theme") return respond(Result::success(w->prefers_dark() ? "dark" : "light"));
  if (operation == "current_monitor" || operation == "primary_monitor") {
    auto monitors = w->monitors();
    auto monitor = operation == "current_monitor"
                       ? w->current_monitor()
                       : (monitors.empty() ? std::nullopt : std::optional(monitors.front()));
    return respond(Result::success(monitor ? monitor_json(*monitor) : json(nullptr)));
  }
  if (operation == "available_monitors") {
    json list = json::array();
    for (const auto& m : w->monitors()) list.push_back(monitor_json(m));
    return respond(Result::success(std::move(list)));
  }
  if (operation == "set_fullscreen") {
    auto value = args.find("value");
    if (value == args.end() || !value->is_boolean())
      return respond(Result::failure("set_fullscreen needs {value: boolean}"));
    w->set_fullscreen(value->get<bool>());
    return respond(Result::success());
  }
  if (operation == "maximize") {
    w->maximize();
    return respond(Result::success());
  }
  if (operation == "internal_toggle_maximize") {
    w->toggle_maximize();
    return respond(Result::success());
  }
  respond(unavailable(name(), operation));
}

void WebviewService::call(const std::string& operation, const json&, bridge::Respond respond) {
  shell::Window* w = window_();
  if (!w) return respond(Result::failure("the window is not open"));
  if (operation == "get_all_webviews") return respond(Result::success(json::array({w->label()})));
  if (operation == "webview_size") return respond(Result::success(size_json(w->inner_size())));
  if (operation == "webview_position") return respond(Result::success({{"x", 0}, {"y", 0}}));
  if (operation == "internal_toggle_devtools") {
    if (!w->toggle_devtools())
      return respond(Result::failure("developer tools are off in this build"));
    return respond(Result::success());
  }
  respond(unavailable(name(), operation));
}

}  // namespace talmeris::native
