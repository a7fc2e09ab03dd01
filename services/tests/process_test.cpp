// The real program as a process: it refuses to start without its settings, stops cleanly on
// SIGTERM and SIGINT, and a restart keeps everything that was committed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "support.h"

// Starts the services binary as a child with an environment made here and drives it from outside,
// through signals, its HTTPS ports and the files it leaves. After spawning it, a test that needs
// it running waits for the ready file, which names the ports it got, signs a member up with the
// code found in the mail outbox, and later ends it by a signal. Data, log and ready file sit in
// one temporary directory per test, so a second child given the same environment takes up where
// the first stopped.
extern char** environ;

namespace talmeris::test {
namespace {

// Owns one child. pid_ goes back to -1 once wait has collected it, so the destructor does not kill
// a number the system may have given to another process. A child still running is killed and
// collected there, before the fixture removes the directory.
class Process {
 public:
  Process(std::map<std::string, std::string> env, const std::string& log_path) {
    // The child gets just these entries, plus the sanitizer options when set, so settings in the
    // tester's own shell cannot fill a gap.
    std::vector<std::string> entries;
    for (auto& [k, v] : env) entries.push_back(k + "=" + v);
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
      entries.push_back(std::string("ASAN_OPTIONS=") + asan);
    // Pointers are taken in a second pass because the strings may move while entries grows. The
    // array must end with a null pointer, as posix_spawn requires.
    std::vector<char*> envp;
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(SERVICES_BINARY), nullptr};
    if (posix_spawn(&pid_, SERVICES_BINARY, &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Process() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Exit status, or -1 when it did not end within the timeout.
  int wait(double timeout_s) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<int>(timeout_s * 1000));
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        // A child ended by a signal answers 128 plus the signal's number, as shells do: 128 + 9 =
        // 137 for SIGKILL.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  void signal(int sig) { kill(pid_, sig); }

 private:
  pid_t pid_ = -1;
};

class Program : public ::testing::Test {
 protected:
  // Declared before env, whose initialisers use it; members are built in declaration order.
  std::string dir = make_temp_dir("program");
  std::map<std::string, std::string> env = {
      {"HCY_SIGNIN_PORT", "0"},
      {"HCY_DB_PORT", "0"},
      {"HCY_WEB_PORT", "0"},
      {"HCY_TLS_CERT", TEST_TLS_CERT},
      {"HCY_TLS_KEY", TEST_TLS_KEY},
      {"HCY_DATA_DIR", dir + "/data"},
      {"HCY_SESSION_SEED_FILE", make_seed_file(dir)},
      {"HCY_PUBLIC_WEB_ORIGIN", TestServer::kWebOrigin},
      {"HCY_PUBLIC_SUPABASE_ANON_KEY", TestServer::kAnonKey},
      {"HCY_APP_SCHEME", TestServer::kScheme},
      {"HCY_WEB_ROOT", dir + "/web"},
      {"HCY_READY_FILE", dir + "/ready.json"},
  };
  ~Program() override { remove_tree(dir); }

  // Signs dura@example.com up on a spawned program; answers the new session ("" on failure).
  std::string sign_up(Client& http, int signin, std::string& client_token);

