/*
 * Drives one run of the application, from reading the arguments to an optional restart. run()
 * builds the shell and gives it two callbacks: start() prepares the key, services, context,
 * scripts and scheme handler, and opened() creates the window or passes links to the existing one.
 * start() has to succeed before opened() runs, since opened() uses the deep link service and
 * context that start() sets. Calls from the page go through the router and are answered with JSON
 * text or an error, while events go out through main_window_ once it exists.
 */
#include "app/program.h"

#include <glib.h>
#include <spawn.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "app/context.h"
#include "assets/asset_server.h"
#include "bridge/bridge_key.h"
#include "bridge/permissions.h"
#include "bridge/router.h"
#include "bridge/scripts.h"
#include "config/build_profile.h"
#include "native/services.h"
#include "shell/window_shell.h"

extern char** environ;

namespace talmeris::app {
namespace {

class Program {
 public:
  Program(int argc, char** argv, std::span<const assets::EmbeddedFile> table)
      : argc_(argc), argv_(argv), table_(table), executable_(own_executable()) {}

  // Returns 2 for a refused option, otherwise the status of the shell's loop, even when a
  // requested restart fails.
  int run() {
    shell::ShellOptions options;
    options.application_id = std::string(config::profile::kIdentifier);
    const char* data = g_get_user_data_dir();
    const char* cache = g_get_user_cache_dir();
    options.data_directory = std::string(data) + "/" + options.application_id;
    options.cache_directory = std::string(cache) + "/" + options.application_id;
    options.page_origins = {config::kPageOrigin};
    if (config::profile::kDevServer) options.page_origins.push_back(config::kDevServerOrigin);
    options.developer_tools = config::profile::kDevServer;
    for (int i = 1; i < argc_; ++i)
      if (std::strcmp(argv_[i], "--automation") == 0) options.automation = true;
    if (options.automation && !config::profile::kAutomation) {
      std::cerr << "--automation is only accepted by a development build\n";
      return 2;
    }
    shell_ = shell::create_platform_shell(options);

    shell::LaunchHandlers handlers;
    handlers.startup = [this] { return start(); };
    handlers.opened = [this](std::vector<std::string> links, bool first) { opened(links, first); };
    int status = shell_->run(argc_, argv_, std::move(handlers));
    // The services were given a reference to *shell_, so the router that holds them goes first.
    router_.reset();
    shell_.reset();  // gives up the single-instance name before a restart
    if (restart_requested_) restart();
    return status;
  }

