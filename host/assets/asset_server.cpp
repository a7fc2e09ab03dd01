/*
 * Turns a request path into a response body with its content type. serve() resolves the path to a
 * table entry, decompresses it and then names its type, in that order because the type is judged
 * from the decompressed bytes first. Lookups depend on the table being sorted by path. An unknown
 * path is answered with /index.html and status 200, so 404 arises only when the table has no
 * index, and 500 when the entry fails to decompress.
 */
#include "assets/asset_server.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace talmeris::assets {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// lower_bound gives the first entry not less than key, which may be a larger one or the end, so
// both are ruled out before the address is taken.
const EmbeddedFile* lookup(std::span<const EmbeddedFile> table, std::string_view key) {
  auto it = std::lower_bound(table.begin(), table.end(), key,
                             [](const EmbeddedFile& f, std::string_view k) { return f.path < k; });
  return it != table.end() && it->path == key ? &*it : nullptr;
}

bool starts_with_bytes(std::string_view content, std::size_t offset, std::string_view magic) {
  // The size test comes first because substr throws when offset lies past the end.
  return content.size() >= offset + magic.size() && content.substr(offset, magic.size()) == magic;
}

std::string_view extension_of(std::string_view path) {
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Only the last segment is searched, so "/v1.2/readme" has no extension. A leading dot does not
  // count either: "/.env" gives none, while "/a.min.js" gives ".js".
  auto dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view{} : name.substr(dot);
}

std::string_view by_signature(std::string_view path, std::string_view c) {
  using namespace std::string_view_literals;
  if (starts_with_bytes(c, 0, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts_with_bytes(c, 0, "\xff\xd8\xff"sv)) return "image/jpeg";
  if (starts_with_bytes(c, 0, "GIF87a"sv) || starts_with_bytes(c, 0, "GIF89a"sv))
    return "image/gif";
  // RIFF is a container shared by several formats; the tag at offset 8, after the four size bytes,
  // tells them apart.
  if (starts_with_bytes(c, 0, "RIFF"sv) && starts_with_bytes(c, 8, "WEBP"sv)) return "image/webp";
  if (starts_with_bytes(c, 0, "RIFF"sv) && starts_with_bytes(c, 8, "WAVE"sv)) return "audio/wav";
  if (starts_with_bytes(c, 0, "icns"sv)) return "image/icns";
  // These four bytes alone say little, so the name must agree.
  if (starts_with_bytes(c, 0, "\0\0\1\0"sv) && extension_of(path) == ".ico") return "image/x-icon";
  if (starts_with_bytes(c, 0, "wOF2"sv)) return "font/woff2";
  if (starts_with_bytes(c, 0, "wOFF"sv)) return "font/woff";
  if (starts_with_bytes(c, 0, "OggS"sv)) return "audio/ogg";
  if (starts_with_bytes(c, 0, "%PDF-"sv)) return "application/pdf";
  if (starts_with_bytes(c, 0, "ID3"sv)) return "audio/mpeg";
  // The mask leaves out the version and protection bits: 0xfb & 0xe6 is 0xe2, a match.
  if (c.size() >= 2 && static_cast<unsigned char>(c[0]) == 0xff &&
      (static_cast<unsigned char>(c[1]) & 0xe6) == 0xe2)  // MPEG audio frame sync, layer III
    return "audio/mpeg";
  if (starts_with_bytes(c, 4, "ftyp"sv)) {
    // MPEG-4 container: audio when its brand or its name says so.
    if (starts_with_bytes(c, 8, "M4A "sv) || starts_with_bytes(c, 8, "M4B "sv) ||
        extension_of(path) == ".m4a")
      return "audio/m4a";
    return "video/mp4";
  }
  if (starts_with_bytes(c, 0, "\x1a\x45\xdf\xa3"sv)) return "video/webm";
  return {};
}

std::string_view by_extension(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kTypes{{
      {".html", "text/html"},        {".js", "text/javascript"},
      {".mjs", "text/javascript"},   {".css", "text/css"},
      {".json", "application/json"}, {".png", "image/png"},
      {".mp3", "audio/mpeg"},        {".m4a", "audio/m4a"},
      {".svg", "image/svg+xml"},     {".woff2", "font/woff2"},
      {".woff", "font/woff"},        {".ico", "image/x-icon"},
      {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},       {".txt", "text/plain"},
      {".wasm", "application/wasm"}, {".webmanifest", "application/manifest+json"},
      {".icns", "image/icns"},
  }};
  // The comparison is case-sensitive, so ".PNG" matches nothing and gets the generic type.
  std::string_view ext = extension_of(path);
  for (const auto& [known, type] : kTypes)
    if (ext == known) return type;
  return "application/octet-stream";
}

}  // namespace

std::string normalise_request_path(std::string_view path) {
  // Cut before decoding, so an encoded "%3F" or "%23" stays part of the file name.
  path = path.substr(0, path.find_first_of("?#"));
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    // Both digits must lie inside the path and be valid hex, else the "%" is kept as it stands.
    // "%41" becomes 4 * 16 + 1 = 65, "A". Decoded text is not decoded again: "%2541" gives "%41".
    if (path[i] == '%' && i + 2 < path.size()) {
      int hi = hex_value(path[i + 1]);
      int lo = hex_value(path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += path[i];
  }
  return out;
}

const EmbeddedFile* resolve(std::span<const EmbeddedFile> table, std::string_view request_path) {
  const EmbeddedFile* index = lookup(table, "/index.html");
  std::string path = normalise_request_path(request_path);
  if (path.empty() || path == "/") return index;
  // Keys never hold NUL; such a path can only fall back to the application.
  if (path.find('\0') != std::string::npos) return index;
  if (path.front() != '/') path.insert(path.begin(), '/');
  // "/about" tries "/about", "/about.html" and "/about/index.html"; the first hit wins.
  for (std::string_view suffix : {"", ".html", "/index.html"}) {
    if (const EmbeddedFile* file = lookup(table, path + std::string(suffix))) return file;
  }
  return index;
}

std::string_view content_type(std::string_view path, std::string_view content) {
  std::string_view sniffed = by_signature(path, content);
  return sniffed.empty() ? by_extension(path) : sniffed;
}

Result<std::string> decompress(const EmbeddedFile& file) {
  std::string out(file.size, '\0');
  std::size_t decoded = file.size;
  auto result = BrotliDecoderDecompress(file.brotli.size(), file.brotli.data(), &decoded,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  // A size mismatch counts as damage too: fewer bytes than promised would leave zero padding at
  // the end of out.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size)
    return Error{"damaged asset " + std::string(file.path)};
  return out;
}

Served serve(std::span<const EmbeddedFile> table, std::string_view request_path) {
  Served served;
  const EmbeddedFile* file = resolve(table, request_path);
  if (!file) {
    served.status = 404;
    served.error = "the asset table has no index.html";
    return served;
  }
  auto content = decompress(*file);
  if (!content) {
    served.status = 500;
    served.error = content.error().message;
    return served;
  }
  served.body = std::move(content).value();
  served.status = 200;
  // Uses the entry's path, not the requested one, so "/about" answered from "/about.html" can
  // still be typed by ".html".
  served.content_type = std::string(content_type(file->path, served.body));
  return served;
}

}  // namespace talmeris::assets
