// The updater end to end on the loopback: manifest, download with progress, signature,
// swap; and every rejection leaves the installed program as it was.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <numeric>

#include "test_support.h"
#include "update/operations.h"
#include "update/updater.h"

namespace talmeris::update {
namespace {

using namespace testing;

constexpr const char* kManifestPath = "/escritorio/manifest.json";
constexpr const char* kArchivePath = "/escritorio/Talmeris-1.1.50.tar.gz";

// Installs 1.1.49 under opt, builds 1.1.50 under src, and serves the latter as a signed release.
// The server is a member, so it is already running when SetUp calls publish, which needs its port
// for the archive's URL.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keys_ = make_keys(dir_.path(), "release");
    fs::create_directories(dir_ / "opt");
    installed_ = make_program(dir_ / "opt", "1.1.49");
    fs::create_directories(dir_ / "src");
    make_program(dir_ / "src", "1.1.50");
    archive_ = dir_ / "release.tar.gz";
    make_archive(dir_ / "src", archive_);
    archive_bytes_ = read_file(archive_);
    // The third argument false asks for a prehashed signature, the only kind start_download
    // accepts. The manifest carries the signature file's text in Base64.
    signature_ = base64(sign(keys_, archive_, false, "timestamp:1765000000\tfile:Talmeris-1.1.50.tar.gz"));
    publish("1.1.50", signature_);
    server_.set(kArchivePath, Answer(archive_bytes_));
  }

  // Both strings go into the JSON without escaping, so pass a plain version and Base64 text. Tests
  // call this again after SetUp to serve another version or signature from the same path.
  void publish(const std::string& version, const std::string& signature) {
    std::string manifest = R"({"version":")" + version +
                           R"(","notes":"Notas","pub_date":"2025-12-01T10:00:00Z","platforms":{"linux-x86_64":{"signature":")" +
                           signature + R"(","url":")" + server_.url(kArchivePath) + R"("}}})";
    server_.set(kManifestPath, Answer(manifest));
  }

  // Matches what SetUp built: the platform equals the manifest's key and the trusted host equals
  // the host in the server's URLs. A test that needs one deviation changes its own copy.
  Settings settings() {
    Settings s;
    s.current_version = "1.1.49";
    s.endpoints = {server_.url(kManifestPath)};
    s.public_key = keys_.pub_base64;
    s.platform = "linux-x86_64";
    s.layout = {"Talmeris", "talmeris"};
    s.installed = installed_;
    s.trusted_certificate_pem = read_file(TEST_TLS_CERT);
    s.trusted_hosts = {"localhost"};
    return s;
  }

  struct Checked {
    bool done = false;
    std::optional<std::pair<std::uint32_t, Offer>> found;
    std::string error;
  };
  // The callback writes to a local by reference, so the main context has to run until it fired
  // before this returns. On the time limit, the expectation fails.
  Checked check(Updater& updater) {
    Checked c;
    updater.check([&](auto found, std::string error) {
      c = {true, std::move(found), std::move(error)};
    });
    EXPECT_TRUE(spin_until([&] { return c.done; }));
    return c;
  }

  struct Ran {
    bool done = false;
    std::string error;
    std::vector<DownloadEvent> events;
  };
  // An empty error means success. Events are collected in the order they arrive, so tests can look
  // at the first and last one.
  Ran download_and_install(Updater& updater, std::uint32_t id) {
    Ran r;
    updater.download_and_install(id, [&](const DownloadEvent& e) { r.events.push_back(e); }, [&](std::string error) {
      r.done = true;
      r.error = std::move(error);
    });
    EXPECT_TRUE(spin_until([&] { return r.done; }));
    return r;
  }

  std::string installed_version() { return read_file(installed_ / "share" / "version.txt"); }
  // Lists whatever lies next to the installed folder, so a staging folder that was not removed
  // shows up as an extra name.
  std::vector<std::string> beside_program() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / "opt")) names.push_back(e.path().filename().string());
    return names;
  }

  TempDir dir_;
  HttpsServer server_;
  KeyPair keys_;
  fs::path installed_, archive_;
  std::string archive_bytes_, signature_;
};

// The archive and its signature are still the valid ones from SetUp; only the equal version,
// 1.1.49 against 1.1.49, withholds the offer. That is a normal answer, hence no error either.
TEST_F(UpdaterTest, SameVersionOffersNothing) {
  publish("1.1.49", signature_);
  Updater updater(settings());
  auto c = check(updater);
  EXPECT_TRUE(c.error.empty()) << c.error;
  EXPECT_FALSE(c.found);
}

