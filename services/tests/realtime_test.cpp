// The realtime doorbell: Phoenix framing, join/broadcast/leave between sockets, heartbeats,
// bad keys and broken frames.
#include "realtime/realtime.h"

#include "support.h"

namespace talmeris::test {
namespace {

// Replaces the first five characters, so the base address must start with "https"; with plain
// "http" the colon would be lost too.
std::string socket_url(const TestServer& server, const std::string& key = TestServer::kAnonKey) {
  std::string base = server.db_url();
  base.replace(0, 5, "wss");
  return base + "/realtime/v1/websocket?apikey=" + key + "&vsn=1.0.0";
}

// Unless told otherwise, the sender asks not to hear its own broadcasts, and acknowledgements are
// off. The reply carries the same ref, which is how reply_to finds it.
json join_frame(const std::string& topic, const std::string& ref, bool self = false) {
  return {{"topic", topic},
          {"event", "phx_join"},
          {"payload",
           {{"config",
             {{"broadcast", {{"self", self}, {"ack", false}}},
              {"presence", {{"key", ""}}},
              {"postgres_changes", json::array()}}},
            {"access_token", TestServer::kAnonKey}}},
          {"ref", ref}};
}

// Two layers are nested here: the outer event is "broadcast", the inner one is "ping", and the
// data ends up under payload.payload.
json ping_frame(const std::string& topic, const json& data, const std::string& ref) {
  return {{"topic", topic},
          {"event", "broadcast"},
          {"payload", {{"type", "broadcast"}, {"event", "ping"}, {"payload", data}}},
          {"ref", ref}};
}

// After the witness saw a broadcast, a heartbeat answered with nothing before it proves the
// socket did not receive that broadcast.
bool received_nothing(WsClient& ws, const std::string& ref) {
  ws.send(
      {{"topic", "phoenix"}, {"event", "heartbeat"}, {"payload", json::object()}, {"ref", ref}});
  // Takes the very next frame and doesn't skip ahead. A waiting broadcast would come out first and
  // make this false, so earlier expected frames must be read before calling this.
  auto f = ws.next();
  return f && (*f)["event"] == "phx_reply" && (*f)["ref"] == ref;
}

// GoogleTest builds a new fixture for each test, so no topic membership carries over. The client
// is declared after the server and is therefore destroyed before it.
class Realtime : public ::testing::Test {
 protected:
  TestServer server;
  Client http;
};

TEST_F(Realtime, JoinBroadcastAndLeaveBetweenSockets) {
  WsClient a(http, socket_url(server)), b(http, socket_url(server)),
      witness(http, socket_url(server));
  ASSERT_TRUE(a.open() && b.open() && witness.open());
  const std::string topic = "realtime:eco-42";
  // All three sockets can use ref "1", because each one looks for the reply among its own frames.
  a.send(join_frame(topic, "1"));
  b.send(join_frame(topic, "1"));
  witness.send(join_frame(topic, "1"));
  // Every join is confirmed before anything is sent; otherwise the broadcast could reach the
  // server before a member had joined and be missed.
  for (WsClient* ws : {&a, &b, &witness}) {
    auto reply = ws->reply_to("1");
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["topic"], topic);
    EXPECT_EQ((*reply)["payload"]["status"], "ok");
  }

  a.send(ping_frame(topic, {{"nota", 42}}, "2"));
  auto got = b.next();
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["event"], "broadcast");
  EXPECT_EQ((*got)["topic"], topic);
  EXPECT_EQ((*got)["payload"]["event"], "ping");
  EXPECT_EQ((*got)["payload"]["payload"], json({{"nota", 42}}));
  // Shows that the broadcast has gone out before the sender's silence is tested. It also takes the
  // frame off the queue, so the witness's next read gets the second broadcast.
  ASSERT_TRUE(witness.next());
  EXPECT_TRUE(received_nothing(a, "3")) << "the sender must not hear itself when self is false";

  b.send({{"topic", topic}, {"event", "phx_leave"}, {"payload", json::object()}, {"ref", "4"}});
  auto left = b.reply_to("4");
  ASSERT_TRUE(left);
  EXPECT_EQ((*left)["payload"]["status"], "ok");
  // Leaving yields two frames, the reply and then phx_close. The second must be read here, or
  // received_nothing(b) below would meet it before the heartbeat reply.
  auto close = b.next();
  ASSERT_TRUE(close);
  EXPECT_EQ((*close)["event"], "phx_close");

  a.send(ping_frame(topic, {{"nota", 43}}, "5"));
  auto seen = witness.next();
  ASSERT_TRUE(seen);
  EXPECT_EQ((*seen)["payload"]["payload"]["nota"], 43);
  EXPECT_TRUE(received_nothing(b, "6")) << "a socket that left must not be rung";

