// libFuzzer target: any request path resolves to an entry of the table (never past it),
// and serving never crashes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "assets/asset_server.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view path(reinterpret_cast<const char*>(data), size);
  auto table = talmeris::assets::embedded_files();
  const talmeris::assets::EmbeddedFile* file = talmeris::assets::resolve(table, path);
  if (!file || file < table.data() || file >= table.data() + table.size()) std::abort();
  std::string normalised = talmeris::assets::normalise_request_path(path);
  if (normalised.size() > path.size()) std::abort();
  (void)talmeris::assets::content_type(file->path, path);
  return 0;
}
