// WebSocket fan-out load: N subscribers join one realtime topic, one sender broadcasts, and
// the time until the last subscriber has the frame is measured for several rounds.
//   talmeris_ws_fanout <wss-url-with-apikey> <cert.pem> [subscribers=1000] [rounds=20]
#include <libsoup/soup.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

struct Peer {
  SoupWebsocketConnection* ws = nullptr;
  bool joined = false;
  int last_seq = -1;
};

struct Run {
  SoupSession* session;
  std::string url;
  std::vector<Peer> peers;
  int connecting = 0, connected = 0, failed = 0, joined = 0;
  int round_seq = -1, round_received = 0;
  Clock::time_point round_start;
  std::vector<double> results_ms;
};

void on_message(SoupWebsocketConnection*, gint, GBytes* data, gpointer p);

struct Ctx {
  Run* run;
  size_t index;
};

void connect_one(Run& run, size_t i) {
  SoupMessage* msg = soup_message_new("GET", run.url.c_str());
  auto* ctx = new Ctx{&run, i};
  ++run.connecting;
  soup_session_websocket_connect_async(
      run.session, msg, nullptr, nullptr, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer p) {
        auto* c = static_cast<Ctx*>(p);
        Run& r = *c->run;
        --r.connecting;
        GError* err = nullptr;
        SoupWebsocketConnection* ws =
            soup_session_websocket_connect_finish(SOUP_SESSION(src), res, &err);
        if (!ws) {
          ++r.failed;
          std::fprintf(stderr, "connect failed: %s\n", err ? err->message : "?");
          g_clear_error(&err);
          delete c;
          return;
        }
        ++r.connected;
        r.peers[c->index].ws = ws;
        g_signal_connect(ws, "message", G_CALLBACK(on_message), c);
        json join = {{"topic", "realtime:bench"},
                     {"event", "phx_join"},
                     {"payload", {{"config", {{"broadcast", {{"self", false}, {"ack", false}}}}}}},
                     {"ref", "1"}};
        soup_websocket_connection_send_text(ws, join.dump().c_str());
      },
      ctx);
  g_object_unref(msg);
}

void on_message(SoupWebsocketConnection*, gint, GBytes* data, gpointer p) {
  auto* c = static_cast<Ctx*>(p);
  Run& r = *c->run;
  gsize size = 0;
  auto* bytes = static_cast<const char*>(g_bytes_get_data(data, &size));
  json f = json::parse(std::string(bytes, size), nullptr, false);
  if (!f.is_object()) return;
  Peer& peer = r.peers[c->index];
  if (f["event"] == "phx_reply" && f["ref"] == "1" && !peer.joined) {
    peer.joined = true;
    ++r.joined;
  } else if (f["event"] == "broadcast") {
    int seq = f["payload"]["payload"]["seq"];
    if (seq == r.round_seq && peer.last_seq != seq) {
      peer.last_seq = seq;
      if (++r.round_received == static_cast<int>(r.peers.size()) - 1) {
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - r.round_start).count();
        r.results_ms.push_back(ms);
      }
    }
  }
}

void spin(GMainContext* ctx, const std::function<bool()>& done, double timeout_s) {
  auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int>(timeout_s * 1000));
  while (!done() && Clock::now() < deadline) g_main_context_iteration(ctx, TRUE);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <wss-url> <cert.pem> [subscribers] [rounds]\n", argv[0]);
    return 2;
  }
  int subscribers = argc > 3 ? std::atoi(argv[3]) : 1000;
  int rounds = argc > 4 ? std::atoi(argv[4]) : 20;
  GMainContext* ctx = g_main_context_default();
  GError* err = nullptr;
  GTlsDatabase* db = g_tls_file_database_new(argv[2], &err);
  if (!db) {
    std::fprintf(stderr, "certificate: %s\n", err->message);
    return 1;
  }
  Run run;
  run.session = SOUP_SESSION(g_object_new(SOUP_TYPE_SESSION, "tls-database", db, "max-conns", 4000,
                                          "max-conns-per-host", 4000, "timeout", 60, nullptr));
  run.url = argv[1];
  run.peers.resize(subscribers + 1);  // the last one is the sender
  // Heartbeats as real clients send them, from the start: joining a thousand sockets can take
  // longer than the server lets a silent one live.
  g_timeout_add_seconds(
      20,
      [](gpointer p) -> gboolean {
        auto* r = static_cast<Run*>(p);
        static int ref = 1000;
        for (auto& peer : r->peers) {
          if (!peer.ws) continue;
          json hb = {{"topic", "phoenix"},
                     {"event", "heartbeat"},
                     {"payload", json::object()},
                     {"ref", std::to_string(++ref)}};
          soup_websocket_connection_send_text(peer.ws, hb.dump().c_str());
        }
        return G_SOURCE_CONTINUE;
      },
      &run);
  auto t0 = Clock::now();
  for (size_t i = 0; i < run.peers.size(); ++i) {
    while (run.connecting >= 64) g_main_context_iteration(ctx, TRUE);
    connect_one(run, i);
  }
  spin(
      ctx, [&] { return run.joined + run.failed >= static_cast<int>(run.peers.size()); }, 120);
  double setup_s = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("sockets joined: %d of %zu (%d failed) in %.1f s\n", run.joined, run.peers.size(),
              run.failed, setup_s);
  if (run.failed || run.joined < static_cast<int>(run.peers.size())) return 1;

  Peer& sender = run.peers.back();
  for (int round = 0; round < rounds; ++round) {
    run.round_seq = round;
    run.round_received = 0;
    json ping = {
        {"topic", "realtime:bench"},
        {"event", "broadcast"},
        {"payload", {{"type", "broadcast"}, {"event", "ping"}, {"payload", {{"seq", round}}}}},
        {"ref", std::to_string(round + 2)}};
    run.round_start = Clock::now();
    soup_websocket_connection_send_text(sender.ws, ping.dump().c_str());
    size_t before = run.results_ms.size();
    spin(
        ctx, [&] { return run.results_ms.size() > before; }, 30);
    if (run.results_ms.size() == before) {
      std::printf("round %d: only %d of %d subscribers got the broadcast\n", round,
                  run.round_received, subscribers);
      return 1;
    }
    std::printf("round %d: %.1f ms\n", round, run.results_ms.back());
    auto pause_until = Clock::now() + std::chrono::milliseconds(100);
    spin(
        ctx, [&] { return Clock::now() >= pause_until; }, 1);
  }
  std::vector<double> r = run.results_ms;
  std::sort(r.begin(), r.end());
  std::printf(
      "broadcast to %d subscribers over %d rounds: median %.1f ms, min %.1f ms, max %.1f ms\n",
      subscribers, rounds, r[r.size() / 2], r.front(), r.back());
  return 0;
}