  // Broadcasting on a topic one has not joined is refused.
  b.send(ping_frame(topic, json::object(), "7"));
  // This socket was a member until it left, so having once joined gives no right to send.
  auto refused = b.reply_to("7");
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)["payload"]["status"], "error");
  EXPECT_EQ((*refused)["payload"]["response"]["reason"], "unmatched topic");
}

TEST_F(Realtime, SelfTrueHearsItsOwnBroadcast) {
  WsClient a(http, socket_url(server));
  a.send(join_frame("realtime:dm-7", "1", true));
  ASSERT_TRUE(a.reply_to("1"));
  a.send(ping_frame("realtime:dm-7", {{"x", 1}}, "2"));
  // With acknowledgements off, the broadcast itself is the next frame, with no reply to ref "2"
  // ahead of it.
  auto own = a.next();
  ASSERT_TRUE(own);
  EXPECT_EQ((*own)["event"], "broadcast");
}

TEST_F(Realtime, ServerSideRingReachesMembers) {
  WsClient a(http, socket_url(server));
  a.send(join_frame("realtime:grp-9", "1"));
  ASSERT_TRUE(a.reply_to("1"));
  server.on_server([](App& app) {
    // Server code names the topic without the "realtime:" prefix that clients use when joining.
    app.realtime().broadcast("grp-9", "ping", {{"from", "server"}});
  });
  auto f = a.next();
  ASSERT_TRUE(f);
  EXPECT_EQ((*f)["payload"]["payload"]["from"], "server");
}

class RealtimeRings : public MemberTest {
 protected:
  RealtimeRings() : MemberTest(options()) {}
  // Static because it runs to build the argument of the base constructor, before the object's own
  // part exists.
  static ServerOptions options() {
    ServerOptions o;
    o.extra = [](Registry& reg) {
      // Rings "grp-7" with its number, then refuses when asked to: its write rolls back.
      reg.write_action("test_ring", [](ActionContext& ctx, const json& p) {
        // Rings before the possible refusal on purpose: this shows that a ring is held back until
        // the write commits, and is dropped when it rolls back.
        ctx.app.ring("grp-7", "ping", {{"n", params::integer(p, "p_n", 0, 100)}});
        if (params::boolean(p, "p_refuse")) refuse("refused");
        return json{{"ok", true}};
      });
    };
    return o;
  }
};

TEST_F(RealtimeRings, AnActionsRingComesOnceItsWriteCommitsAndInOrder) {
  WsClient ws(http, socket_url(server));
  ws.send(join_frame("realtime:grp-7", "1"));
  ASSERT_TRUE(ws.reply_to("1"));
  // The refused call comes first. Had its ring gone out, the first frame read below would carry 1
  // instead of 2.
  act("test_ring", {{"p_n", 1}, {"p_refuse", true}});
  // All three calls finish before any frame is read, so the loop below checks the order of
  // delivery as well as the number of rings.
  for (int n : {2, 3, 4}) act("test_ring", {{"p_n", n}, {"p_refuse", false}});
  for (int n : {2, 3, 4}) {
    auto f = ws.next();
    ASSERT_TRUE(f);
    EXPECT_EQ((*f)["payload"]["payload"]["n"], n);
  }
}

TEST_F(Realtime, HeartbeatIsAnswered) {
  WsClient a(http, socket_url(server));
  a.send({{"topic", "phoenix"}, {"event", "heartbeat"}, {"payload", json::object()}, {"ref", "9"}});
  auto f = a.next();
  ASSERT_TRUE(f);
  // The whole frame is compared, so an extra or missing field fails too.
  EXPECT_EQ(*f, json({{"topic", "phoenix"},
                      {"event", "phx_reply"},
                      {"payload", {{"status", "ok"}, {"response", json::object()}}},
                      {"ref", "9"}}));
}

TEST_F(Realtime, WrongKeyIsRefusedAtTheHandshake) {
  WsClient bad(http, socket_url(server, "not-the-key"));
  EXPECT_FALSE(bad.open());
  EXPECT_EQ(bad.handshake_status(), 401);
  // Here the key is right but the request is an ordinary GET, so it gets a 400 for not being a
  // websocket, not a 401.
  Response plain = http.request(
      "GET", server.db_url() + "/realtime/v1/websocket?apikey=" + TestServer::kAnonKey);
  EXPECT_EQ(plain.status, 400);
  EXPECT_EQ(plain.json_body()["error"], "not_a_websocket");
}

