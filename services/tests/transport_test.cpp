// The services' connections under clients that misbehave on purpose: silent TCP connections,
// clients that close or reset right after their answer or fall silent between requests, a
// message sent in endless fragments and a realtime subscriber that never reads.
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "realtime/realtime.h"
#include "support.h"

namespace talmeris::test {
namespace {

// A client that speaks bytes: TCP, TLS on request, blocking with a timeout.
class RawClient {
 public:
  RawClient(int port, bool tls) {
    GSocketClient* client = g_socket_client_new();
    g_socket_client_set_timeout(client, 20);
    tcp_ = g_socket_client_connect_to_host(client, "127.0.0.1", port, nullptr, nullptr);
    g_object_unref(client);
    if (!tcp_) throw std::runtime_error("cannot connect to port " + std::to_string(port));
    stream_ = G_IO_STREAM(g_object_ref(tcp_));
    if (!tls) return;
    GTlsDatabase* db = g_tls_file_database_new(TEST_TLS_CERT, nullptr);
    GSocketConnectable* name = g_network_address_new("localhost", port);
    GIOStream* t = g_tls_client_connection_new(G_IO_STREAM(tcp_), name, nullptr);
    g_tls_connection_set_database(G_TLS_CONNECTION(t), db);
    g_object_unref(name);
    g_object_unref(db);
    GError* err = nullptr;
    if (!g_tls_connection_handshake(G_TLS_CONNECTION(t), nullptr, &err)) {
      std::string why = err ? err->message : "?";
      g_clear_error(&err);
      g_object_unref(t);
      throw std::runtime_error("TLS handshake failed: " + why);
    }
    g_object_unref(stream_);
    stream_ = t;
  }
  ~RawClient() {
    g_io_stream_close(stream_, nullptr, nullptr);
    g_object_unref(stream_);
    g_object_unref(tcp_);
  }

  bool write(const std::string& bytes) {
    return g_output_stream_write_all(g_io_stream_get_output_stream(stream_), bytes.data(),
                                     bytes.size(), nullptr, nullptr, nullptr);
  }
  // What arrives until `marker` has been seen; "" once the peer has closed.
  std::string read_until(const std::string& marker) {
    std::string got;
    char buf[4096];
    while (got.find(marker) == std::string::npos) {
      gssize n = g_input_stream_read(g_io_stream_get_input_stream(stream_), buf, sizeof buf,
                                     nullptr, nullptr);
      if (n <= 0) return "";
      got.append(buf, n);
    }
    return got;
  }
  // True when the peer closes (end of stream or reset) before `timeout_s` passes.
  bool closed_by_peer(unsigned timeout_s) {
    g_socket_set_timeout(g_socket_connection_get_socket(tcp_), timeout_s);
    char buf[4096];
    while (true) {
      GError* err = nullptr;
      gssize n = g_input_stream_read(g_io_stream_get_input_stream(stream_), buf, sizeof buf,
                                     nullptr, &err);
      bool timed_out = n < 0 && g_error_matches(err, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
      g_clear_error(&err);
      if (timed_out) return false;
      if (n <= 0) return true;
    }
  }
  // The length of the next TLS record, read from beneath the TLS layer (which must not be
  // reading then).
  size_t next_record_length() {
    unsigned char head[5];
    gsize got = 0;
    if (!g_input_stream_read_all(g_io_stream_get_input_stream(G_IO_STREAM(tcp_)), head, sizeof head,
                                 &got, nullptr, nullptr) ||
        got != sizeof head)
      return 0;
    return (size_t{head[3]} << 8) | head[4];
  }
  // Drops the connection with a reset, as a client that exits with an answer unread does.
  void reset() {
    GSocket* sock = g_socket_connection_get_socket(tcp_);
    linger hard{1, 0};
    setsockopt(g_socket_get_fd(sock), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    g_socket_close(sock, nullptr);
  }
  // Upgrades to the realtime WebSocket (the key in the query).
  bool open_realtime() {
    write(std::string("GET /realtime/v1/websocket?apikey=") + TestServer::kAnonKey +
          "&vsn=1.0.0 HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\n"
          "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
          "Sec-WebSocket-Version: 13\r\n\r\n");
    return read_until("\r\n\r\n").rfind("HTTP/1.1 101", 0) == 0;
  }
  // One masked client frame (mask of zeros keeps the payload readable).
  bool send_frame(unsigned opcode, bool fin, const std::string& payload) {
    std::string f;
    f += static_cast<char>((fin ? 0x80 : 0) | opcode);
    if (payload.size() < 126) {
      f += static_cast<char>(0x80 | payload.size());
    } else {
      f += static_cast<char>(0x80 | 126);
      f += static_cast<char>(payload.size() >> 8);
      f += static_cast<char>(payload.size() & 0xff);
    }
    f += std::string(4, '\0');
    return write(f + payload);
  }

 private:
  GSocketConnection* tcp_ = nullptr;
  GIOStream* stream_ = nullptr;
};

int port_of(const std::string& url) { return std::stoi(url.substr(url.rfind(':') + 1)); }

// Server-side sockets of `port` whose peer has closed and which the server still holds.
int close_wait_count(int port) {
  int n = 0;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      if (state == "08" && std::stoi(local.substr(local.rfind(':') + 1), nullptr, 16) == port) ++n;
    }
  }
  return n;
}

// Descriptors of this process (the server's and the clients') that are sockets.
int open_sockets() {
  int n = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(fd.path(), ec).string().rfind("socket:", 0) == 0) ++n;
  }
  return n;
}

