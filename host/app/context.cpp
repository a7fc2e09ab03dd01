/*
 * Checks the configuration and asset table, gathers them with the bridge policy into one context,
 * and runs work on a thread with a chosen stack size. build_context fills an AppContext only after
 * its checks pass, so a failure carries a reason and no half-built context.
 * run_on_dedicated_thread blocks until the work ends, so the work may refer to the caller's
 * locals.
 */
#include "app/context.h"

#include <pthread.h>

#include <algorithm>

namespace talmeris::app {

Result<AppContext> build_context(config::AppConfig config,
                                 std::span<const assets::EmbeddedFile> table,
                                 std::string bridge_key) {
  if (auto valid = config::validate(config); !valid)
    return Error{"configuration: " + valid.error().message};
  bool has_index = std::any_of(table.begin(), table.end(),
                               [](const auto& f) { return f.path == "/index.html"; });
  if (!has_index) return Error{"the asset table has no /index.html"};
  // Asset lookup is a binary search by path, so an unsorted table could miss entries it holds.
  if (!std::is_sorted(table.begin(), table.end(),
                      [](const auto& a, const auto& b) { return a.path < b.path; }))
    return Error{"the asset table is not sorted"};

  AppContext context;
  context.policy.key = std::move(bridge_key);
  context.policy.window_label = "main";
  context.policy.page_origins = {config::kPageOrigin};
  if (config.dev_server) context.policy.page_origins.push_back(config::kDevServerOrigin);
  context.policy.granted = bridge::main_window_grants();
  context.policy.opener_sites = config.opener_sites;
  context.policy.notice_source_sites = config.notice_source_sites;
  context.assets = table;
  // Moved last, because the policy lines above still read config.
  context.config = std::move(config);
  return context;
}

Result<void> run_on_dedicated_thread(const std::function<void()>& work, std::size_t stack_bytes) {
  const Error failed{"unable to create thread with " + std::to_string(stack_bytes >> 20) +
                     "MiB stack"};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return failed;
  if (pthread_attr_setstacksize(&attr, stack_bytes) != 0) {
    pthread_attr_destroy(&attr);
    return failed;
  }
  pthread_t thread;
  // The thread works on a heap copy, freed after the join, or at once when no thread started.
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
    return failed;
  }
  pthread_join(thread, nullptr);
  delete job;
  return {};
}

}  // namespace talmeris::app
