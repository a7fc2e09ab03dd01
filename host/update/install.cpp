/*
 * Unpacks an update archive in a folder beside the installed program and then exchanges the two
 * program folders. The working order is make_staging_dir, unpack_bundle, swap_in, and remove_tree
 * on the staging folder. unpack_bundle checks each entry before writing it and flushes the result
 * to disk before handing back the bundle. Failures come back as nullopt or false with a message in
 * `error`. A failed unpacking leaves its partial files in the staging folder, for remove_tree or
 * the next make_staging_dir to clear.
 */
#include "update/install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace talmeris::update {
namespace fs = std::filesystem;
namespace {

// For "Talmeris" this gives ".Talmeris-update-". The same prefix names new folders and finds
// leftovers, so changing it strands folders made under the old one.
std::string staging_prefix(const Layout& layout) { return "." + layout.bundle_name + "-update-"; }

// Components of a relative archive path, or nullopt when it is absolute or climbs.
std::optional<std::vector<std::string>> safe_components(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\') return std::nullopt;
  std::vector<std::string> parts;
  while (!path.empty()) {
    auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (part == "..") return std::nullopt;
    // A NUL would cut the name short once it is passed on as a C string, so the path checked would
    // differ from the path written.
    if (part.find('\\') != std::string_view::npos || part.find('\0') != std::string_view::npos) return std::nullopt;
    // Empty and "." parts are dropped: "Talmeris//./lib/" yields Talmeris and lib. A bare "./"
    // yields an empty list, which is not the same as a refusal.
    if (!part.empty() && part != ".") parts.emplace_back(part);
    // Needed before the next line: npos + 1 wraps to 0, nothing would be removed and the loop
    // would never end.
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

// A relative link target, resolved lexically from the link's folder, must stay inside the
// bundle (depth counted from the bundle folder).
bool link_stays_inside(std::size_t link_depth, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  // Signed, so that climbing above the bundle shows up as a negative number. For a link at
  // Talmeris/lib/a the depth starts at 1: "../talmeris" goes to 0 and back to 1 and is accepted,
  // "../../x" reaches -1 and is refused.
  long depth = static_cast<long>(link_depth);
  while (!target.empty()) {
    auto slash = target.find('/');
    std::string_view part = target.substr(0, slash);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    if (slash == std::string_view::npos) break;
    target.remove_prefix(slash + 1);
  }
  return true;
}

struct ArchiveCloser {
  void operator()(archive* a) const {
    if (a) archive_read_free(a);
  }
};
// Reader and writer are both plain archive pointers but need different free functions, hence two
// deleter types.
struct WriterCloser {
  void operator()(archive* a) const {
    if (a) archive_write_free(a);
  }
};

// The detail text belongs to the handle and may be null, so it is copied while the handle is still
// open.
std::string why(archive* a, const char* what) {
  const char* detail = archive_error_string(a);
  return std::string(what) + (detail ? ": " + std::string(detail) : std::string());
}

}  // namespace

bool is_installed_folder(const fs::path& dir, const Layout& layout) {
  // File system errors land here unread, so a folder that cannot be examined simply counts as not
  // installed.
  std::error_code ec;
  return dir.filename() == layout.bundle_name && fs::is_regular_file(dir / layout.executable, ec);
}

std::optional<fs::path> make_staging_dir(const fs::path& installed, const Layout& layout, std::string& error) {
  fs::path parent = installed.parent_path();
  std::error_code ec;
  std::string prefix = staging_prefix(layout);
  // Clears every folder with the prefix, including one still in use, so only one update at a time
  // may run beside an installation.
  for (const auto& entry : fs::directory_iterator(parent, ec))
    if (entry.path().filename().string().starts_with(prefix)) remove_tree(entry.path());
  std::string pattern = (parent / (prefix + "XXXXXX")).string();
  // mkdtemp replaces the six X's in place, so it needs a writable buffer ending in NUL. The folder
  // it creates is open to its owner only.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) {
    error = "no room to prepare the update beside the program (" + parent.string() + "): " + std::strerror(errno);
    return std::nullopt;
  }
  return fs::path(buffer.data());
}

std::optional<fs::path> unpack_bundle(const fs::path& archive_path, const fs::path& staging, const Layout& layout,
                                      std::string& error, const UnpackLimits& limits) {
  // Entry names are checked here and joined to the staging folder, so the writer gets
  // absolute names; the folder is resolved first because the writer refuses to pass
  // through any link.
  std::error_code ec;
  const fs::path root = fs::canonical(staging, ec);
  // The comma expression sets the message first and then returns nullopt; the failures below use
  // the same form.
  if (ec) return error = "the staging folder is gone: " + ec.message(), std::nullopt;
  std::unique_ptr<archive, ArchiveCloser> reader(archive_read_new());
  std::unique_ptr<archive, WriterCloser> writer(archive_write_disk_new());
  if (!reader || !writer) return error = "out of memory while opening the update", std::nullopt;
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  // The PERM flag applies the entry's mode without the umask, which is why the mode is masked by
  // hand further down. libarchive's flag against absolute paths must stay off, since the names
  // handed to the writer are absolute.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                   ARCHIVE_EXTRACT_NO_OVERWRITE);
  if (archive_read_open_filename(reader.get(), archive_path.c_str(), 64 * 1024) != ARCHIVE_OK)
    return error = why(reader.get(), "the update archive cannot be opened"), std::nullopt;

  std::uint64_t total = 0, entries = 0;
  bool saw_bundle = false;
  archive_entry* entry = nullptr;
  for (;;) {
    int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    // Warnings count as damage too, because anything other than ARCHIVE_OK rejects the archive.
    if (r != ARCHIVE_OK) return error = why(reader.get(), "the update archive is damaged"), std::nullopt;
    // Counted before any entry is skipped, so repeated "./" entries also use up the limit.
    if (++entries > limits.max_entries) return error = "the update archive has too many entries", std::nullopt;

    const char* raw_name = archive_entry_pathname(entry);
    std::string name = raw_name ? raw_name : "";
    auto parts = safe_components(name);
    if (!parts) return error = "the update archive holds an unsafe path: " + name, std::nullopt;
    if (parts->empty()) continue;  // "./"
    if ((*parts)[0] != layout.bundle_name)
      return error = "the update archive holds a file outside " + layout.bundle_name + "/: " + name, std::nullopt;
    if (archive_entry_hardlink(entry))
      return error = "the update archive holds a hard link: " + name, std::nullopt;
    auto type = archive_entry_filetype(entry);
    // Must stay ahead of the link check: it guarantees that a link has at least two parts, so the
    // size() - 2 below cannot wrap. A link directly inside the bundle gets depth 0.
    if (parts->size() == 1 && type != AE_IFDIR)
      return error = "the update archive's top entry must be the " + layout.bundle_name + " folder", std::nullopt;
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (!target || !link_stays_inside(parts->size() - 2, target))
        return error = "the update archive holds a link leaving the program folder: " + name, std::nullopt;
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return error = "the update archive holds a special file: " + name, std::nullopt;
    }
    // Adds the declared size before the entry's data is written, so an archive over the limit
    // stops at the entry that crosses it. Negative sizes count as 0.
    if (archive_entry_size_is_set(entry)) total += static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(entry)));
    if (total > limits.max_total_bytes) return error = "the update archive unpacks to too much data", std::nullopt;
    saw_bundle = true;

    // Built from the checked parts and not from the raw name, so what was checked is what gets
    // written.
    fs::path target = root;
    for (const auto& part : *parts) target /= part;
    archive_entry_set_pathname(entry, target.c_str());
    // For example, 04777 becomes 0755 and 0664 becomes 0644.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);  // no set-id bits, no group/world writes
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
      return error = why(writer.get(), "the update could not be unpacked"), std::nullopt;
    if (type == AE_IFREG) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        r = archive_read_data_block(reader.get(), &block, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) return error = why(reader.get(), "the update archive is damaged"), std::nullopt;
        // The offset is passed along because blocks of a sparse file may leave gaps between them.
        if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
          return error = why(writer.get(), "the update could not be written to disk"), std::nullopt;
      }
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
      return error = why(writer.get(), "the update could not be written to disk"), std::nullopt;
  }
  // Folder permissions and times are applied only at this point, after the contents are written,
  // so a failure here still fails the update.
  if (archive_write_close(writer.get()) != ARCHIVE_OK)
    return error = why(writer.get(), "the update could not be written to disk"), std::nullopt;
  if (!saw_bundle) return error = "the update archive is empty", std::nullopt;

  fs::path bundle = root / layout.bundle_name;
  struct stat st {};
  std::string exe = (bundle / layout.executable).string();
  // lstat does not follow links, so a link in the program's place is rejected, as is a file its
  // owner may not execute.
  if (::lstat(exe.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IXUSR))
    return error = "the update archive does not hold the program " + layout.bundle_name + "/" + layout.executable,
           std::nullopt;
  // On disk before the swap, so a crash right after it cannot leave a half-written program.
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    bool synced = ::syncfs(fd) == 0;
    // close() may change errno, so the sync's own error is kept for the message.
    int saved = errno;
    ::close(fd);
    if (!synced) return error = std::string("the update could not be written to disk: ") + std::strerror(saved), std::nullopt;
  }
  return bundle;
}

