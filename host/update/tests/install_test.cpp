// Unpacking update archives beside the installed program and swapping them in.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "test_support.h"
#include "update/install.h"

namespace talmeris::update {
namespace {

using namespace testing;

// The bundle folder and the executable inside it, matching the tree that make_program writes.
const Layout kLayout{"Talmeris", "talmeris"};

struct Entry {
  std::string path;
  // A libarchive file type; 0 marks a hard link, see write_tar_gz.
  unsigned type = AE_IFREG;
  std::string content;
  std::string link;  // symlink target or hard link source
  int mode = 0644;
};

Entry file(std::string path, std::string content, int mode = 0644) { return {std::move(path), AE_IFREG, std::move(content), "", mode}; }
Entry folder(std::string path) { return {std::move(path), AE_IFDIR, "", "", 0755}; }
Entry symlink(std::string path, std::string target) { return {std::move(path), AE_IFLNK, "", std::move(target), 0777}; }
// A tar hard link is a regular entry that names another path, so it has no type constant of its
// own and uses 0 as a marker.
Entry hardlink(std::string path, std::string source) { return {std::move(path), 0, "", std::move(source), 0644}; }
Entry special(std::string path, unsigned type) { return {std::move(path), type, "", "", 0644}; }

// Builds the archive from memory, entry by entry, so it can hold paths and links that exist
// nowhere on disk. make_archive, by contrast, packs a real folder.
void write_tar_gz(const fs::path& out, const std::vector<Entry>& entries) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  // ASSERT_EQ needs a function returning void, and on failure it leaves only this helper.
  ASSERT_EQ(archive_write_open_filename(a, out.c_str()), ARCHIVE_OK);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, e.mode);
    if (!e.link.empty() && e.type == 0) {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_hardlink(entry, e.link.c_str());
    } else {
      archive_entry_set_filetype(entry, e.type);
      if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
      // Must be set before the header is written, since a tar header states the size of the data
      // that follows.
      if (e.type == AE_IFREG) archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
    }
    archive_write_header(a, entry);
    if (e.type == AE_IFREG && !e.content.empty()) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// A bundle that unpacks without complaint: an executable, a library and a relative link to it.
// Rejection cases add one bad entry to this list, so a refusal can be traced to that entry.
std::vector<Entry> good_entries() {
  return {folder("Talmeris/"), file("Talmeris/talmeris", "#!/bin/sh\necho 1.1.50\n", 0755), folder("Talmeris/lib/"),
          file("Talmeris/lib/libx.so.1", "lib"), symlink("Talmeris/lib/libx.so", "libx.so.1")};
}

class InstallTest : public ::testing::Test {
 protected:
  // Every test starts with version 1.1.49 installed under "opt" and an empty staging folder made
  // for it.
  void SetUp() override {
    root_ = dir_ / "opt";
    fs::create_directories(root_);
    installed_ = make_program(root_, "1.1.49");
    std::string error;
    auto staging = make_staging_dir(installed_, kLayout, error);
    ASSERT_TRUE(staging) << error;
    staging_ = *staging;
  }

  // Relative paths of everything below `dir`. A set makes two listings comparable whatever order
  // the directory is read in.
  std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) names.insert(fs::relative(e.path(), dir).string());
    return names;
  }

  TempDir dir_;
  fs::path root_, installed_, staging_;
};

// Tries the program's own folder, its parent and a build tree; only the first may pass.
TEST_F(InstallTest, OnlyTheBundleFolderCountsAsInstalled) {
  EXPECT_TRUE(is_installed_folder(installed_, kLayout));
  EXPECT_FALSE(is_installed_folder(root_, kLayout));
  fs::create_directories(dir_ / "build" / "host");
  EXPECT_FALSE(is_installed_folder(dir_ / "build" / "host", kLayout));
}

TEST_F(InstallTest, StagingSitsBesideTheProgramAndLeftoversAreCleared) {
  EXPECT_EQ(staging_.parent_path(), root_);
  write_file(staging_ / "leftover", "x");
  std::string error;
  // SetUp already made one staging folder, so this second call must remove it together with its
  // leftover. The two checks below can only both hold if the new folder has a different path.
  auto next = make_staging_dir(installed_, kLayout, error);
  ASSERT_TRUE(next) << error;
  EXPECT_FALSE(fs::exists(staging_));
  EXPECT_TRUE(fs::exists(*next));
}

