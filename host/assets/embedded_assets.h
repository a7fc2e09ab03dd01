// The asset table carried inside the program: every file of the page, Brotli-compressed,
// keyed by absolute path and sorted by key. The definitions are generated at build time
// by tools/asset_table from the production build of the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace talmeris::assets {

struct EmbeddedFile {
  std::string_view path;                // "/index.html", "/assets/index-BJCXiNQ0.js"
  std::span<const std::uint8_t> brotli;  // compressed content
  std::size_t size;                      // size once decompressed
};

// All files, sorted by path (byte order), for binary search.
std::span<const EmbeddedFile> embedded_files();

// SHA-256 of every script as a content-security-policy source ('sha256-<base64>').
std::span<const std::string_view> script_digests();

}  // namespace talmeris::assets
