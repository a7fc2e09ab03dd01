/*
 * Sends call texts through a Router and checks the reply as well as whether a service was reached.
 * The fixture sets a policy, registers a recording service under the name "window" and sends each
 * text through send(), which also checks that exactly one reply came. Further tests cover a
 * throwing service, an unregistered one and a router without a policy. The last two check the text
 * of the generated page scripts.
 */
#include "bridge/router.h"

#include <gtest/gtest.h>

#include "bridge/scripts.h"

namespace talmeris::bridge {
namespace {

constexpr const char* kKey = "009c61o!#m2NH?C3>iWS";

// Notes each operation's name before echoing the arguments back. An empty `calls` therefore proves
// that the router stopped a call before it got to the service.
class RecordingService : public Service {
 public:
  explicit RecordingService(std::string name) : Service(std::move(name)) {
    // The handlers keep a copy of this pointer, which stays valid because it points to a string
    // literal.
    for (const char* operation : {"set_fullscreen", "is_focused"})
      answer(operation, [this, operation](const nlohmann::json& args) {
        calls.emplace_back(operation);
        return Reply(nlohmann::json({{"echo", args}}));
      });
  }
  std::vector<std::string> calls;
};

struct Fixture : ::testing::Test {
  Fixture() {
    Policy p;
    p.key = kKey;
    p.page_origins = {"talmeris://localhost"};
    p.granted = main_window_grants();
    router.set_policy(p);
    // The router owns the service, and this plain pointer is usable only while the router keeps
    // it. The downcast holds because add() was just given a RecordingService.
    window =
        static_cast<RecordingService*>(&router.add(std::make_unique<RecordingService>("window")));
  }
  Reply send(const std::string& text, CallOrigin origin = {"main", "talmeris://localhost/"}) {
    // A call that is never answered leaves this failure in place, and the count below tells it
    // apart from a real refusal. The callback writes to locals, so the reply has to come before
    // handle() returns.
    Reply out = failure("no answer");
    int replies = 0;
    router.handle(text, origin, [&](Reply r) {
      out = std::move(r);
      ++replies;
    });
    EXPECT_EQ(replies, 1) << "every call is answered exactly once";
    return out;
  }
  Router router;
  RecordingService* window;
};

TEST_F(Fixture, GrantedCallReachesItsServiceWithItsArguments) {
  Reply r =
      send(R"({"key":"009c61o!#m2NH?C3>iWS","op":"window.set_fullscreen","args":{"value":true}})");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r.value()["echo"]["value"], true);
  EXPECT_EQ(window->calls, std::vector<std::string>{"set_fullscreen"});
}

TEST_F(Fixture, BadCallsAreAnsweredWithAnErrorAndReachNoService) {
  // Covers text that is not a JSON object, a missing or wrong key, an operation that is not
  // granted, a name without a dot and arguments that are not an object. The last one nests 5000
  // arrays, which must give an ordinary error too.
  const std::string bad[] = {
      "",
      "{",
      "null",
      R"({"op":"window.set_fullscreen","args":{"value":true}})",
      R"({"key":"wrong","op":"window.set_fullscreen"})",
      R"({"key":"009c61o!#m2NH?C3>iWS","op":"window.set_size","args":{"width":1,"height":1}})",
      R"({"key":"009c61o!#m2NH?C3>iWS","op":"window"})",
      R"({"key":"009c61o!#m2NH?C3>iWS","op":"window.set_fullscreen","args":7})",
      std::string("{\"key\":\"009c61o!#m2NH?C3>iWS\",\"op\":\"window.is_focused\",\"args\":") +
          std::string(5000, '[') + std::string(5000, ']') + "}",
  };
  for (const auto& text : bad) {
    Reply r = send(text);
    // Cut to 80 characters so that the nested case does not flood the output.
    EXPECT_FALSE(r.ok()) << text.substr(0, 80);
    EXPECT_FALSE(r.error().message.empty());
  }
  EXPECT_TRUE(window->calls.empty());
}

TEST_F(Fixture, CallsFromElsewhereAreRefused) {
  const std::string good = R"({"key":"009c61o!#m2NH?C3>iWS","op":"window.is_focused"})";
  EXPECT_FALSE(send(good, {"other", "talmeris://localhost/"}).ok());
  EXPECT_FALSE(send(good, {"main", "https://localhost:8443/"}).ok());
  EXPECT_TRUE(window->calls.empty());
}

// Uses handle() and ignores the responder. value() throws when the key exists with another type,
// as with target 5, so the exception leaves before any reply and the router has to supply one.
class ThrowingService : public Service {
 public:
  ThrowingService() : Service("event") {
    handle("emit_to", [](const nlohmann::json& args, const Respond&) {
      (void)args.value("target", std::string("main"));  // throws when target is not text
    });
  }
};

TEST_F(Fixture, AServiceThatThrowsOnOddArgumentsAnswersAnError) {
  router.add(std::make_unique<ThrowingService>());
  Reply r = send(R"({"key":"009c61o!#m2NH?C3>iWS","op":"event.emit_to","args":{"target":5}})");
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("invalid arguments"), std::string::npos);
}

// updater.check is among the main window's grants, so the call passes the permission check and
// fails only when its service is looked up.
TEST_F(Fixture, AGrantedOperationOfAnUnregisteredServiceSaysSo) {
  Reply r = send(R"({"key":"009c61o!#m2NH?C3>iWS","op":"updater.check"})");
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "updater.check is not available in this program");
  EXPECT_TRUE(window->calls.empty());
}

TEST(Router, WithoutPolicyEverythingIsRefused) {
  Router router;
  router.add(std::make_unique<RecordingService>("window"));
  // Starts as true so that a missing reply fails the test as well. The service is registered, so
  // its absence cannot be the cause of the refusal.
  bool ok = true;
  router.handle(R"({"key":"","op":"window.is_focused"})", {"main", "talmeris://localhost/"},
                [&](Reply r) { ok = r.ok(); });
  EXPECT_FALSE(ok);
}

TEST(Scripts, BridgeScriptCarriesTheKeyOnceInsideTheCallsFixedStart) {
  std::string script = bridge_script(kKey);
  std::string head = R"(const head = "{\"key\":\")" + std::string(kKey) + R"(\",\"op\":";)";
  EXPECT_NE(script.find(head), std::string::npos) << script.substr(0, 800);
  // The first and last positions agree only when the key occurs once.
  EXPECT_EQ(script.find(kKey), script.rfind(kKey)) << "the key appears once";
  EXPECT_EQ(script.find('@'), std::string::npos);
}

// The name holds a quote and a parenthesis that would end the string and the call if copied as
// they are. It must arrive escaped, while the payload goes in unquoted because it already is JSON.
TEST(Scripts, EventPayloadIsPassedAsJsonAndTheNameEscaped) {
  std::string script = event_script("deep-link://new-url\"); alert(1); (\"", R"(["x"])");
  EXPECT_NE(script.find(R"("deep-link://new-url\"); alert(1); (\"")"), std::string::npos);
  EXPECT_NE(script.find(R"(, ["x"]))"), std::string::npos);
}

}  // namespace
}  // namespace talmeris::bridge