TEST_F(InstallTest, UnpackedProgramIsSwappedIn) {
  TempDir src;
  make_program(src.path(), "1.1.50");
  fs::path archive = src / "update.tar.gz";
  make_archive(src.path(), archive);

  std::string error;
  auto bundle = unpack_bundle(archive, staging_, kLayout, error);
  ASSERT_TRUE(bundle) << error;
  EXPECT_EQ(read_file(installed_ / "share" / "version.txt"), "1.1.49");  // untouched until the swap
  // The swap exchanges the two folders, so afterwards the bundle path holds the old version.
  ASSERT_TRUE(swap_in(*bundle, installed_, error)) << error;
  EXPECT_EQ(read_file(installed_ / "share" / "version.txt"), "1.1.50");
  EXPECT_EQ(read_file(*bundle / "share" / "version.txt"), "1.1.49");  // the old one, to be removed
  EXPECT_TRUE(fs::status(installed_ / "talmeris").permissions() != fs::perms::none);
  // make_program sets mode 0755, and the execute bit has to survive packing, unpacking and the
  // swap.
  EXPECT_NE(fs::status(installed_ / "talmeris").permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(InstallTest, RelativeLinksInsideTheBundleAreKept) {
  fs::path archive = dir_ / "links.tar.gz";
  write_tar_gz(archive, good_entries());
  std::string error;
  auto bundle = unpack_bundle(archive, staging_, kLayout, error);
  ASSERT_TRUE(bundle) << error;
  // Compares the stored target text, so a link that was resolved or rewritten to an absolute path
  // would fail.
  EXPECT_EQ(fs::read_symlink(*bundle / "lib" / "libx.so"), "libx.so.1");
}

TEST_F(InstallTest, UnsafeArchivesAreRejectedWithoutWritingOutside) {
  struct Case {
    const char* name;
    Entry bad;
    // A fragment the error must contain, so a refusal for some other reason does not pass as
    // success.
    const char* says;
  };
  // Each case adds one kind of entry. The climbing link starts in Talmeris/lib, so its three ".."
  // steps go to Talmeris, then the staging folder, then the folder above it, which is outside.
  const Case cases[] = {
      {"absolute path", file("/tmp/talmeris-evil", "x"), "unsafe path"},
      {"dot-dot inside", file("Talmeris/../evil", "x"), "unsafe path"},
      {"dot-dot first", file("../evil", "x"), "unsafe path"},
      {"outside the bundle", file("Other/evil", "x"), "outside Talmeris/"},
      {"absolute link", symlink("Talmeris/etc", "/etc"), "link leaving"},
      {"climbing link", symlink("Talmeris/lib/up", "../../../evil"), "link leaving"},
      {"hard link", hardlink("Talmeris/hard", "Talmeris/talmeris"), "hard link"},
      {"fifo", special("Talmeris/pipe", AE_IFIFO), "special file"},
      {"bundle is a file", file("Talmeris", "x"), "top entry"},
  };
  // SetUp's staging folder goes first, so `before` lists only the installed program. Each round
  // makes and removes its own.
  remove_tree(staging_);
  auto before = listing(root_);
  for (const auto& c : cases) {
    auto entries = good_entries();
    // The good entries already contain Talmeris as a folder; here the plain file must be the only
    // entry with that name.
    if (std::string(c.name) == "bundle is a file") entries.clear();
    entries.push_back(c.bad);
    fs::path archive = dir_ / "bad.tar.gz";
    write_tar_gz(archive, entries);
    std::string error;
    auto staging = make_staging_dir(installed_, kLayout, error);
    ASSERT_TRUE(staging) << error;
    EXPECT_FALSE(unpack_bundle(archive, *staging, kLayout, error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    // Removed before the listing is taken, so any difference from `before` is something written
    // outside staging.
    remove_tree(*staging);
    EXPECT_EQ(listing(root_), before) << c.name;
    EXPECT_FALSE(fs::exists(dir_ / "evil")) << c.name;
    EXPECT_FALSE(fs::exists("/tmp/talmeris-evil")) << c.name;
  }
}

TEST_F(InstallTest, ArchiveWithoutTheProgramIsRejected) {
  fs::path archive = dir_ / "empty.tar.gz";
  // Well formed and inside the bundle folder, but without the "talmeris" executable that the
  // layout names.
  write_tar_gz(archive, {folder("Talmeris/"), file("Talmeris/readme", "x")});
  std::string error;
  EXPECT_FALSE(unpack_bundle(archive, staging_, kLayout, error));
  EXPECT_NE(error.find("does not hold the program"), std::string::npos) << error;
}

TEST_F(InstallTest, TruncatedArchiveIsRejected) {
  TempDir src;
  make_program(src.path(), "1.1.50");
  write_file(src.path() / "Talmeris" / "big.bin", std::string(512 * 1024, 'a') + std::string(512 * 1024, 'b'));
  fs::path archive = src / "update.tar.gz";
  make_archive(src.path(), archive);
  std::string bytes = read_file(archive);
  // Cutting the compressed file in half breaks the stream partway. The wording of the error is
  // left open; only its presence is checked.
  write_file(archive, bytes.substr(0, bytes.size() / 2));
  std::string error;
  EXPECT_FALSE(unpack_bundle(archive, staging_, kLayout, error));
  EXPECT_FALSE(error.empty());
}

TEST_F(InstallTest, FullDiskWhileUnpackingFailsCleanly) {
  TempDir src;
  make_program(src.path(), "1.1.50");
  std::string big(4 << 20, '\0');
  // Fills the 4 MiB with varied bytes instead of zeros. The file and the archive are both written
  // before the limit is lowered, because the limit also applies to this process and to the tar
  // command it starts.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  write_file(src.path() / "Talmeris" / "big.bin", big);
  fs::path archive = src / "update.tar.gz";
  make_archive(src.path(), archive);

  // A file size limit makes writes fail the way a full disk does (EFBIG instead of ENOSPC).
  struct rlimit saved {};
  getrlimit(RLIMIT_FSIZE, &saved);
  // By default this signal ends the process; once ignored, the write returns an error that the
  // unpacking code can report.
  auto previous = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // 1 MiB, so the 4 MiB file cannot be completed. Only the soft limit is lowered, which allows
  // raising it again without privileges.
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  auto bundle = unpack_bundle(archive, staging_, kLayout, error);
  // Restored before the checks, since limit and signal handling belong to the whole process and
  // would affect later tests.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);

  EXPECT_FALSE(bundle);
  EXPECT_NE(error.find("disk"), std::string::npos) << error;
  EXPECT_EQ(read_file(installed_ / "share" / "version.txt"), "1.1.49");
}

}  // namespace
}  // namespace talmeris::update
