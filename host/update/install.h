// Unpacking an update archive beside the installed program and swapping it in.
//
// Archive layout: a gzip-compressed tar of the installed program folder, whose single top
// folder is named after the product ("Talmeris/"), holding the executable ("talmeris").
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace talmeris::update {

struct Layout {
  std::string bundle_name;  // the installed folder's name and the archive's top folder
  std::string executable;   // the program inside it
};

struct UnpackLimits {
  std::uint64_t max_total_bytes = 4ull << 30;
  std::uint64_t max_entries = 200'000;
};

// True when `dir` is a folder named after the bundle that holds the executable.
bool is_installed_folder(const std::filesystem::path& dir, const Layout& layout);

// A fresh, private staging folder beside `installed` (same file system, so the swap is a
// rename). Leftovers of earlier runs are removed first.
std::optional<std::filesystem::path> make_staging_dir(const std::filesystem::path& installed, const Layout& layout,
                                                      std::string& error);

// Unpacks into `staging`; answers the unpacked bundle folder. Entries with absolute paths,
// ".." components, names outside the bundle folder, links leaving it, hard links or special
// files reject the whole archive.
std::optional<std::filesystem::path> unpack_bundle(const std::filesystem::path& archive,
                                                   const std::filesystem::path& staging, const Layout& layout,
                                                   std::string& error, const UnpackLimits& limits = {});

// Exchanges `unpacked` and `installed` (one atomic rename where the file system allows it,
// else two renames with roll-back); on success the old program sits at `unpacked`.
bool swap_in(const std::filesystem::path& unpacked, const std::filesystem::path& installed, std::string& error);

// Removes a staging folder and everything in it; never throws.
void remove_tree(const std::filesystem::path& dir) noexcept;

}  // namespace talmeris::update
