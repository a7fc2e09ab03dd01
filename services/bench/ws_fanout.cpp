// WebSocket fan-out load: N subscribers join one realtime topic, one sender broadcasts, and
// the time until the last subscriber has the frame is measured for several rounds.
//   talmeris_ws_fanout <wss-url-with-apikey> <cert.pem> [subscribers=1000] [rounds=20]
// The subscribers are read with one epoll set and non-blocking TLS reads, with no main loop
// between: a loop polling a thousand sources per wakeup, and a client library per socket, cost
// more than the broadcast being measured.
#include <gio/gio.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// A client socket with its TLS stream and read buffer. last_seq is the last round counted for it,
// so a repeated broadcast counts once; -1 matches no round, as they start at 0.
struct Peer {
  GSocketConnection* tcp = nullptr;
  GIOStream* tls = nullptr;
  std::string in;  // bytes read and not yet taken as frames
  bool joined = false;
  int last_seq = -1;
};

// One masked client text frame.
std::string frame(const std::string& text) {
  static std::mt19937 random{std::random_device{}()};
  std::string f(1, '\x81');
  // A length up to 125 fits the second byte, whose top bit marks the frame as masked. From 126 on,
  // that byte holds 126 and two length bytes follow, high one first: 300 becomes 0x01 0x2c. The
  // text has to stay below 65536 bytes.
  if (text.size() < 126) {
    f += static_cast<char>(0x80 | text.size());
  } else {
    f += static_cast<char>(0x80 | 126);
    f += static_cast<char>(text.size() >> 8);
    f += static_cast<char>(text.size() & 0xff);
  }
  unsigned char mask[4];
  // WebSocket clients must mask what they send: four new bytes per frame go ahead of the payload
  // and are XORed over it in turn.
  for (auto& m : mask) m = static_cast<unsigned char>(random());
  f.append(reinterpret_cast<char*>(mask), 4);
  for (size_t i = 0; i < text.size(); ++i) f += static_cast<char>(text[i] ^ mask[i % 4]);
  return f;
}

bool send_text(Peer& p, const json& message) {
  std::string f = frame(message.dump());
  return g_output_stream_write_all(g_io_stream_get_output_stream(p.tls), f.data(), f.size(),
                                   nullptr, nullptr, nullptr);
}

// Connects, shakes hands and upgrades; blocking.
bool open_peer(Peer& p, int port, const std::string& target, GTlsDatabase* db) {
  GSocketClient* client = g_socket_client_new();
  p.tcp = g_socket_client_connect_to_host(client, "127.0.0.1", port, nullptr, nullptr);
  g_object_unref(client);
  if (!p.tcp) return false;
  // The handshake's last flight and the upgrade are two writes: Nagle would hold the second.
  g_socket_set_option(g_socket_connection_get_socket(p.tcp), IPPROTO_TCP, TCP_NODELAY, 1, nullptr);
  GSocketConnectable* name = g_network_address_new("localhost", port);
  p.tls = g_tls_client_connection_new(G_IO_STREAM(p.tcp), name, nullptr);
  g_object_unref(name);
  if (!p.tls) return false;
  // Has to be set before the handshake, which checks the server's certificate against this file.
  g_tls_connection_set_database(G_TLS_CONNECTION(p.tls), db);
  if (!g_tls_connection_handshake(G_TLS_CONNECTION(p.tls), nullptr, nullptr)) return false;
  std::string upgrade = "GET " + target +
                        " HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\n"
                        "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                        "Sec-WebSocket-Version: 13\r\n\r\n";
  if (!g_output_stream_write_all(g_io_stream_get_output_stream(p.tls), upgrade.data(),
                                 upgrade.size(), nullptr, nullptr, nullptr))
    return false;
  char buf[4096];
  // The answer may come in pieces, so reading goes on until the blank line that ends its head; an
  // end of stream or an error before that fails the peer.
  while (p.in.find("\r\n\r\n") == std::string::npos) {
    gssize n =
        g_input_stream_read(g_io_stream_get_input_stream(p.tls), buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) return false;
    p.in.append(buf, n);
  }
  if (p.in.rfind("HTTP/1.1 101", 0) != 0) return false;
  // Cuts off the head alone: frame bytes that came in the same read stay in p.in for read_peer.
  p.in.erase(0, p.in.find("\r\n\r\n") + 4);
  g_socket_set_blocking(g_socket_connection_get_socket(p.tcp), FALSE);
  return true;
}

