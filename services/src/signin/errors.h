// Errors of the sign-in frontend API: the refusal a step throws, and each code's status and
// English texts as the answer carries them.
#pragma once
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace talmeris {

using json = nlohmann::json;

struct SigninError : std::runtime_error {
  std::string code;
  json meta;
  std::string message;
  bool keep_writes;
  SigninError(std::string code, json meta, std::string message, bool keep)
      : std::runtime_error(code),
        code(std::move(code)),
        meta(std::move(meta)),
        message(std::move(message)),
        keep_writes(keep) {}
};

// keep_writes: commit what the step wrote (a failed code attempt still counts).
[[noreturn]] void signin_fail(const std::string& code, json meta = json::object(),
                              std::string message = "", bool keep_writes = false);

// {"errors": [{code, message, long_message, meta?}]}; `message` replaces both texts when given.
json error_body(const std::string& code, const json& meta = json::object(),
                const std::string& message = "");
int error_status(const std::string& code);

}  // namespace talmeris