 private:
  // Steps 1 to 4, in the first instance, before any window.
  bool start() {
    // 1. The bridge key.
    auto key = bridge::generate_bridge_key(bridge::os_entropy);
    if (!key) {
      std::cerr << "unable to generate the bridge key: " << key.error().message << "\n";
      return false;
    }
    // 3. The native services, in this fixed order.
    router_ = std::make_unique<bridge::Router>(bridge::Policy{});
    // Events raised before opened() has made the window are dropped, not queued.
    auto emit = [this](std::string_view event, const nlohmann::json& payload) {
      // Links come from the command line and may not be UTF-8: never let that throw.
      if (main_window_)
        main_window_->emit(event,
                           payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    };
    // Services are registered before the context exists, so they are given a separately built
    // configuration.
    const config::AppConfig building = config::build_app_config();
    deep_link_ = &native::add_native_services(
        *router_, building, *shell_,
        [this] {
          // Only sets the flag and asks the shell to quit; run() spawns the new process once
          // router and shell are gone.
          restart_requested_ = true;
          shell_->quit();
        },
        emit);
    // 4. The application context, on a dedicated thread with an 8 MiB stack.
    std::optional<Result<AppContext>> built;
    auto table = table_;
    std::string bridge_key = *key;
    if (auto ran = run_on_dedicated_thread(
            [&] { built = build_context(config::build_app_config(), table, bridge_key); });
        !ran) {
      std::cerr << ran.error().message << "\n";
      return false;
    }
    // Getting here means the thread ran to its end, so built holds a value: the context or the
    // reason it failed.
    if (!built->ok()) {
      std::cerr << "failed to create the application context: " << built->error().message << "\n";
      return false;
    }
    context_ = std::make_unique<AppContext>(std::move(*built).value());
    // The built policy, holding the same key the bridge script gets below, replaces the default
    // one before a window exists.
    router_->set_policy(context_->policy);

    // The window shell's own operations.
    native::add_window_services(*router_, context_->config, shell_version(), emit,
                                [this] { return main_window_; });

    // 2. The injected scripts: the bridge first, then each service's own.
    std::vector<std::string> scripts{bridge::bridge_script(*key)};
    // A service without a script returns empty text and adds nothing; the others follow the bridge
    // in the order services() lists them.
    for (const auto& service : router_->services())
      if (auto script = service->script(); !script.empty()) scripts.push_back(std::move(script));

    // Captured by value, so the handler does not reach through context_. Only the span is copied:
    // the file bytes must outlive the handler.
    auto assets = context_->assets;
    shell_->register_scheme(
        config::kPageScheme, config::kPageHost, [assets](std::string_view path) {
          assets::Served served = assets::serve(assets, path);
          if (served.status != 200)
            return shell::SchemeResponse{served.status, "text/plain", served.error};
          return shell::SchemeResponse{200, std::move(served.content_type), std::move(served.body)};
        });
    for (auto& script : scripts) shell_->add_document_start_script(std::move(script));
    shell_->set_message_handler([this](const shell::PageMessage& message, shell::PageReply reply) {
      // The callback keeps its own copy of reply, so it does not depend on this handler's
      // parameters. Invalid UTF-8 in a result is replaced instead of making dump throw.
      router_->handle(
          message.text, {message.window_label, message.page_uri}, [reply](bridge::Reply result) {
            if (!result) return reply(result.error());
            reply(result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
          });
    });
    if (!context_->config.trusted_certificate_pem.empty()) {
      auto trusted = shell_->trust_certificate(context_->config.trusted_certificate_pem,
                                               context_->config.trusted_hosts);
      if (!trusted) {
        std::cerr << "failed to create the application context: trusted certificate: "
                  << trusted.error().message << "\n";
        return false;
      }
    }
    return true;
  }

  // 5. The main window, once; later launches hand their links to the running window.
  void opened(const std::vector<std::string>& links, bool first) {
    if (!first) {
      deep_link_->deliver(links);
      if (main_window_) main_window_->present();
      return;
    }
    // Set before the window is created, so the links are in place by the time its page can run.
    deep_link_->set_current(links);
    shell::WindowEvents events;
    // main_window_ is assigned only after create_window returns, so an event raised during
    // creation finds null and is skipped.
    events.resized = [this](shell::Size size) {
      if (main_window_)
        main_window_->emit(native::kResizedEvent,
                           nlohmann::json{{"width", size.width}, {"height", size.height}}.dump());
    };
    events.focus_changed = [this](bool focused) {
      if (main_window_)
        main_window_->emit(native::kFocusChangedEvent, nlohmann::json{{"focused", focused}}.dump());
    };
    events.outside_navigation = [this](const std::string& uri, bool by_member) {
      // A member's click on an outside link opens it in the system's browser when the
      // opener scope allows it; nothing else leaves the window.
      if (!by_member || !bridge::opener_scope_allows(uri, context_->policy.opener_sites)) return;
      if (auto opened = shell_->open_external(uri); !opened)
        std::cerr << "could not open " << uri << ": " << opened.error().message << "\n";
    };
    main_window_ = shell_->create_window(context_->config.windows.front(), std::move(events));
  }

  static std::string shell_version();
  static std::string own_executable();
  void restart();

  int argc_;
  char** argv_;
  std::span<const assets::EmbeddedFile> table_;
  // Members are destroyed in reverse order, so the shell outlives the router even when run() does
  // not reset them.
  std::unique_ptr<shell::Shell> shell_;
  std::unique_ptr<bridge::Router> router_;
  std::unique_ptr<AppContext> context_;
  native::DeepLinkService* deep_link_ = nullptr;
  // Not owned; null until the first launch has opened the window.
  shell::Window* main_window_ = nullptr;
  bool restart_requested_ = false;
  std::string executable_;  // its path at start: an installed update replaces the file there
};

std::string Program::shell_version() {
  return "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
         std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

// Called from the constructor because, once the file has been replaced, Linux reports the old path
// with a deleted mark.
std::string Program::own_executable() {
  // readlink writes no terminating NUL, so the string is built from the returned length.
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string("/proc/self/exe");
}

// A new process of the executable at the path it was started from (after an update, the
// new program) with the same arguments; this one then ends.
void Program::restart() {
  // The child's argument array must end in a null entry, so two arguments make an array of three.
  std::vector<char*> args(argv_, argv_ + argc_);
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, executable_.c_str(), nullptr, nullptr, args.data(), environ);
  // posix_spawn returns the error number itself, hence rc and not errno.
  if (rc != 0) std::cerr << "restart failed: " << std::strerror(rc) << "\n";
}

}  // namespace

int run_program(int argc, char** argv, std::span<const assets::EmbeddedFile> table) {
  return Program(argc, argv, table).run();
}

}  // namespace talmeris::app