TEST_F(Realtime, BrokenFramesGetJsonErrorsAndTheSocketLives) {
  WsClient a(http, socket_url(server));
  // The cases are text that isn't JSON, JSON that isn't an object, a join without a topic, a ref
  // that is an object, and arrays nested 40 deep. All go through one socket, so each answer also
  // shows that it survived the case before.
  struct Case {
    std::string text;
    std::string expect_event;
  } cases[] = {
      {"this is not json", "phx_error"},
      {"[1,2,3]", "phx_error"},
      {R"({"event":"phx_join","payload":{},"ref":"1"})", "phx_error"},
      {R"({"topic":"realtime:x","event":"phx_join","payload":{},"ref":{"no":1}})", "phx_error"},
      {std::string(40, '[') + std::string(40, ']'), "phx_error"},
  };
  for (auto& c : cases) {
    a.send_text(c.text);
    auto f = a.next();
    ASSERT_TRUE(f) << c.text;
    EXPECT_EQ((*f)["event"], c.expect_event) << c.text;
    EXPECT_TRUE((*f)["payload"]["reason"].is_string());
  }
  a.send_binary("\x01\x02");
  auto bin = a.next();
  ASSERT_TRUE(bin);
  EXPECT_EQ((*bin)["event"], "phx_error");

  // Refused because the topic lacks the "realtime:" prefix.
  a.send({{"topic", "eco-1"}, {"event", "phx_join"}, {"payload", json::object()}, {"ref", "2"}});
  EXPECT_EQ((*a.reply_to("2"))["payload"]["status"], "error");
  // The socket was opened with the right key, yet the token inside the join is checked separately.
  json bad_token = join_frame("realtime:eco-1", "3");
  bad_token["payload"]["access_token"] = "forged";
  a.send(bad_token);
  EXPECT_EQ((*a.reply_to("3"))["payload"]["response"]["reason"], "invalid access token");
  a.send({{"topic", "realtime:eco-1"},
          {"event", "presence"},
          {"payload", json::object()},
          {"ref", "4"}});
  EXPECT_EQ((*a.reply_to("4"))["payload"]["status"], "error");
  // None of the errors above may close the connection; only the oversized frame below does.
  EXPECT_TRUE(a.open());

  // A frame over the size limit closes the socket (the library answers with close code 1009).
  a.send_text(std::string(70 * 1024, 'x'));
  EXPECT_TRUE(a.wait_closed(10));
}

TEST_F(Realtime, JoinsWithFieldsOfTheWrongTypeAreRefusedAndTheServicesStayUp) {
  WsClient a(http, socket_url(server));
  // Each join is well formed except for one value of the wrong type: text for self, a number for
  // ack, and a number for the token's alg. They must be refused with a reply, not by failing
  // inside the server.
  json self_yes = join_frame("realtime:eco-1", "1");
  self_yes["payload"]["config"]["broadcast"]["self"] = "yes";
  json ack_one = join_frame("realtime:eco-1", "2");
  ack_one["payload"]["config"]["broadcast"]["ack"] = 1;
  json odd_token = join_frame("realtime:eco-1", "3");
  odd_token["payload"]["access_token"] = unsigned_token({{"alg", 5}, {"typ", "JWT"}});
  for (const json& join : {self_yes, ack_one, odd_token}) {
    a.send(join);
    auto reply = a.reply_to(join["ref"]);
    ASSERT_TRUE(reply) << join.dump();
    EXPECT_EQ((*reply)["payload"]["status"], "error") << join.dump();
  }
  EXPECT_TRUE(received_nothing(a, "4"));
  // A page from the web address shows that the other service is still answering as well.
  EXPECT_EQ(http.request("GET", server.web_url() + "/").status, 200);
}

// Doesn't use the fixture, because the server needs its own options: a two-second limit keeps the
// wait short.
TEST(RealtimeHeartbeat, SilentSocketsAreClosedAndBeatingOnesStay) {
  ServerOptions options;
  options.heartbeat_timeout_s = 2.0;
  TestServer server{options};
  Client http;
  WsClient silent(http, socket_url(server)), beating(http, socket_url(server));
  ASSERT_TRUE(silent.open() && beating.open());
  int ref = 0;
  auto last = std::chrono::steady_clock::now();
  // The condition is polled, and it also does the sending: a heartbeat goes out once more than 250
  // ms have passed, several times within each two-second limit. It ends when the silent socket
  // closes or the wait runs out.
  bool closed = http.spin_until(
      [&] {
        if (std::chrono::steady_clock::now() - last > std::chrono::milliseconds(250)) {
          last = std::chrono::steady_clock::now();
          beating.send({{"topic", "phoenix"},
                        {"event", "heartbeat"},
                        {"payload", json::object()},
                        {"ref", std::to_string(++ref)}});
        }
        return !silent.open();
      },
      20);
  EXPECT_TRUE(closed);
  // Both sockets were opened together, so only the heartbeats explain why this one is still open.
  EXPECT_TRUE(beating.open());
}

}  // namespace
}  // namespace talmeris::test