// Counters raised by take and tested by the conditions main hands to pump. They count peers, not
// frames; round_seq is the round being measured, -1 before the first.
struct Run {
  std::vector<Peer> peers;
  int joined = 0;
  int round_seq = -1, round_received = 0;
};

void take(Run& run, Peer& p, const std::string& text) {
  json f = json::parse(text, nullptr, false);
  if (!f.is_object()) return;
  // Only the join carries ref 1: pings start at 2 and heartbeats at 1001, so their replies don't
  // count as joins. Below, a late frame with seq 2 is passed over in round 3.
  if (f["event"] == "phx_reply" && f["ref"] == "1" && !p.joined) {
    p.joined = true;
    ++run.joined;
  } else if (f["event"] == "broadcast" && f["payload"]["payload"]["seq"] == run.round_seq &&
             p.last_seq != run.round_seq) {
    p.last_seq = run.round_seq;
    ++run.round_received;
  }
}

// Reads what the socket has without blocking and takes each whole frame; false once closed.
bool read_peer(Run& run, Peer& p) {
  char buf[16384];
  // Reads until nothing is left, since TLS may hold bytes it has already taken off the socket;
  // epoll watches the socket and wouldn't report those.
  while (true) {
    GError* err = nullptr;
    gssize n = g_pollable_input_stream_read_nonblocking(
        G_POLLABLE_INPUT_STREAM(g_io_stream_get_input_stream(p.tls)), buf, sizeof buf, nullptr,
        &err);
    bool later = n < 0 && g_error_matches(err, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
    g_clear_error(&err);
    if (later) break;
    if (n <= 0) return false;
    p.in.append(buf, n);
  }
  while (p.in.size() >= 2) {
    // The low seven bits are the length, or with 126 and 127 say that two or eight length bytes
    // follow. The bytes 126, 0x01, 0x2c give head 4 and len 300, so the frame takes 304 bytes.
    // Server frames come unmasked, so there is no key to skip.
    size_t len = static_cast<unsigned char>(p.in[1]) & 0x7f, head = 2;
    if (len >= 126) {
      head = len == 126 ? 4 : 10;
      if (p.in.size() < head) break;
      len = 0;
      for (size_t i = 2; i < head; ++i) len = (len << 8) | static_cast<unsigned char>(p.in[i]);
    }
    // A frame still incomplete stays in p.in until a later read brings the rest.
    if (p.in.size() < head + len) break;
    if ((p.in[0] & 0x0f) == 1) take(run, p, p.in.substr(head, len));
    p.in.erase(0, head + len);
  }
  return true;
}

// Reads every readable socket until `done` or the timeout; false when a socket closed.
template <typename Done>
bool pump(Run& run, int epoll, Done done, double timeout_s) {
  auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int>(timeout_s * 1000));
  epoll_event events[256];
  // The result is true also when time runs out, so callers check their count afterwards. The 100
  // ms wait bounds how late a passed deadline is noticed; a failed wait gives n = -1, skips the
  // loop and tries again.
  while (!done() && Clock::now() < deadline) {
    int n = epoll_wait(epoll, events, 256, 100);
    for (int i = 0; i < n; ++i)
      if (!read_peer(run, run.peers[events[i].data.u32])) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <wss-url> <cert.pem> [subscribers] [rounds]\n", argv[0]);
    return 2;
  }
  const std::string url = argv[1];
  int subscribers = argc > 3 ? std::atoi(argv[3]) : 1000;
  int rounds = argc > 4 ? std::atoi(argv[4]) : 20;
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) {
    std::fprintf(stderr, "not a URL: %s\n", url.c_str());
    return 2;
  }
  // -1 when the URL names no port, so the URL has to carry one.
  const int port = g_uri_get_port(uri);
  // Copied before uri is released, since path and query belong to it. The encoded flag keeps
  // percent escapes as written.
  const std::string target = std::string(g_uri_get_path(uri)) + (g_uri_get_query(uri) ? "?" : "") +
                             (g_uri_get_query(uri) ? g_uri_get_query(uri) : "");
  g_uri_unref(uri);
  GError* err = nullptr;
  GTlsDatabase* db = g_tls_file_database_new(argv[2], &err);
  if (!db) {
    std::fprintf(stderr, "certificate: %s\n", err->message);
    return 1;
  }

  Run run;
  run.peers.resize(subscribers + 1);  // the last one is the sender
  int epoll = epoll_create1(0);
  // The sender joins the topic as well; self false keeps its own broadcast from coming back, so a
  // round is complete at subscribers, not at subscribers + 1.
  const json join = {{"topic", "realtime:bench"},
                     {"event", "phx_join"},
                     {"payload", {{"config", {{"broadcast", {{"self", false}, {"ack", false}}}}}}},
                     {"ref", "1"}};
  // Heartbeats as real clients send them: joining a thousand sockets can take longer than the
  // server lets a silent one live.
  auto last_heartbeat = Clock::now();
  int heartbeat_ref = 1000;
  auto heartbeat_if_due = [&] {
    if (Clock::now() - last_heartbeat < std::chrono::seconds(15)) return;
    last_heartbeat = Clock::now();
    for (Peer& p : run.peers)
      if (p.tls)
        send_text(p, {{"topic", "phoenix"},
                      {"event", "heartbeat"},
                      {"payload", json::object()},
                      {"ref", std::to_string(++heartbeat_ref)}});
  };
  auto t0 = Clock::now();
  for (size_t i = 0; i < run.peers.size(); ++i) {
    Peer& p = run.peers[i];
    if (!open_peer(p, port, target, db) || !send_text(p, join)) {
      std::printf("socket %zu could not join\n", i);
      return 1;
    }
    // The index goes into the event and leads pump back to the peer. A join reply already waiting
    // is still reported, as epoll is level-triggered by default.
    epoll_event ev{EPOLLIN, {.u32 = static_cast<uint32_t>(i)}};
    epoll_ctl(epoll, EPOLL_CTL_ADD, g_socket_get_fd(g_socket_connection_get_socket(p.tcp)), &ev);
    heartbeat_if_due();
  }
  const int all = static_cast<int>(run.peers.size());
  bool open = pump(
      run, epoll, [&] { return run.joined == all; }, 120);
  double setup_s = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("sockets joined: %d of %d in %.1f s\n", run.joined, all, setup_s);
  if (!open || run.joined < all) return 1;

  Peer& sender = run.peers.back();
  std::vector<double> results_ms;
  for (int round = 0; round < rounds; ++round) {
    heartbeat_if_due();
    // Set before the ping leaves, or its first arrivals would not count. Heartbeats go out above,
    // before the clock starts, so sending them stays out of the time.
    run.round_seq = round;
    run.round_received = 0;
    json ping = {
        {"topic", "realtime:bench"},
        {"event", "broadcast"},
        {"payload", {{"type", "broadcast"}, {"event", "ping"}, {"payload", {{"seq", round}}}}},
        {"ref", std::to_string(round + 2)}};
    auto start = Clock::now();
    send_text(sender, ping);
    if (!pump(
            run, epoll, [&] { return run.round_received == subscribers; }, 30) ||
        run.round_received < subscribers) {
      std::printf("round %d: only %d of %d subscribers got the broadcast\n", round,
                  run.round_received, subscribers);
      return 1;
    }
    results_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    std::printf("round %d: %.1f ms\n", round, results_ms.back());
    // Keeps reading between rounds, so that heartbeat replies and other late frames don't pile up
    // for the next measurement.
    auto pause_until = Clock::now() + std::chrono::milliseconds(100);
    pump(
        run, epoll, [&] { return Clock::now() >= pause_until; }, 1);
  }
  // Sorted for the figures below: with 20 rounds the median is element 10, the upper of the two
  // middle ones.
  std::sort(results_ms.begin(), results_ms.end());
  std::printf(
      "broadcast to %d subscribers over %d rounds: median %.1f ms, min %.1f ms, max %.1f ms\n",
      subscribers, rounds, results_ms[results_ms.size() / 2], results_ms.front(),
      results_ms.back());
  return 0;
}
