// Scripts the host injects into its page at document start.
#pragma once

#include <string>
#include <string_view>

namespace talmeris::bridge {

// Name of the script message channel the bridge script posts to.
inline constexpr std::string_view kMessageChannel = "talmeris";
// Global function through which the host delivers native events to the page.
inline constexpr std::string_view kEventFunction = "__talmerisBridgeEvent";

// Defines window.__talmerisBridge = {invoke, listen}; the key stays inside its closure.
std::string bridge_script(std::string_view key);

// JavaScript that delivers one event (payload is JSON text) to the page's listeners.
std::string event_script(std::string_view event, std::string_view payload_json);

// Link-click scripts of the shell and opener services.
std::string shell_link_script();
std::string opener_link_script();

// Height of the strip across the top of the window that moves it (CSS pixels): the window
// buttons' row.
inline constexpr int kDragStripHeight = 32;
// The window service's script: the drag strip.
std::string drag_strip_script();

}  // namespace talmeris::bridge