TEST_F(UpdaterTest, NewerVersionIsDownloadedVerifiedAndSwappedIn) {
  Updater updater(settings());
  auto c = check(updater);
  ASSERT_TRUE(c.found) << c.error;
  EXPECT_EQ(c.found->second.version, "1.1.50");
  EXPECT_EQ(c.found->second.notes, "Notas");
  EXPECT_EQ(c.found->second.date, "2025-12-01T10:00:00Z");

  auto r = download_and_install(updater, c.found->first);
  ASSERT_EQ(r.error, "");
  // The minimum for a body that is not empty: Started, one Progress, Finished.
  ASSERT_GE(r.events.size(), 3u);
  EXPECT_EQ(r.events.front().kind, DownloadEvent::Kind::Started);
  EXPECT_EQ(r.events.front().content_length, archive_bytes_.size());
  EXPECT_EQ(r.events.back().kind, DownloadEvent::Kind::Finished);
  std::uint64_t received = 0;
  // Progress carries the size of its own chunk, not a running total, so the sum must equal the
  // archive's size.
  for (const auto& e : r.events)
    if (e.kind == DownloadEvent::Kind::Progress) received += e.chunk_length;
  EXPECT_EQ(received, archive_bytes_.size());

  EXPECT_EQ(installed_version(), "1.1.50");
  EXPECT_EQ(beside_program(), std::vector<std::string>{"Talmeris"});  // no staging left behind

  // The offer stays known after installing, so its id gets this specific refusal rather than "no
  // longer known".
  auto again = download_and_install(updater, c.found->first);
  EXPECT_NE(again.error.find("already installed"), std::string::npos) << again.error;
}

TEST_F(UpdaterTest, DownloadWithoutLengthStillFinishes) {
  server_.set(kArchivePath, Answer(archive_bytes_).without_length());
  Updater updater(settings());
  auto c = check(updater);
  ASSERT_TRUE(c.found) << c.error;
  auto r = download_and_install(updater, c.found->first);
  ASSERT_EQ(r.error, "");
  // Without a Content-Length the page cannot show a percentage; the missing value must reach it as
  // missing, not as zero.
  EXPECT_FALSE(r.events.front().content_length);
  EXPECT_EQ(installed_version(), "1.1.50");
}

TEST_F(UpdaterTest, RejectedDownloadsLeaveTheInstalledProgram) {
  std::string flipped = archive_bytes_;
  // Changes one bit and keeps the length, so the byte count still agrees and only the signature
  // check can notice.
  flipped[flipped.size() / 3] ^= 0x20;
  KeyPair other = make_keys(dir_.path(), "other");
  // A valid signature of the right archive, but made with a key the settings do not name.
  std::string foreign = base64(sign(other, archive_));

  struct Case {
    const char* name;
    Answer archive;
    std::string signature;
    const char* says;
  };
  // Each case names the check that must catch it. Half a body with a declared length fails the
  // byte count; the same half without a length looks like a normal end and is left to the
  // signature.
  const Case cases[] = {
      {"flipped byte", Answer(flipped), signature_, "does not match"},
      {"truncated", Answer(archive_bytes_).cut(archive_bytes_.size() / 2), signature_, "cut short"},
      {"cut without length", Answer(archive_bytes_).without_length().cut(archive_bytes_.size() / 2), signature_, "does not match"},
      {"another key", Answer(archive_bytes_), foreign, "another key"},
      {"missing archive", Answer("gone", 404), signature_, "404"},
  };
  for (const auto& c : cases) {
    server_.set(kArchivePath, c.archive);
    publish("1.1.50", c.signature);
    // A fresh Updater keeps pending offers of one case from reaching the next.
    Updater updater(settings());
    auto checked = check(updater);
    ASSERT_TRUE(checked.found) << c.name << ": " << checked.error;
    auto r = download_and_install(updater, checked.found->first);
    EXPECT_NE(r.error.find(c.says), std::string::npos) << c.name << ": " << r.error;
    EXPECT_EQ(installed_version(), "1.1.49") << c.name;
    EXPECT_EQ(beside_program(), std::vector<std::string>{"Talmeris"}) << c.name;
  }
}

TEST_F(UpdaterTest, FullDiskWhileDownloadingLeavesTheInstalledProgram) {
  // Three MiB against the one MiB limit set below, so writing fails partway. The signature does
  // not fit this body, but the transfer ends before it is checked.
  server_.set(kArchivePath, Answer(std::string(3 << 20, 'x')));
  Updater updater(settings());
  auto c = check(updater);
  ASSERT_TRUE(c.found) << c.error;
  // A file size limit makes writes fail the way a full disk does.
  struct rlimit saved {};
  getrlimit(RLIMIT_FSIZE, &saved);
  // By default this signal would kill the test process; when it is ignored, write() returns an
  // error instead.
  auto previous = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = download_and_install(updater, c.found->first);
  // The limit holds for the whole process, so it is lifted before the checks.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_NE(r.error.find("could not be saved"), std::string::npos) << r.error;
  EXPECT_EQ(installed_version(), "1.1.49");
  EXPECT_EQ(beside_program(), std::vector<std::string>{"Talmeris"});
}

