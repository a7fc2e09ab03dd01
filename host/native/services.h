// Every native service the program offers the page, registered with the router in the
// program's fixed order. The program and the test of the permission set share it.
#pragma once

#include <functional>
#include <string>

#include "bridge/router.h"
#include "config/app_config.h"
#include "native/simple_services.h"
#include "native/window_services.h"
#include "shell/window_shell.h"

namespace talmeris::native {

// Before the application context: http, process, updater, shell, deep-link, opener and speech. A
// later one may rely on earlier ones. Answers the deep-link service, which hears later launches.
DeepLinkService& add_native_services(bridge::Router& router, const config::AppConfig& config,
                                     shell::Shell& shell, std::function<void()> request_restart,
                                     const Emit& emit);

// With the application context: the window shell's own operations.
void add_window_services(bridge::Router& router, const config::AppConfig& config,
                         std::string shell_version, const Emit& emit, const WindowLookup& window);

}  // namespace talmeris::native
