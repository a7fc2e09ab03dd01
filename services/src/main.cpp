// talmeris-services: the local stand-ins for the hosted sign-in and database services and
// the product's web host. Settings come from the environment (see services/README.md).
#include <glib-unix.h>
#include <sodium.h>

#include <csignal>
#include <cstdio>

#include "app.h"
#include "core/log.h"

int main() {
  using namespace talmeris;
  std::signal(SIGPIPE, SIG_IGN);
  if (sodium_init() < 0) {
    std::fputs("talmeris-services: libsodium could not start\n", stderr);
    return 1;
  }
  Settings settings;
  try {
    settings = Settings::from_environment();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "talmeris-services: %s\n", e.what());
    return 2;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  auto quit = [](gpointer l) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGTERM, quit, loop);
  g_unix_signal_add(SIGINT, quit, loop);
  int status = 0;
  try {
    App app(std::move(settings), Registry::with_all_features());
    app.start();
    g_main_loop_run(loop);
    log_line("services", "stopping");
    app.stop();
  } catch (const std::exception& e) {
    log_line("services", std::string("cannot run: ") + e.what());
    status = 1;
  }
  g_main_loop_unref(loop);
  return status;
}
