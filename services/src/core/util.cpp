/*
 * Wraps libsodium for randomness, hashing and base64url, and GLib for calendar dates and
 * event-loop sources, so that callers handle standard strings and plain function pointers. The
 * helpers keep no state between calls except a time zone loaded on first use. A program has to
 * call sodium_init before it uses the libsodium ones; nothing here does so.
 */
#include "core/util.h"

#include <glib.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace talmeris {

// Wall-clock time, which can jump when the system clock is set: fit for stored timestamps, not for
// measuring short intervals.
int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string random_id(std::string_view prefix) {
  static constexpr char alphabet[] =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string out(prefix);
  // The bound 62 leaves out the array's terminating NUL, and randombytes_uniform avoids the bias
  // of a plain remainder. 27 characters carry about 160 bits.
  for (int i = 0; i < 27; ++i) out += alphabet[randombytes_uniform(62)];
  return out;
}

std::string random_token(size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  return base64url_encode(raw);
}

// Returned as text so that leading zeros survive; a count of zero or less gives an empty string.
std::string random_digits(int digits) {
  std::string out;
  for (int i = 0; i < digits; ++i) out += static_cast<char>('0' + randombytes_uniform(10));
  return out;
}

std::string base64url_encode(std::string_view bytes) {
  // The length from libsodium includes a terminating NUL: 32 bytes need 43 characters, so 44 here,
  // cut back to 43 below.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING),
                  '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::optional<std::string> base64url_decode(std::string_view text) {
  std::string out(text.size() * 3 / 4 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at the first foreign character without failing, so end
  // must be compared with the end of the text. This also refuses padding with equals signs.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

// An empty key means a plain hash; libsodium takes keys of at most 64 bytes. The result is always
// 64 hex digits, plus a NUL in the buffer.
std::string hash_hex(std::string_view data, std::string_view key) {
  unsigned char digest[32];
  crypto_generichash(
      digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
      key.empty() ? nullptr : reinterpret_cast<const unsigned char*>(key.data()), key.size());
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  // sodium_memcmp needs equal lengths, so only the contents are compared in constant time.
  if (a.size() != b.size()) return false;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The zone decides the date: 03:00 UTC is 22:00 in Cancun, so the result is the day before the UTC
// date.
std::string practice_day(int64_t ms) {
  // Loaded once: reading the zone file on every call costs more than the query it serves.
  static GTimeZone* const zone = [] {
    GTimeZone* z = g_time_zone_new_identifier("America/Cancun");
    return z ? z : g_time_zone_new_utc();
  }();
  GTimeZone* tz = g_time_zone_ref(zone);
  GDateTime* utc = g_date_time_new_from_unix_utc(ms / 1000);
  GDateTime* local = g_date_time_to_timezone(utc, tz);
  gchar* text = g_date_time_format(local, "%Y-%m-%d");
  std::string out = text ? text : "";
  g_free(text);
  g_date_time_unref(local);
  g_date_time_unref(utc);
  g_time_zone_unref(tz);
  return out;
}

std::string trim(std::string_view s) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// The callback returns nonzero to go on and 0 to stop. Even after it stops, the caller still holds
// a reference to release.
GSource* schedule_every(unsigned interval_ms, int (*fn)(void*), void* data) {
  GSource* source = g_timeout_source_new(interval_ms);
  g_source_set_callback(source, reinterpret_cast<GSourceFunc>(fn), data, nullptr);
  g_source_attach(source, g_main_context_get_thread_default());
  return source;
}

void run_when_idle(int (*fn)(void*), void* data) {
  GSource* source = g_idle_source_new();
  g_source_set_callback(source, reinterpret_cast<GSourceFunc>(fn), data, nullptr);
  g_source_attach(source, g_main_context_get_thread_default());
  // The context now holds the only reference, until fn returns 0; a nonzero result runs it again.
  // No handle is returned, so data must stay valid until then.
  g_source_unref(source);
}

void cancel_source(GSource*& source) {
  if (!source) return;
  g_source_destroy(source);
  g_source_unref(source);
  // Clearing the caller's pointer makes a second call do nothing.
  source = nullptr;
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

std::string normalize_email(std::string_view raw) {
  std::string out = trim(raw);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool email_looks_valid(std::string_view email) {
  // local@domain.tld where no part holds spaces or at-signs; bounded like real mail.
  if (email.size() < 5 || email.size() > 254) return false;
  auto at = email.find('@');
  // The part before the at-sign must have 1 to 64 characters.
  if (at == std::string_view::npos || at == 0 || at > 64) return false;
  auto domain = email.substr(at + 1);
  // The last dot counts: in mail.example.org it is at index 12, with org after it. A domain that
  // starts with its only dot, or ends in a dot, is refused.
  auto dot = domain.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 >= domain.size()) return false;
  // The cast keeps bytes above 0x7f, as in UTF-8 letters, from looking negative and being refused
  // as control characters.
  for (char c : email)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
  return domain.find('@') == std::string_view::npos;
}

}  // namespace talmeris
