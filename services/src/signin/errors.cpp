// The sign-in error codes: status and English texts of each.
#include "signin/errors.h"

#include <map>

namespace talmeris {

namespace {

// Turns an error code into an exception, an answer body and an HTTP status. A step calls
// signin_fail(), which throws a SigninError with the code, its meta and an optional text;
// error_body() and error_status() look a code up in one shared table. Both treat an unlisted code
// as an internal error, so a new code needs an entry there to get its own status and texts.
struct ErrorText {
  int status;
  // Both texts point at string literals, so the bare pointers stay valid for the whole run.
  const char* message;
  const char* long_message;
};

const std::map<std::string, ErrorText>& error_texts() {
  // Built once, on the first call; C++ makes other threads wait until it is complete. References
  // into it stay valid because the map is never changed.
  static const std::map<std::string, ErrorText> texts = {
      {"origin_invalid",
       {403, "Invalid origin", "Requests are only accepted from the product's web origin."}},
      {"authentication_invalid",
       {401, "Invalid client token",
        "The client token is invalid. Discard it and continue without one."}},
      {"request_body_invalid",
       {400, "Invalid request body", "The request body must be a JSON object or form data."}},
      {"request_body_too_large",
       {413, "Request body too large", "The request body is larger than 64 KiB."}},
      {"form_param_missing", {422, "Enter a value", "A required field is missing."}},
      {"form_param_format_invalid", {422, "is invalid", "A field has an invalid format."}},
      {"form_password_length_too_short",
       {422, "Passwords must be 8 characters or more.", "Passwords must be 8 characters or more."}},
      {"form_password_length_too_long",
       {422, "Passwords must be 256 bytes or fewer.", "Passwords must be 256 bytes or fewer."}},
      {"form_password_pwned",
       {422, "Password has been found in an online data breach.",
        "Password has been found in an online data breach. For account safety, please use a "
        "different password."}},
      {"form_identifier_exists",
       {422, "That email address is taken. Please try another.",
        "That email address is taken. Please try another."}},
      {"form_identifier_not_found",
       {422, "Couldn't find your account.", "Couldn't find your account."}},
      {"form_password_incorrect",
       {422, "Password is incorrect. Try again, or use another method.",
        "Password is incorrect. Try again, or use another method."}},
      {"strategy_for_user_invalid",
       {422, "This account has no password.",
        "This account has no password. Use another way to sign in."}},
      {"form_code_incorrect", {422, "Incorrect code", "Incorrect code"}},
      {"verification_expired",
       {422, "This verification has expired.",
        "This verification has expired. Request a new code."}},
      {"verification_failed",
       {422, "Too many failed attempts.", "Too many failed attempts. Request a new code."}},
      {"verification_missing",
       {422, "No code was sent.", "No code was sent for this step. Request a code first."}},
      {"verification_already_verified",
       {422, "This verification has already been verified.",
        "This verification has already been verified."}},
      {"ticket_invalid",
       {422, "Invalid ticket", "The ticket is invalid, expired or already used."}},
      {"sign_in_status_invalid",
       {422, "This step is not possible now.",
        "The sign-in attempt is not in a state that allows this step."}},
      {"sign_up_status_invalid",
       {422, "This step is not possible now.",
        "The sign-up attempt is not in a state that allows this step."}},
      {"user_locked",
       {403, "Your account is locked.",
        "Too many wrong passwords. Your account is locked for a while; try again later."}},
      {"too_many_requests",
       {429, "Too many codes requested.",
        "Too many codes were sent to this address. Wait a while before asking for another."}},
      {"service_busy",
       {503, "The service is busy.", "The service is busy right now. Try again in a moment."}},
      {"resource_not_found",
       {404, "Resource not found",
        "The requested sign-in, sign-up or session does not exist for this client."}},
      {"session_invalid",
       {401, "Session is not active", "The session is no longer active. Sign in again."}},
      {"not_found", {404, "Not found", "No such endpoint."}},
      {"method_not_allowed",
       {405, "Method not allowed", "This endpoint does not take this method."}},
      {"internal_error", {500, "Something went wrong", "The request could not be completed."}},
  };
  return texts;
}

}  // namespace

// Callers lean on this never returning: owned_attempt() dereferences its row straight after the
// call that refuses an empty one. keep_writes is only carried along here; acting on it is left to
// whoever catches the error.
void signin_fail(const std::string& code, json meta, std::string message, bool keep_writes) {
  throw SigninError(code, std::move(meta), std::move(message), keep_writes);
}

// When a password is missing, Call::required() throws form_param_missing with the message "Enter
// password."; passed on to here, that text fills both message and long_message, and meta names the
// field. With an empty message the table's two texts are used.
json error_body(const std::string& code, const json& meta, const std::string& message) {
  auto it = error_texts().find(code);
  // An unlisted code borrows the internal_error texts, while the answer still carries the code as
  // given. at() would throw if that entry were removed from the table.
  const ErrorText& t = it != error_texts().end() ? it->second : error_texts().at("internal_error");
  json e = {{"code", code},
            {"message", message.empty() ? t.message : message},
            {"long_message", message.empty() ? t.long_message : message}};
  // Left out when empty, so a reader of the answer must not count on meta being there.
  if (!meta.empty()) e["meta"] = meta;
  // json::array() makes the value a list even though it holds a single error.
  return {{"errors", json::array({e})}};
}

int error_status(const std::string& code) {
  auto it = error_texts().find(code);
  // 500 matches the internal_error entry, so status and texts agree for an unlisted code.
  return it == error_texts().end() ? 500 : it->second.status;
}

}  // namespace talmeris
