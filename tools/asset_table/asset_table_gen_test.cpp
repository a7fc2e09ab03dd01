/*
 * Runs the asset table generator as a separate process on a small temporary web folder and checks
 * its exit status, its messages and the files it writes. The fixture lays down a minimal valid
 * input, each test changes it or points elsewhere, and run_generator then reports what happened.
 * The build must define ASSET_TABLE_GEN as a string holding the command to run.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct RunResult {
  int status;
  std::string output;  // stdout and stderr together
};

RunResult run_generator(const std::string& args) {
  // popen captures only stdout, and the generator reports failures on stderr, so the two are
  // joined. The shell splits args at spaces, so paths in it must contain none.
  const std::string command = std::string(ASSET_TABLE_GEN) + " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
  // pclose waits for the generator and returns an encoded wait status, which must be unpacked:
  // exit code 1 arrives as 256 on Linux. A process ended by a signal has no exit code and is
  // reported as -1.
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

void write(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the content is on file before the
  // generator starts.
  std::ofstream(path, std::ios::binary) << content;
}

// A file that cannot be opened gives an empty string, so later searches in it find nothing.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class AssetTableGen : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run in parallel out of each other's folders.
    dir_ = fs::temp_directory_path() /
           ("asset-table-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "web");
    write(dir_ / "web/index.html", "<!doctype html>");
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The output folder sits beside web, not inside it, so generated files are never picked up as
  // input.
  std::string args() const { return "--out " + (dir_ / "out").string() + " " + (dir_ / "web").string(); }
  fs::path dir_;
};

TEST_F(AssetTableGen, IndexesEveryFileSortedWithScriptDigests) {
  write(dir_ / "web/assets/index-BJCXiNQ0.js", "console.log(1)");
  write(dir_ / "web/.well-known/assetlinks.json", "[]");
  write(dir_ / "web/assets/app-Ab12Cd34.css", "body{}");

  const RunResult result = run_generator(args());
  ASSERT_EQ(result.status, 0) << result.output;
  const std::string table = slurp(dir_ / "out/asset_table.cpp");

  // Keys are absolute paths, hidden folders included, in byte order.
  const auto well_known = table.find("\"/.well-known/assetlinks.json\"");
  const auto css = table.find("\"/assets/app-Ab12Cd34.css\"");
  const auto script = table.find("\"/assets/index-BJCXiNQ0.js\"");
  const auto index = table.find("\"/index.html\"");
  ASSERT_NE(well_known, std::string::npos);
  // In byte order '.' (0x2E) comes before 'a', and "app" before "index", whatever order the files
  // were written in.
  EXPECT_LT(well_known, css);
  EXPECT_LT(css, script);
  EXPECT_LT(script, index);

  // One digest, for the one script: 'sha256-' + Base64(SHA-256(content)).
  ASSERT_EQ(sodium_init() >= 0, true);
  unsigned char digest[crypto_hash_sha256_BYTES];
  const std::string js = "console.log(1)";
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(js.data()), js.size());
  // A 32-byte digest takes 44 Base64 characters plus the terminating null, so 64 is enough.
  char b64[64];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  EXPECT_NE(table.find(std::string("'sha256-") + b64 + "'"), std::string::npos);
  EXPECT_NE(table.find("std::span(kScriptDigests, 1)"), std::string::npos);
  EXPECT_GT(fs::file_size(dir_ / "out/asset_blob.bin"), 0u);
}

TEST_F(AssetTableGen, UnreadableInputFailsNamingTheFile) {
  // A dangling link stands for an unreadable file even when the tests run as root.
  fs::create_directories(dir_ / "web/assets");
  // The link is listed as an entry but opening it fails, and the error names the link, not its
  // target.
  fs::create_symlink(dir_ / "nowhere.js", dir_ / "web/assets/broken-00000000.js");
  const RunResult result = run_generator(args());
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.output.find("broken-00000000.js"), std::string::npos) << result.output;
  // All inputs are read before any output is written, so a failed read leaves no table behind.
  EXPECT_FALSE(fs::exists(dir_ / "out/asset_table.cpp"));
}

TEST_F(AssetTableGen, MissingBuildOutputFailsNamingTheFolder) {
  const fs::path missing = dir_ / "no-such-build";
  const RunResult result = run_generator("--out " + (dir_ / "out").string() + " " + missing.string());
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.output.find(missing.string()), std::string::npos) << result.output;
}

TEST_F(AssetTableGen, BuildWithoutIndexPageIsRefused) {
  // SetUp wrote this page. The script added next keeps the folder from being empty, so the refusal
  // is about the index alone.
  fs::remove(dir_ / "web/index.html");
  write(dir_ / "web/assets/a-00000000.js", "1");
  const RunResult result = run_generator(args());
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.output.find("index.html"), std::string::npos) << result.output;
}

}  // namespace