bool swap_in(const fs::path& unpacked, const fs::path& installed, std::string& error) {
  // Both paths must exist on the same file system. The installed path is never missing during the
  // exchange.
  if (::renameat2(AT_FDCWD, unpacked.c_str(), AT_FDCWD, installed.c_str(), RENAME_EXCHANGE) == 0) return true;
  // These two codes mean that the file system or the kernel lacks the exchange; any other error is
  // a real failure, and the slower route is not tried.
  if (errno != EINVAL && errno != ENOSYS) {
    error = "the new program could not be moved into place: " + std::string(std::strerror(errno));
    return false;
  }
  // File systems without an atomic exchange: move the old one aside, then the new one in.
  fs::path aside = unpacked.parent_path() / (unpacked.filename().string() + ".old");
  if (::rename(installed.c_str(), aside.c_str()) != 0) {
    error = "the installed program could not be moved aside: " + std::string(std::strerror(errno));
    return false;
  }
  // Between the two renames nothing exists at the installed path. If this one fails, the old
  // program is moved back, and if that fails too, the message says where it lies.
  if (::rename(unpacked.c_str(), installed.c_str()) != 0) {
    error = "the new program could not be moved into place: " + std::string(std::strerror(errno));
    if (::rename(aside.c_str(), installed.c_str()) != 0)
      error += "; the old program stays at " + aside.string();
    return false;
  }
  // Puts the old program at `unpacked`, the same end state as the atomic exchange. The result is
  // true either way.
  if (::rename(aside.c_str(), unpacked.c_str()) != 0) {
    // The update is in place; the old copy is only clutter inside the staging folder.
  }
  return true;
}

void remove_tree(const fs::path& dir) noexcept {
  // Errors are dropped, so a missing folder is fine and a partial removal goes unreported. Links
  // inside are removed without touching their targets.
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace talmeris::update