TEST_F(UpdaterTest, DownloadAndInstallAreSeparateSteps) {
  Updater updater(settings());
  auto c = check(updater);
  ASSERT_TRUE(c.found) << c.error;
  std::uint32_t id = c.found->first;

  // A marker for "no answer yet", needed because the empty string already means success.
  std::string error = "pending";
  updater.install(id, [&](std::string e) { error = std::move(e); });
  ASSERT_TRUE(spin_until([&] { return error != "pending"; }));
  EXPECT_NE(error.find("not been downloaded"), std::string::npos) << error;

  error = "pending";
  updater.download(id, [](const DownloadEvent&) {}, [&](std::string e) { error = std::move(e); });
  ASSERT_TRUE(spin_until([&] { return error != "pending"; }));
  ASSERT_EQ(error, "");
  EXPECT_EQ(installed_version(), "1.1.49");  // verified, not yet installed

  error = "pending";
  updater.install(id, [&](std::string e) { error = std::move(e); });
  ASSERT_TRUE(spin_until([&] { return error != "pending"; }));
  ASSERT_EQ(error, "");
  EXPECT_EQ(installed_version(), "1.1.50");
}

// The offer is still made; only the download is refused. The request count of zero shows that the
// folder is checked before any transfer starts.
TEST_F(UpdaterTest, ProgramOutsideAnInstalledFolderDoesNotDownload) {
  auto s = settings();
  s.installed = dir_ / "build" / "host";
  fs::create_directories(s.installed);
  Updater updater(s);
  auto c = check(updater);
  ASSERT_TRUE(c.found) << c.error;
  auto r = download_and_install(updater, c.found->first);
  EXPECT_NE(r.error.find("cannot update itself"), std::string::npos) << r.error;
  EXPECT_EQ(server_.requests(kArchivePath), 0);
}

TEST_F(UpdaterTest, OnlyTheProfileCertificateIsTrusted) {
  auto s = settings();
  // With no certificate to compare, accept_trusted refuses the server's own one and the failure is
  // reported as a connection problem.
  s.trusted_certificate_pem.clear();
  Updater updater(s);
  auto c = check(updater);
  EXPECT_FALSE(c.found);
  EXPECT_NE(c.error.find("network"), std::string::npos) << c.error;

  s = settings();
  s.trusted_hosts = {"updates.example"};  // right certificate, not for this host
  Updater other(s);
  c = check(other);
  EXPECT_FALSE(c.found);
  EXPECT_FALSE(c.error.empty());
}

// Drives the same route through the JSON calls. The rid from the check names the offer in later
// calls and comes back in the events.
TEST_F(UpdaterTest, PageOperationsSpeakJsonAndSendProgressEvents) {
  std::vector<nlohmann::json> events;
  Operations ops(settings(), [&](std::string_view name, const nlohmann::json& payload) {
    EXPECT_EQ(name, kDownloadEvent);
    events.push_back(payload);
  });
  std::optional<bridge::Reply> answer;
  ops.call("check", nlohmann::json::object(), [&](bridge::Reply r) { answer = std::move(r); });
  ASSERT_TRUE(spin_until([&] { return answer.has_value(); }));
  ASSERT_TRUE(answer->ok()) << answer->error().message;
  EXPECT_EQ(answer->value()["version"], "1.1.50");
  EXPECT_EQ(answer->value()["currentVersion"], "1.1.49");
  EXPECT_EQ(answer->value()["notes"], "Notas");
  auto rid = answer->value()["rid"];

  answer.reset();
  ops.call("install", {{"rid", "x"}}, [&](bridge::Reply r) { answer = std::move(r); });
  // No spinning here: a rid of the wrong type must be refused before call() returns.
  ASSERT_TRUE(answer && !answer->ok());

  answer.reset();
  ops.call("download_and_install", {{"rid", rid}}, [&](bridge::Reply r) { answer = std::move(r); });
  ASSERT_TRUE(spin_until([&] { return answer.has_value(); }));
  ASSERT_TRUE(answer->ok()) << answer->error().message;
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front()["event"], "Started");
  EXPECT_EQ(events.front()["data"]["contentLength"], archive_bytes_.size());
  EXPECT_EQ(events.front()["rid"], rid);
  EXPECT_EQ(events[1]["event"], "Progress");
  EXPECT_TRUE(events[1]["data"]["chunkLength"].is_number_unsigned());
  EXPECT_EQ(events.back()["event"], "Finished");
  EXPECT_EQ(installed_version(), "1.1.50");
}

}  // namespace
}  // namespace talmeris::update
