// The update manifest published at the update endpoint, and the decision it leads to.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talmeris::update {

// An update the manifest offers for this program.
struct Offer {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> date;  // RFC 3339, as published
  std::string url;                  // https address of the archive
  std::string signature;            // Base64 of the minisign signature file
};

struct Evaluation {
  std::optional<Offer> offer;  // set only when the manifest's version is newer
  std::string error;           // set when the manifest cannot be used
};

// Reads the manifest and compares its version with `current_version`; the platform entry
// is only required (and checked) when the offered version is newer.
Evaluation evaluate_manifest(std::string_view json_text, std::string_view current_version,
                             std::string_view platform);

bool looks_like_rfc3339(std::string_view text);

}  // namespace talmeris::update
