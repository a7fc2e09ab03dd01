/*
 * Checks the built-in application settings, their validation, the list helpers and the context
 * built from them. build_app_config() returns a fresh value each time, which a test may break in
 * one place before passing it to validate(). build_context() combines the settings, a file table
 * and a key into the policy for the main window, and run_on_dedicated_thread() must have finished
 * its callable on return, since the tests read the captured results straight afterwards.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include "app/context.h"
#include "assets/embedded_assets.h"
#include "config/app_config.h"

namespace talmeris::config {
namespace {

TEST(AppConfig, HoldsTheFixedIdentityAndTheOneMainWindow) {
  AppConfig c = build_app_config();
  EXPECT_EQ(c.product_name, "Talmeris");
  EXPECT_EQ(c.version, "1.1.49");
  EXPECT_EQ(c.publisher, "Halcyra");
  EXPECT_EQ(c.link_schemes.size(), 1u);
  EXPECT_EQ(c.updater.endpoints.size(), 1u);
  EXPECT_TRUE(c.updater.endpoints.front().ends_with("/escritorio/manifest.json"));
  EXPECT_TRUE(c.updater.active);
  EXPECT_FALSE(c.updater.dialog);
  // front() on an empty vector is undefined, so the count must hold before the window is read.
  ASSERT_EQ(c.windows.size(), 1u);
  const shell::WindowSettings& w = c.windows.front();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Talmeris");
  EXPECT_EQ(w.inner_size.width, 1440);
  EXPECT_EQ(w.inner_size.height, 900);
  EXPECT_EQ(w.min_inner_size.width, 880);
  EXPECT_EQ(w.min_inner_size.height, 620);
  EXPECT_TRUE(w.centred && w.resizable && w.closable && w.decorations && w.overlay_title_bar &&
              w.visible);
  EXPECT_FALSE(w.maximized || w.fullscreen);
  EXPECT_TRUE(validate(c).ok());
}

TEST(AppConfig, ValidationNamesTheBrokenSetting) {
  AppConfig c = build_app_config();
  c.updater.public_key = "short";
  auto invalid = validate(c);
  ASSERT_FALSE(invalid.ok());
  EXPECT_NE(invalid.error().message.find("public key"), std::string::npos);
  // Starts again from good settings, so that the broken public key cannot cause the next refusal.
  c = build_app_config();
  c.link_schemes = {"notreverse"};
  EXPECT_FALSE(validate(c).ok());
  c = build_app_config();
  c.updater.endpoints = {"http://insecure/escritorio/manifest.json"};
  EXPECT_FALSE(validate(c).ok());
}

TEST(AppConfig, HostsAndLists) {
  // Hosts are lower-cased and lose port and path, repeats are merged and text that is no URL is
  // skipped, so four entries give two hosts in order of first appearance.
  EXPECT_EQ(hosts_of({"https://localhost:8441", "https://LOCALHOST:8442/x", "https://cdn.example/a",
                      "nonsense"}),
            (std::vector<std::string>{"localhost", "cdn.example"}));
  // Spaces around a part are trimmed, and the empty part between the two commas is dropped.
  EXPECT_EQ(split_list(" a, b ,,c ", ','), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(AppContext, BuiltOnItsOwnThreadWithThePermissionSet) {
  // The optional tells a callable that never ran (empty) from a build that failed (an error
  // inside).
  std::optional<Result<app::AppContext>> built;
  ASSERT_TRUE(app::run_on_dedicated_thread([&] {
                built = app::build_context(build_app_config(), assets::embedded_files(), "key");
              }).ok());
  ASSERT_TRUE(built && built->ok());
  const auto& ctx = built->value();
  EXPECT_EQ(ctx.policy.key, "key");
  EXPECT_EQ(ctx.policy.window_label, "main");
  EXPECT_TRUE(ctx.policy.granted.count("http"));
  // A service needs a grant of its own: "shell" is a registered service name, yet the main window
  // is not given it.
  EXPECT_FALSE(ctx.policy.granted.count("shell"));
}

TEST(AppContext, FailsWithoutAnIndexPage) {
  // The empty file table is the only thing wrong here, and the message has to name the missing
  // page.
  auto built = app::build_context(build_app_config(), {}, "key");
  ASSERT_FALSE(built.ok());
  EXPECT_NE(built.error().message.find("index.html"), std::string::npos);
}

TEST(AppContext, DedicatedThreadHasAnEightMebibyteStack) {
  std::size_t stack = 0;
  ASSERT_TRUE(app::run_on_dedicated_thread([&] {
                pthread_attr_t attr;
                // A failed ASSERT leaves only this lambda; the size then stays 0 and the check
                // after the thread fails as well.
                ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
                pthread_attr_getstacksize(&attr, &stack);
                pthread_attr_destroy(&attr);
              }).ok());
  EXPECT_GE(stack, app::kContextStackBytes);
}

}  // namespace
}  // namespace talmeris::config
