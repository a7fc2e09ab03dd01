/*
 * Checks parse_call(), which turns JSON text into a Call with key, service, operation and
 * arguments, or into an error. The "op" string is split at its dot into service and operation.
 * Only the form is judged at this stage, not whether the key is right or the operation exists.
 */
#include "bridge/call.h"

#include <gtest/gtest.h>

namespace talmeris::bridge {
namespace {

TEST(ParseCall, ReadsKeyOperationAndArguments) {
  auto parsed = parse_call(R"({"key":"k","op":"window.set_fullscreen","args":{"value":true}})");
  ASSERT_TRUE(parsed.ok());
  const Call& call = *parsed;
  EXPECT_EQ(call.key, "k");
  EXPECT_EQ(call.service, "window");
  EXPECT_EQ(call.operation, "set_fullscreen");
  EXPECT_EQ(call.args["value"], true);
}

TEST(ParseCall, MissingArgumentsBecomeAnEmptyObject) {
  auto parsed = parse_call(R"({"key":"k","op":"deep-link.get_current"})");
  ASSERT_TRUE(parsed.ok());
  // An object rather than null, so a lookup by name in the arguments needs no special case.
  EXPECT_TRUE(parsed->args.is_object());
  EXPECT_EQ(parsed->service, "deep-link");
}

TEST(ParseCall, MissingKeyParsesAndIsRefusedLater) {
  auto parsed = parse_call(R"({"op":"app.version"})");
  ASSERT_TRUE(parsed.ok());
  // Only an absent key is let through as empty; a key of the wrong type, such as the 7 in the list
  // below, is an error.
  EXPECT_TRUE(parsed->key.empty());
}

TEST(ParseCall, MalformedCallsAreErrors) {
  // Each entry breaks one rule: the text must be a complete JSON object in UTF-8, "op" a string
  // with exactly one dot and a lower-case name on either side, and "args", if present, an object.
  const char* bad[] = {
      "",
      "not json",
      "[1,2,3]",
      "\"just a string\"",
      R"({"key":"k"})",
      R"({"key":"k","op":5})",
      R"({"key":"k","op":"noservice"})",
      R"({"key":"k","op":"a.b.c"})",
      R"({"key":"k","op":".x"})",
      R"({"key":"k","op":"x."})",
      R"({"key":"k","op":"Window.set_size"})",
      R"({"key":"k","op":"window.set size"})",
      R"({"key":7,"op":"app.version"})",
      R"({"key":"k","op":"app.version","args":[1]})",
      R"({"key":"k","op":"app.version","args":"x"})",
      "{\"key\":\"k\",\"op\":\"app.version\",\"args\":{\"s\":\"\xff\xfe\"}}",  // not UTF-8
      R"({"key":"k","op":"app.version")",
  };
  for (const char* text : bad) EXPECT_FALSE(parse_call(text).ok()) << text;
}

TEST(ParseCall, DeepNestingIsRefusedWithoutRecursing) {
  // The brackets balance, so the text is valid JSON and only its depth can be the reason for
  // refusal. A parser that recursed 100,000 levels could exhaust the stack.
  std::string deep = R"({"key":"k","op":"app.version","args":{"a":)" + std::string(100000, '[') +
                     std::string(100000, ']') + "}}";
  auto parsed = parse_call(deep);
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().message, "call nested too deeply");
  // Brackets inside strings do not count.
  std::string in_string =
      R"({"key":"k","op":"app.version","args":{"a":")" + std::string(1000, '[') + "\"}}";
  EXPECT_TRUE(parse_call(in_string).ok());
}

}  // namespace
}  // namespace talmeris::bridge