  json wait_ready(double timeout_s = 60) {
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(static_cast<int>(timeout_s));
    while (std::chrono::steady_clock::now() < deadline) {
      // A file still being written does not parse to an object, so the loop tries again.
      json j = json::parse(read_file(dir + "/ready.json"), nullptr, false);
      if (j.is_object()) {
        // Removed once read, or the wait after a restart would take up the ports of the program
        // that has ended.
        std::filesystem::remove(dir + "/ready.json");
        return j;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return nullptr;
  }
};

// The sign-in frontend API of a spawned program on its own ports.
Response signin_call(Client& http, int port, const std::string& method, const std::string& path,
                     const json& body, std::string* client_token = nullptr) {
  // client_token stands for one device: it is sent when not empty and replaced by the one in the
  // answer, so calls that share it go on as the same device. A null pointer acts as a new device.
  std::map<std::string, std::string> headers = {{"Origin", TestServer::kWebOrigin}};
  if (client_token && !client_token->empty()) headers["Authorization"] = *client_token;
  Response r = http.request(method, "https://localhost:" + std::to_string(port) + path, headers,
                            body.dump());
  if (client_token && !r.header("authorization").empty()) *client_token = r.header("authorization");
  return r;
}

std::string Program::sign_up(Client& http, int signin, std::string& client_token) {
  Response up = signin_call(
      http, signin, "POST", "/v1/client/sign_ups",
      {{"email_address", "dura@example.com"}, {"password", "luz-del-amanecer-7"}}, &client_token);
  if (up.status != 200) return "";
  std::string id = up.json_body()["response"]["id"];
  signin_call(http, signin, "POST", "/v1/client/sign_ups/" + id + "/prepare_verification",
              json::object(), &client_token);
  std::string code;
  // If several mails were there, the last one listed would win; the directory is fresh and a test
  // signs up once. The mark "Code: " is 6 characters long, and so is the code after it.
  for (auto& f : std::filesystem::directory_iterator(dir + "/data/outbox")) {
    std::string text = read_file(f.path().string());
    code = text.substr(text.find("Code: ") + 6, 6);
  }
  Response done =
      signin_call(http, signin, "POST", "/v1/client/sign_ups/" + id + "/attempt_verification",
                  {{"code", code}}, &client_token);
  if (done.status != 200) return "";
  return done.json_body()["response"]["created_session_id"];
}

TEST_F(Program, RefusesToStartWithoutItsSettings) {
  auto partial = env;
  partial.erase("HCY_DATA_DIR");
  partial.erase("HCY_PUBLIC_SUPABASE_ANON_KEY");
  Process p(partial, dir + "/log.txt");
  EXPECT_EQ(p.wait(60), 2);
  // Two settings are missing and both must be named, so the program may not stop at the first one.
  std::string log = read_file(dir + "/log.txt");
  EXPECT_NE(log.find("HCY_DATA_DIR"), std::string::npos) << log;
  EXPECT_NE(log.find("HCY_PUBLIC_SUPABASE_ANON_KEY"), std::string::npos) << log;
}

TEST_F(Program, StopsCleanlyAndARestartKeepsCommittedData) {
  Client http;
  std::string client_token;
  {
    Process p(env, dir + "/log.txt");
    json ports = wait_ready();
    ASSERT_TRUE(ports.is_object()) << read_file(dir + "/log.txt");
    int signin = ports["signin_port"];
    ASSERT_FALSE(sign_up(http, signin, client_token).empty());
    p.signal(SIGTERM);
    // 0 means the program handled the signal itself; had the signal killed it, this would be 128 +
    // 15 = 143.
    EXPECT_EQ(p.wait(60), 0);
  }
  EXPECT_NE(read_file(dir + "/log.txt").find("stopping"), std::string::npos);

  Process again(env, dir + "/log.txt");
  json ports = wait_ready();
  ASSERT_TRUE(ports.is_object()) << read_file(dir + "/log.txt");
  int signin = ports["signin_port"];
  // The same device is still signed in, and the password works on a new one.
  Response client = signin_call(http, signin, "GET", "/v1/client", json::object(), &client_token);
  ASSERT_EQ(client.status, 200);
  EXPECT_EQ(client.json_body()["response"]["sessions"].size(), 1u);
  Response in =
      signin_call(http, signin, "POST", "/v1/client/sign_ins",
                  {{"identifier", "dura@example.com"}, {"password", "luz-del-amanecer-7"}});
  EXPECT_EQ(in.status, 200) << in.body;
  again.signal(SIGINT);
  EXPECT_EQ(again.wait(60), 0);
}

// Every write answered ok is committed: killing the program in the middle of a stream of writes
// loses none of them.
TEST_F(Program, KillNineLosesNoAnsweredWrite) {
  Client http;
  Process p(env, dir + "/log.txt");
  json ports = wait_ready();
  ASSERT_TRUE(ports.is_object()) << read_file(dir + "/log.txt");
  int signin = ports["signin_port"], db = ports["db_port"];
  std::string client_token;
  std::string session = sign_up(http, signin, client_token);
  ASSERT_FALSE(session.empty());
  std::string token =
      signin_call(http, signin, "POST", "/v1/client/sessions/" + session + "/tokens",
                  json::object(), &client_token)
          .json_body()["response"]["jwt"];

  std::atomic<int> answered{0};
  // Kills from a second thread, so the signal can fall while a write is under way. `answered` goes
  // up after the layer has been put in ok, so 25 replies have been dealt with by then.
  std::thread killer([&] {
    while (answered < 25) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    p.signal(SIGKILL);
  });
  std::vector<std::string> ok;
  for (int i = 0; i < 100000; ++i) {
    std::string layer = "capa-" + std::to_string(i);
    try {
      Response r = http.request(
          "POST", "https://localhost:" + std::to_string(db) + "/functions/v1/user-action",
          key_headers(),
          json{{"token", token},
               {"action", "record_nav_event"},
               {"params", {{"p_layer", layer}, {"p_platform", "web-escritorio"}}}}
              .dump());
      if (r.status == 200 && r.json_body().value("ok", false)) ok.push_back(layer);
    } catch (const std::runtime_error&) {
      // The write cut off here got no answer, so it is not in ok and may or may not be stored.
      break;  // the program is gone
    }
    ++answered;
  }
  // Joined before wait, since both use pid_ and wait changes it.
  killer.join();
  EXPECT_EQ(p.wait(60), 128 + SIGKILL);
  ASSERT_GE(ok.size(), 25u);

  Db store(dir + "/data/talmeris.sqlite3");
  std::set<std::string> kept;
  for (const json& row : store.rows("SELECT layer FROM nav_events")) kept.insert(row["layer"]);
  // Checked one way: a stored layer that got no answer breaks no promise.
  for (const std::string& layer : ok) EXPECT_TRUE(kept.count(layer)) << layer << " was lost";
}

}  // namespace
}  // namespace talmeris::test
