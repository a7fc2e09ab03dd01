// The Mirror's turns answered by a model endpoint: a fake OpenAI-compatible endpoint on loopback
// streams its chunks; the turn relays them as `d` pieces (or one plain reply), stores the joined
// reply, and hands the endpoint the block, the app map, the history and the right model. An
// endpoint that fails gives the member `{error}`, stores nothing and counts no reflection; the
// key never reaches the log or an answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace talmeris::test {
namespace {

// Drives chat turns through a service that runs in the test process and compares three views of a
// turn: the answer the member gets, what later mode calls say is stored, and the requests the
// endpoint kept. The fixture starts the endpoint and points the environment at it and at the key
// file. A test sets the answer bytes, and sometimes a step to run before they go out, then sends a
// turn and waits for its whole answer. The step runs on the endpoint's thread, so a test can act
// while the turn is still open.
constexpr const char* kKey = "sk-relay-7f3a9c1e5b";
constexpr const char* kUpstreamBody = "upstream-secret-body";

// An OpenAI-compatible endpoint over plain HTTP on loopback, one connection at a time on its own
// thread: it keeps each request (head and body), runs the scripted step (on its thread) and
// writes the scripted answer bytes, then closes the connection.
class FakeModel {
 public:
  FakeModel() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port is left at 0, so the kernel picks a free one and getsockname reads it back. A
    // failed socket() also ends here, since bind refuses a descriptor of -1.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("the fake model cannot listen");
    port_ = ntohs(addr.sin_port);
    // Started in the constructor body, once the members are built: the thread uses mu_, answer_
    // and seen_, which are declared after thread_ and would not exist yet in its own initialiser.
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeModel() {
    shutdown(fd_, SHUT_RDWR);  // wakes accept()
    thread_.join();
    close(fd_);
  }
  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/v1/chat/completions";
  }
  void answer(std::string raw) {
    std::lock_guard lock(mu_);
    answer_ = std::move(raw);
  }
  // What happens between a request and its answer (none: nothing).
  void meanwhile(std::function<void()> step) {
    std::lock_guard lock(mu_);
    meanwhile_ = std::move(step);
  }
  struct Seen {
    std::string head;
    json body;
  };
  std::vector<Seen> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  // Runs until accept fails. A request is complete once the blank line ending its head is found
  // and as many bytes as its content-length names have followed: with the head ending at 200 and a
  // length of 50, reading stops at 200 + 4 + 50 = 254 bytes.
  void serve() {
    for (;;) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string in;
      char buf[4096];
      size_t head_end = std::string::npos, need = 0;
      while (head_end == std::string::npos || in.size() < head_end + 4 + need) {
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        in.append(buf, static_cast<size_t>(n));
        if (head_end == std::string::npos &&
            (head_end = in.find("\r\n\r\n")) != std::string::npos) {
          // Header names are case-insensitive, so the search runs on a lowercased copy, while
          // seen_ keeps the head as sent. The name with its colon is 15 characters; stoul skips
          // the space after it.
          std::string head = in.substr(0, head_end);
          for (auto& ch : head)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
          size_t at = head.find("content-length:");
          need = at == std::string::npos ? 0 : std::stoul(head.substr(at + 15));
        }
      }
      std::string out;
      std::function<void()> step;
      {
        std::lock_guard lock(mu_);
        // A connection closed before its head was complete is not recorded. Parsing must not throw
        // here: an exception leaving this thread would end the whole test program, so a bad body
        // becomes a discarded value.
        if (head_end != std::string::npos)
          seen_.push_back(
              {in.substr(0, head_end), json::parse(in.substr(head_end + 4), nullptr, false)});
        out = answer_;
        step = meanwhile_;
      }
      // Runs after the request is recorded and with the lock released, so a long step does not
      // hold up answer or seen. Further connections wait in the listen queue meanwhile, which the
      // last test relies on.
      if (step) step();
      for (size_t at = 0; at < out.size();) {
        ssize_t n = write(c, out.data() + at, out.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      close(c);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::string answer_;
  std::function<void()> meanwhile_;
  std::vector<Seen> seen_;
};

std::string chunk(const std::string& content) {
  // dump() writes line breaks inside the text as escapes, so a piece that itself begins with a
  // blank line stays one event, ended by the real blank line added here.
  return "data: " +
         json({{"choices", {{{"index", 0}, {"delta", {{"content", content}}}}}}}).dump() + "\n\n";
}

// An event-stream answer whose body ends when the connection closes.
std::string streamed(const std::string& events) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n" + events;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The base class and its server are built before this constructor sets the variables, so the
// service has to read them when a turn comes, not when it starts. The test that changes the URL
// midway needs the same.
class OraculoRelay : public MemberTest {
 protected:
  FakeModel model;
  std::string key_file = server.data_dir() + "/../model.key";

  OraculoRelay() {
    write_file(key_file, std::string(kKey) + "\n");
    setenv("HCY_ORACULO_MODEL_URL", model.url().c_str(), 1);
    setenv("HCY_ORACULO_MODEL", "modelo-rapido", 1);
    setenv("HCY_ORACULO_MODEL_PRO", "modelo-hondo", 1);
    setenv("HCY_ORACULO_MODEL_KEY_FILE", key_file.c_str(), 1);
  }
  ~OraculoRelay() override {
    // The environment belongs to the whole process, so what stays set would reach later tests.
    // HCY_ORACULO_ESPERA is set by one test but cleared here, so it goes even when that test stops
    // early.
    for (const char* name : {"HCY_ORACULO_MODEL_URL", "HCY_ORACULO_MODEL", "HCY_ORACULO_MODEL_PRO",
                             "HCY_ORACULO_MODEL_KEY_FILE", "HCY_ORACULO_ESPERA"})
      unsetenv(name);
  }

  Response turn(json body) {
    body["token"] = token;
    body["lang"] = body.value("lang", "es");
    return http.request("POST", server.db_url() + "/functions/v1/oraculo-chat", key_headers(),
                        body.dump());
  }
  json mode(const std::string& which) { return turn({{"mode", which}}).json_body(); }
};

// The `d` pieces and the `done` of an event-stream answer.
std::pair<std::vector<std::string>, json> read_events(const std::string& body) {
  std::vector<std::string> pieces;
  json done;
  // Events end with a blank line and start with "data: ", 6 characters. For `data: {"p":1}` the
  // blank line is found at 13, so substr(6, 7) gives the JSON and the next search starts at 15.
  // Ticks like that one have neither key and are passed over; without a `done` event the result
  // stays null.
  for (size_t at = 0, end; (end = body.find("\n\n", at)) != std::string::npos; at = end + 2) {
    json ev = json::parse(body.substr(at + 6, end - at - 6));
    if (ev.contains("d")) pieces.push_back(ev["d"]);
    if (ev.contains("done")) done = ev["done"];
  }
  return {pieces, done};
}

TEST_F(OraculoRelay, TheEndpointsChunksAreRelayedAndTheJoinedReplyStored) {
  act("save_scan_vibracional",
      {{"p_indice_silicio", 62}, {"p_cycle_scanned_json", {"fisico"}}, {"p_hardware_fisico", 48}});
  std::vector<std::string> said = {"Hola, Ana.", " Tu luz está en 62.", "\n\n¿Quieres seguir?"};
  std::string events = "data: {\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\"}}]}\n\n";
  for (const auto& s : said) events += chunk(s);
  events += "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n";
  model.answer(streamed(events + "data: [DONE]\n\n"));

  json history = json::array();
  // m0 to m29, the even ones from the user. With the last 24 kept, the oldest sent on is number 30
  // - 24 = 6 and the newest m29; behind the system message they sit at positions 1 and 24.
  for (int i = 0; i < 30; ++i)
    history.push_back(
        {{"role", i % 2 ? "assistant" : "user"}, {"content", "m" + std::to_string(i)}});
  json map = json::array({{{"id", "bitacora"},
                           {"nombre", "Bitácora"},
                           {"desc", "tu diario"},
                           {"ejemplos", {"abre la bitácora"}}}});
  Response r = turn({{"message", "¿Somos seres eternos?"},
                     {"stream", true},
                     {"history", history},
                     {"mapa_app", map}});
  EXPECT_TRUE(has(r.header("content-type"), "text/event-stream"));
  auto [pieces, done] = read_events(r.body);
  EXPECT_EQ(pieces, said);
  std::string joined = said[0] + said[1] + said[2];
  EXPECT_EQ(done["ok"], true);
  EXPECT_EQ(done["reply"], joined);
  json stored = mode("history")["messages"];
  EXPECT_EQ(stored, json::parse(R"([{"role":"user","content":"¿Somos seres eternos?"},
                                    {"role":"assistant","content":)" +
                                json(joined).dump() + "}]"));

  model.answer(streamed(chunk("Hondo.") + "data: [DONE]\n\n"));
  Response deep = turn({{"message", "Más hondo"},
                        {"model", "pro"},
                        {"stream", true},
                        {"conversation_id", done["conversation_id"]},
                        {"ilustrar", true},
                        {"lang", "en"}});
  EXPECT_EQ(deep.body.rfind("data: {\"p\":1}\n\n", 0), 0u);  // a tick before any text
  json deep_done = read_events(deep.body).second;
  EXPECT_EQ(deep_done["reply"], "Hondo.");
  EXPECT_EQ(deep_done["conversation_id"], done["conversation_id"]);
  EXPECT_EQ(deep_done["ilustrar_eco"], true);
  // A quick turn counts 1, as the other tests show, so this pro turn with an illustration asked
  // for adds the other 8.
  EXPECT_EQ(mode("usage")["reflejos_dia"], 9);

  std::vector<FakeModel::Seen> seen = model.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(has(seen[0].head, std::string("Authorization: Bearer ") + kKey)) << seen[0].head;
  const json& quick = seen[0].body;
  EXPECT_EQ(quick["model"], "modelo-rapido");
  EXPECT_EQ(quick["stream"], true);
  const json& messages = quick["messages"];
  ASSERT_EQ(messages.size(), 26u);  // the prompt, the last 24 of the history, the question
  std::string system = messages[0]["content"];
  EXPECT_EQ(messages[0]["role"], "system");
  for (const char* part : {"Espejo", "¿Quieres que profundicemos", "Índice de luz: 62/100",
                           "Cuerpo 48", "- Bitácora: tu diario (p. ej. «abre la bitácora»)"})
    EXPECT_TRUE(has(system, part)) << part << " in\n" << system;
  EXPECT_FALSE(has(system, "⟦GEN:"));
  EXPECT_EQ(messages[1], json({{"role", "user"}, {"content", "m6"}}));
  EXPECT_EQ(messages[24], json({{"role", "assistant"}, {"content", "m29"}}));
  EXPECT_EQ(messages[25], json({{"role", "user"}, {"content", "¿Somos seres eternos?"}}));

  const json& pro = seen[1].body;
  EXPECT_EQ(pro["model"], "modelo-hondo");
  std::string pro_system = pro["messages"][0]["content"];
  for (const char* part : {"Mirror", "⟦GEN:<scene>⟧", "Light index: 62/100"})
    EXPECT_TRUE(has(pro_system, part)) << part << " in\n" << pro_system;
}

TEST_F(OraculoRelay, AFailingEndpointAnswersAnErrorStoresNothingAndTheKeyStaysUnsaid) {
  // The size line is in hex and the closing zero-size chunk is left out, so the connection ends
  // inside the body. That is a broken transfer, unlike the case listed after it, whose body ends
  // properly but lacks [DONE].
  const std::string truncated =
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n" +
      [] {
        std::string c = chunk("Media respuesta");
        char size[16];
        snprintf(size, sizeof size, "%zx\r\n", c.size());
        return std::string(size) + c + "\r\n";
      }();
  // The failures lie at different depths: status, transfer, end mark, content type, an event's
  // JSON, and length. Several send good text first, so a part must not be taken for a whole reply.
  // The last one does send [DONE]; its 300,000 letters are what makes it fail.
  struct Case {
    const char* name;
    std::string answer;
  } cases[] = {
      {"500", std::string("HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain\r\n"
                          "Connection: close\r\n\r\n") +
                  kUpstreamBody},
      {"closed mid-stream", truncated},
      {"ended before [DONE]", streamed(chunk("Media respuesta"))},
      {"not a stream",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: "
       "close\r\n\r\n{\"choices\":[]}"},
      {"an event that is not a chunk", streamed(chunk("Media") + "data: {roto\n\n")},
      {"a reply without end", streamed(chunk(std::string(300'000, 'a')) + "data: [DONE]\n\n")},
  };
  testing::internal::CaptureStderr();
  std::vector<std::string> answers;
  model.answer(streamed(chunk("Bien.") + "data: [DONE]\n\n"));
  Response fine = turn({{"message", "Primero"}});
  answers.push_back(fine.body);
  std::string kept = fine.json_body()["conversation_id"];
  for (const auto& c : cases) {
    model.answer(c.answer);
    for (bool stream : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (stream ? ", streamed" : ", plain"));
      Response r = turn({{"message", "Hola"}, {"stream", stream}});
      answers.push_back(r.body);
      if (stream) {
        EXPECT_EQ(read_events(r.body).second, json({{"ok", false}, {"error", "upstream"}}));
      } else {
        EXPECT_EQ(r.status, 502);
        EXPECT_EQ(r.json_body(), json({{"ok", false}, {"error", "upstream"}}));
      }
    }
  }
  // No endpoint listening, and one the settings refuse (plain http beyond loopback).
  for (const char* url : {"http://127.0.0.1:9/v1/chat/completions", "http://10.0.0.1/v1"}) {
    setenv("HCY_ORACULO_MODEL_URL", url, 1);
    Response r = turn({{"message", "Hola"}});
    answers.push_back(r.body);
    EXPECT_EQ(r.json_body(), json({{"ok", false}, {"error", "upstream"}})) << url;
  }
  std::string log = testing::internal::GetCapturedStderr();

  // The refused URL is still set here, and these modes answer all the same, since they do not need
  // the endpoint. The failed turns named no conversation, and none was opened for them.
  EXPECT_EQ(mode("list")["conversations"],
            json::parse(R"([{"id":")" + kept + R"(","title":"Primero"}])"));
  EXPECT_EQ(mode("history")["messages"].size(), 2u);
  EXPECT_EQ(mode("usage")["reflejos_dia"], 1);
  // Six cases make 1 + 12 = 13, which also shows that a failed call is not tried again.
  EXPECT_EQ(model.seen().size(),
            1 + 2 * std::size(cases));  // the fine turn, then each case plain and streamed
  EXPECT_TRUE(has(log, "HTTP 500")) << log;
  EXPECT_TRUE(has(log, "must be https")) << log;
  for (const std::string& text : answers) {
    EXPECT_FALSE(has(text, kKey));
    EXPECT_FALSE(has(text, kUpstreamBody));
  }
  EXPECT_FALSE(has(log, kKey));
  EXPECT_FALSE(has(log, kUpstreamBody));
}

TEST_F(OraculoRelay, AThreadDeletedWhileItsReplyIsRelayedStaysDeletedAndCountsNothing) {
  const std::string url = server.db_url() + "/functions/v1/oraculo-chat";
  for (bool stream : {false, true}) {
    SCOPED_TRACE(stream ? "streamed" : "plain");
    model.meanwhile(nullptr);
    model.answer(streamed(chunk("Primero.") + "data: [DONE]\n\n"));
    std::string id = turn({{"message", "Primero"}}).json_body()["conversation_id"];
    // The member deletes the thread from another window while the endpoint is answering.
    model.meanwhile([&, id] {
      // `http` is still busy with the open turn, hence a client of its own. The service has to
      // answer this request while that turn waits, or both would stall. The id is captured by copy
      // because the model keeps the step after this round's variable is gone.
      Client other;
      json clear = {{"token", token}, {"mode", "clear"}, {"conversation_id", id}};
      EXPECT_EQ(other.request("POST", url, key_headers(), clear.dump()).json_body()["ok"], true);
    });
    Response r = turn({{"message", "Segundo"}, {"conversation_id", id}, {"stream", stream}});
    json answer = stream ? read_events(r.body).second : r.json_body();
    // The thread exists when the turn begins and is gone when its reply arrives, so a check at the
    // start alone would not do.
    EXPECT_EQ(answer, json({{"ok", false}, {"error", "not_found"}}));
  }
  model.meanwhile(nullptr);
  EXPECT_EQ(mode("list")["conversations"], json::array());
  EXPECT_EQ(mode("usage")["reflejos_dia"], 2);  // the two first turns, whose threads went
}

TEST_F(OraculoRelay, ATurnThePageHasGivenUpOnIsNotStoredForItsRetryToRepeat) {
  setenv("HCY_ORACULO_ESPERA", "1", 1);
  model.answer(streamed(chunk("Tarde.") + "data: [DONE]\n\n"));
  for (bool stream : {false, true}) {
    SCOPED_TRACE(stream ? "streamed" : "plain");
    // The endpoint says nothing until the page has had its answer.
    std::promise<void> answered;
    // std::function needs a callable it can copy, and a plain future can only be moved. The shared
    // one also stays valid inside the model after `answered` has gone.
    std::shared_future<void> heard = answered.get_future().share();
    model.meanwhile([heard] { heard.wait_for(std::chrono::seconds(10)); });
    Response r = turn({{"message", "¿Sigues ahí?"}, {"stream", stream}});
    answered.set_value();
    json answer = stream ? read_events(r.body).second : r.json_body();
    EXPECT_EQ(answer, json({{"ok", false}, {"error", "timeout"}}));
    if (!stream) {
      EXPECT_EQ(r.status, 504);
    }
  }
  // The retry: the endpoint served the turns one after another, so the late ones have ended.
  model.meanwhile(nullptr);
  Response retry = turn({{"message", "¿Sigues ahí?"}});
  EXPECT_EQ(retry.json_body()["reply"], "Tarde.");
  // The question was sent three times, yet one copy and its reply are stored; had the late turns
  // been saved too, there would be 6 messages.
  EXPECT_EQ(mode("history")["messages"].size(), 2u);
  EXPECT_EQ(mode("usage")["reflejos_dia"], 1);
}

}  // namespace
}  // namespace talmeris::test
