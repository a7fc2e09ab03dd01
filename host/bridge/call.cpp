/*
 * Turns the text of one page message into a Call, or an Error naming the first rule it breaks.
 * Size and nesting are checked on the raw text, before the JSON parser spends memory or stack on
 * it. The key is only extracted here, not compared.
 */
#include "bridge/call.h"

namespace talmeris::bridge {
namespace {

// Deepest nesting of arrays and objects outside strings; stops counting past the limit.
int nesting_depth(std::string_view text) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // {"a":[1]} reaches 2, while brackets inside a string count for nothing.
      if (++depth > deepest) deepest = depth;
      if (deepest > kMaxCallDepth) return deepest;
    } else if (c == ']' || c == '}') {
      // Unmatched closers can take this below zero; the parser then rejects the text.
      --depth;
    }
  }
  return deepest;
}

bool is_name(std::string_view s, bool allow_dash) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || (allow_dash && c == '-');
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Result<Call> parse_call(std::string_view text) {
  if (text.size() > kMaxCallBytes) return Error{"call too large"};
  if (nesting_depth(text) > kMaxCallDepth) return Error{"call nested too deeply"};
  // With exceptions off, a syntax error yields a discarded value, tested next.
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return Error{"call is not valid JSON"};
  if (!doc.is_object()) return Error{"call is not a JSON object"};

  Call call;
  auto key = doc.find("key");
  // A missing key is no error here; call.key keeps its default.
  if (key != doc.end()) {
    if (!key->is_string()) return Error{"call key is not a string"};
    call.key = key->get<std::string>();
  }
  auto op = doc.find("op");
  if (op == doc.end() || !op->is_string()) return Error{"call names no operation"};
  const std::string& name = op->get_ref<const std::string&>();
  auto dot = name.find('.');
  // Exactly one dot is allowed: "a.b" splits into "a" and "b", "a.b.c" fails here, and ".b" fails
  // below on its empty service name.
  if (dot == std::string::npos || name.find('.', dot + 1) != std::string::npos)
    return Error{"operation name must be <service>.<operation>"};
  call.service = name.substr(0, dot);
  call.operation = name.substr(dot + 1);
  if (!is_name(call.service, true) || !is_name(call.operation, false))
    return Error{"operation name has unexpected characters"};

  auto args = doc.find("args");
  // Absent and null arguments both become an empty object, so a parsed call carries an object in
  // args.
  if (args == doc.end() || args->is_null()) {
    call.args = nlohmann::json::object();
  } else if (args->is_object()) {
    call.args = std::move(*args);
  } else {
    return Error{"call arguments are not a JSON object"};
  }
  return call;
}

}  // namespace talmeris::bridge
