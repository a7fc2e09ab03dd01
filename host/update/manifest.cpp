/*
 * Decides from an update manifest's text whether it offers this platform a version newer than the
 * running one. evaluate_manifest checks one field after another and stops at the first fault. It
 * ends in one of three ways: a message, a filled offer, or an empty result that means nothing
 * newer. The signature is only required to be present and is passed on in the offer without being
 * verified here.
 */
#include "update/manifest.h"

#include <nlohmann/json.hpp>

#include <cctype>

#include "update/version.h"

namespace talmeris::update {
namespace {

Evaluation failure(std::string message) { return {std::nullopt, std::move(message)}; }

bool digits(std::string_view s, std::size_t from, std::size_t count) {
  // Makes a range past the end a plain false, so callers need no length check of their own.
  if (s.size() < from + count) return false;
  for (std::size_t i = from; i < from + count; ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

}  // namespace

// YYYY-MM-DDTHH:MM:SS[.frac](Z|±HH:MM)
bool looks_like_rfc3339(std::string_view s) {
  // The length test precedes the first s[...] access, and asking for more than 19 characters makes
  // s[19] valid below. Only the shape is checked: month 99 would pass.
  if (!(digits(s, 0, 4) && s.size() > 19 && s[4] == '-' && digits(s, 5, 2) && s[7] == '-' && digits(s, 8, 2) &&
        (s[10] == 'T' || s[10] == 't' || s[10] == ' ') && digits(s, 11, 2) && s[13] == ':' && digits(s, 14, 2) &&
        s[16] == ':' && digits(s, 17, 2)))
    return false;
  std::size_t i = 19;
  if (s[i] == '.') {
    ++i;
    std::size_t start = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    // A point needs at least one digit after it, so "12:00:00.Z" is refused.
    if (i == start) return false;
  }
  std::string_view zone = s.substr(i);
  if (zone == "Z" || zone == "z") return true;
  // An offset is exactly six characters, such as "+05:30"; the length test also protects the
  // indexing.
  return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits(zone, 1, 2) && zone[3] == ':' &&
         digits(zone, 4, 2);
}

Evaluation evaluate_manifest(std::string_view json_text, std::string_view current_version,
                             std::string_view platform) {
  // The final false turns parse exceptions off; broken text gives a discarded value, which the
  // next line catches.
  auto manifest = nlohmann::json::parse(json_text, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) return failure("the update manifest is not JSON");
  auto version_it = manifest.find("version");
  if (version_it == manifest.end() || !version_it->is_string())
    return failure("the update manifest has no version");
  auto offered = Version::parse(version_it->get<std::string>());
  if (!offered) return failure("the update manifest's version is not a semantic version");
  auto current = Version::parse(current_version);
  if (!current) return failure("the program's own version is not a semantic version");
  // An equal or older version is no error: the result has neither offer nor message. The platform
  // entries are not looked at in that case, so faults in them go unreported.
  if (compare(*offered, *current) <= 0) return {};

  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object())
    return failure("the update manifest lists no platforms");
  auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || !entry->is_object())
    return failure("the update manifest offers nothing for " + std::string(platform));
  auto url = entry->find("url");
  auto signature = entry->find("signature");
  if (url == entry->end() || !url->is_string() || !url->get<std::string>().starts_with("https://"))
    return failure("the update archive's address is not an https address");
  if (signature == entry->end() || !signature->is_string() || signature->get<std::string>().empty())
    return failure("the update manifest carries no signature for " + std::string(platform));

  Offer offer;
  offer.version = offered->text();
  offer.url = url->get<std::string>();
  offer.signature = signature->get<std::string>();
  // Notes are optional, and a value that is not text is ignored. The same goes for pub_date,
  // except that text of the wrong shape rejects the whole manifest.
  if (auto notes = manifest.find("notes"); notes != manifest.end() && notes->is_string())
    offer.notes = notes->get<std::string>();
  if (auto date = manifest.find("pub_date"); date != manifest.end() && date->is_string()) {
    if (!looks_like_rfc3339(date->get_ref<const std::string&>()))
      return failure("the update manifest's pub_date is not an RFC 3339 time");
    offer.date = date->get<std::string>();
  }
  return {std::move(offer), {}};
}

}  // namespace talmeris::update
