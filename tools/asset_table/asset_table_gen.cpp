// Builds the asset table compiled into the desktop program: every file under the given
// roots, Brotli-compressed, keyed by its absolute path ("/index.html"), sorted for binary
// search, plus the SHA-256 digest of every script in content-security-policy source form.
//
//   asset_table_gen --out DIR ROOT...
//
// Writes DIR/asset_blob.bin (all compressed files back to back) and DIR/asset_table.cpp
// (the index and digests). Outputs are rewritten only when their content changes.
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Failure {
  std::string message;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure{"cannot read " + path.string() + ": " + std::strerror(errno)};
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) throw Failure{"cannot read " + path.string() + ": read error"};
  return std::move(buffer).str();
}

void write_if_changed(const fs::path& path, const std::string& content) {
  std::error_code ec;
  if (fs::exists(path, ec)) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream current;
    current << in.rdbuf();
    if (current.str() == content) return;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw Failure{"cannot write " + path.string()};
}

std::string brotli(const std::string& raw) {
  std::string out(BrotliEncoderMaxCompressedSize(raw.size()), '\0');
  size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             raw.size(), reinterpret_cast<const uint8_t*>(raw.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw Failure{"Brotli compression failed"};
  out.resize(size);
  return out;
}

std::string csp_sha256(const std::string& raw) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return std::string("'sha256-") + b64 + "'";
}

// C++ string literal for a table key; keys are plain paths but escape defensively.
std::string literal(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

struct Entry {
  std::string raw;
  fs::path source;
};

int run(int argc, char** argv) {
  std::optional<fs::path> out_dir;
  std::vector<fs::path> roots;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--out" && i + 1 < argc) {
      out_dir = argv[++i];
    } else {
      roots.emplace_back(arg);
    }
  }
  if (!out_dir || roots.empty()) throw Failure{"usage: asset_table_gen --out DIR ROOT..."};
  if (sodium_init() < 0) throw Failure{"libsodium failed to initialise"};

  std::map<std::string, Entry> files;  // ordered by key: the table's binary-search order
  for (const fs::path& root : roots) {
    std::error_code ec;
    if (!fs::is_directory(root, ec))
      throw Failure{"build output not found: " + root.string() + " (is a directory missing?)"};
    for (fs::recursive_directory_iterator it(root, ec), end; it != end; it.increment(ec)) {
      if (ec) throw Failure{"cannot list " + root.string() + ": " + ec.message()};
      if (it->is_directory()) continue;
      std::string key = "/" + fs::relative(it->path(), root).generic_string();
      auto [pos, inserted] = files.try_emplace(key);
      if (!inserted)
        throw Failure{"two inputs give the same path " + key + ": " + pos->second.source.string() +
                      " and " + it->path().string()};
      pos->second = Entry{read_file(it->path()), it->path()};
    }
    if (ec) throw Failure{"cannot list " + root.string() + ": " + ec.message()};
  }
  if (!files.count("/index.html")) throw Failure{"build output has no index.html"};

  std::string blob;
  std::ostringstream index;
  std::ostringstream digests;
  std::size_t script_count = 0;
  for (const auto& [key, entry] : files) {
    std::string packed = brotli(entry.raw);
    index << "    {" << literal(key) << ", {talmeris_asset_blob + " << blob.size() << ", "
          << packed.size() << "}, " << entry.raw.size() << "},\n";
    blob += packed;
    if (key.ends_with(".js")) {
      digests << "    " << literal(csp_sha256(entry.raw)) << ",\n";
      ++script_count;
    }
  }

  fs::create_directories(*out_dir);
  const fs::path blob_path = fs::absolute(*out_dir / "asset_blob.bin");
  if (blob_path.string().find_first_of("\"\\\n") != std::string::npos)
    throw Failure{"output folder path cannot be embedded: " + blob_path.string()};
  write_if_changed(blob_path, blob);

  std::ostringstream cpp;
  cpp << "// Generated by asset_table_gen. Do not edit.\n"
      << "#include \"assets/embedded_assets.h\"\n\n"
      << "__asm__(\".section .rodata.talmeris_assets,\\\"a\\\"\\n\"\n"
      << "        \".balign 16\\n\"\n"
      << "        \".globl talmeris_asset_blob\\n\"\n"
      << "        \"talmeris_asset_blob:\\n\"\n"
      << "        \".incbin \\\"" << blob_path.string() << "\\\"\\n\"\n"
      << "        \".byte 0\\n\"\n"
      << "        \".previous\\n\");\n"
      << "extern \"C\" const std::uint8_t talmeris_asset_blob[];\n\n"
      << "namespace talmeris::assets {\nnamespace {\n"
      << "const EmbeddedFile kFiles[] = {\n"
      << index.str() << "};\n"
      << "const std::string_view kScriptDigests[] = {\n"
      << (script_count ? digests.str() : "    \"\",\n") << "};\n"
      << "}  // namespace\n\n"
      << "std::span<const EmbeddedFile> embedded_files() { return kFiles; }\n"
      << "std::span<const std::string_view> script_digests() {\n"
      << "  return std::span(kScriptDigests, " << script_count << ");\n}\n"
      << "}  // namespace talmeris::assets\n";
  write_if_changed(*out_dir / "asset_table.cpp", cpp.str());
  std::cout << "asset table: " << files.size() << " files, " << script_count << " scripts, "
            << blob.size() << " compressed bytes\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const Failure& failure) {
    std::cerr << "asset_table_gen: " << failure.message << "\n";
  } catch (const std::exception& error) {
    std::cerr << "asset_table_gen: " << error.what() << "\n";
  }
  return 1;
}
