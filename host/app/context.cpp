#include "app/context.h"

#include <pthread.h>

#include <algorithm>

namespace talmeris::app {

std::variant<AppContext, std::string> build_context(config::AppConfig config,
                                                    std::span<const assets::EmbeddedFile> table,
                                                    std::string bridge_key) {
  if (auto problem = config::validate(config)) return "configuration: " + *problem;
  bool has_index = std::any_of(table.begin(), table.end(),
                               [](const auto& f) { return f.path == "/index.html"; });
  if (!has_index) return std::string("the asset table has no /index.html");
  if (!std::is_sorted(table.begin(), table.end(),
                      [](const auto& a, const auto& b) { return a.path < b.path; }))
    return std::string("the asset table is not sorted");

  AppContext context;
  context.policy.key = std::move(bridge_key);
  context.policy.window_label = "main";
  context.policy.page_origins = {config::kPageOrigin};
  if (config.dev_server) context.policy.page_origins.push_back(config::kDevServerOrigin);
  context.policy.granted = bridge::main_window_grants();
  context.policy.opener_sites = config.opener_sites;
  context.assets = table;
  context.config = std::move(config);
  return context;
}

bool run_on_dedicated_thread(const std::function<void()>& work, std::size_t stack_bytes) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  if (pthread_attr_setstacksize(&attr, stack_bytes) != 0) {
    pthread_attr_destroy(&attr);
    return false;
  }
  pthread_t thread;
  auto* job = new std::function<void()>(work);
  int rc = pthread_create(
      &thread, &attr,
      +[](void* data) -> void* {
        auto* fn = static_cast<std::function<void()>*>(data);
        (*fn)();
        return nullptr;
      },
      job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete job;
    return false;
  }
  pthread_join(thread, nullptr);
  delete job;
  return true;
}

}  // namespace talmeris::app
