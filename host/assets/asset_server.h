// Answers the web view's requests to the private scheme from the asset table.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "assets/embedded_assets.h"
#include "base/result.h"

namespace talmeris::assets {

// Query and fragment dropped, one trailing "/" dropped, percent-decoded.
std::string normalise_request_path(std::string_view path);

// The table entry a request path is answered with: the path itself, then path + ".html",
// then path + "/index.html", else "/index.html". Null only if the table has no index.html.
const EmbeddedFile* resolve(std::span<const EmbeddedFile> table, std::string_view request_path);

// Content type from the content's signature where recognisable, else from the extension.
std::string_view content_type(std::string_view path, std::string_view content);

struct Served {
  int status = 500;
  std::string content_type;
  std::string body;
  std::string error;  // when status is not 200
};

Served serve(std::span<const EmbeddedFile> table, std::string_view request_path);

// Decompressed content of one entry; fails if the entry is damaged.
Result<std::string> decompress(const EmbeddedFile& file);

}  // namespace talmeris::assets