class Transport : public ::testing::Test {
 protected:
  // A short handshake deadline, so the silent connections' test need not wait half a minute.
  TestServer server{{.handshake_timeout_s = 5}};
  Client http;
};

TEST_F(Transport, SilentConnectionsNeitherHoldNewHandshakesNorStayOpen) {
  std::vector<std::unique_ptr<RawClient>> silent;
  for (int i = 0; i < 100; ++i)
    silent.push_back(std::make_unique<RawClient>(port_of(server.db_url()), false));
  RawClient fresh(port_of(server.db_url()), true);  // throws when the handshake fails
  ASSERT_TRUE(fresh.write("GET /storage/v1/object/public/none HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_NE(fresh.read_until("\r\n\r\n").find(" 404 "), std::string::npos);
  // The handshake deadline closes every one of them.
  for (auto& s : silent) EXPECT_TRUE(s->closed_by_peer(60));
}

TEST_F(Transport, ConnectionsTheClientClosedAreReleased) {
  const int port = port_of(server.web_url());
  for (int i = 0; i < 40; ++i) {
    RawClient c(port, true);
    ASSERT_TRUE(c.write("GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_NE(c.read_until("</title>"), "");
  }
  EXPECT_TRUE(http.spin_until([&] { return close_wait_count(port) == 0; }, 20))
      << close_wait_count(port) << " connections left in CLOSE_WAIT";
}

TEST_F(Transport, ConnectionsTheClientResetAreReleased) {
  const int port = port_of(server.web_url());
  const int before = open_sockets();
  for (int i = 0; i < 40; ++i) {
    RawClient c(port, true);
    ASSERT_TRUE(c.write("GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_NE(c.read_until("</title>"), "");
    c.reset();
  }
  EXPECT_TRUE(http.spin_until([&] { return open_sockets() <= before; }, 20))
      << open_sockets() - before << " reset connections still hold a descriptor";
}

TEST_F(Transport, AConnectionServesOneRequestAfterAnother) {
  RawClient c(port_of(server.web_url()), true);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(c.write("GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n")) << "request " << i;
    ASSERT_NE(c.read_until("</title>"), "") << "connection closed before answer " << i;
  }
}

TEST_F(Transport, AnAnswerLeavesInOneRecordWithItsHead) {
  RawClient c(port_of(server.db_url()), true);
  const std::string request = "GET /storage/v1/object/public/none HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_TRUE(c.write(request));
  const std::string answer = c.read_until("}");  // the JSON body closes the answer
  ASSERT_NE(answer.find(" 404 "), std::string::npos);
  // The same answer again, its first record read whole: head and body, not the head alone.
  ASSERT_TRUE(c.write(request));
  EXPECT_GE(c.next_record_length(), answer.size());
}

TEST(IdleTransport, AConnectionLeftIdleIsClosedRatherThanLeftDeaf) {
  TestServer server({.heartbeat_timeout_s = 0.5, .idle_timeout_s = 1});
  RawClient c(port_of(server.web_url()), true);
  ASSERT_TRUE(c.write("GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_NE(c.read_until("</title>"), "");
  // Closed, so the client's next request goes on a new connection instead of waiting forever.
  EXPECT_TRUE(c.closed_by_peer(15));
}

class RealtimeTransport : public Transport {
 protected:
  void join(RawClient& c, const std::string& topic) {
    c.send_frame(
        1, true,
        json{{"topic", topic}, {"event", "phx_join"}, {"payload", json::object()}, {"ref", "1"}}
            .dump());
    ASSERT_NE(c.read_until("phx_reply"), "");
  }
  size_t members(const std::string& topic) {
    size_t n = 0;
    server.on_server([&](App& app) { n = app.realtime().members(topic); });
    return n;
  }
};

TEST_F(RealtimeTransport, AMessageInManyFragmentsIsLimitedAsAWhole) {
  RawClient c(port_of(server.db_url()), true);
  ASSERT_TRUE(c.open_realtime());
  const std::string piece(16 * 1024, ' ');
  bool written = c.send_frame(1, false, "{\"topic\":\"phoenix\",\"event\":\"heartbeat\",\"x\":\"");
  for (int i = 0; i < 64 && written; ++i) written = c.send_frame(0, false, piece);
  if (written) c.send_frame(0, true, "\"}");
  EXPECT_TRUE(c.closed_by_peer(20)) << "a 1 MiB message was taken in 16 KiB fragments";
}

TEST_F(RealtimeTransport, ASubscriberThatNeverReadsIsLetGo) {
  RawClient idle(port_of(server.db_url()), true);
  ASSERT_TRUE(idle.open_realtime());
  join(idle, "realtime:eco-7");
  WsClient sender(http, [&] {
    std::string url = server.db_url();
    return url.replace(0, 5, "wss") + "/realtime/v1/websocket?apikey=" + TestServer::kAnonKey;
  }());
  sender.send({{"topic", "realtime:eco-7"},
               {"event", "phx_join"},
               {"payload", json::object()},
               {"ref", "1"}});
  ASSERT_TRUE(sender.reply_to("1"));
  ASSERT_EQ(members("realtime:eco-7"), 2u);
  const json ping = {{"topic", "realtime:eco-7"},
                     {"event", "broadcast"},
                     {"payload",
                      {{"type", "broadcast"},
                       {"event", "ping"},
                       {"payload", {{"fill", std::string(60 * 1024, 'x')}}}}},
                     {"ref", nullptr}};
  // Far more than the kernel buffers of a loopback connection hold.
  bool let_go = http.spin_until(
      [&] {
        sender.send(ping);
        return members("realtime:eco-7") == 1;
      },
      60);
  EXPECT_TRUE(let_go);
}

}  // namespace
}  // namespace talmeris::test
