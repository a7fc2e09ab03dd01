// The realtime doorbell: Phoenix channel framing (vsn 1.0.0) over WebSocket. Clients join
// topics "realtime:<channel>", heartbeat on "phoenix", and broadcast to the other members of a
// topic. Nothing is stored: a ping only tells listeners to fetch again.
#pragma once
#include <libsoup/soup.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <unordered_map>

#include "realtime/transport.h"

namespace talmeris {

using json = nlohmann::json;

class Realtime {
 public:
  struct Options {
    double heartbeat_timeout_s = 60;
    size_t max_frame_bytes = 64 * 1024;
    size_t max_message_bytes = 64 * 1024;  // all fragments of one message together
    // Bytes waiting to be sent to one socket; past it the socket does not read and is closed.
    size_t max_queued_bytes = 1024 * 1024;
    size_t max_topics_per_socket = 200;
    // Why `access_token` (empty when none is sent) may not join, or stay on, `channel`: "" when
    // it may, else the reason the refusal carries. Asked on every join and token refresh.
    std::function<std::string(const std::string& channel, const std::string& access_token)>
        join_refusal;
  };
  explicit Realtime(Options options);
  ~Realtime();
  Realtime(const Realtime&) = delete;
  Realtime& operator=(const Realtime&) = delete;

  // Completes a WebSocket handshake the caller has accepted (key and version checked).
  void upgrade(SoupServerMessage* msg);
  // Server-side ring on channel N (topic "realtime:N"), e.g. from an action.
  void broadcast(const std::string& channel, const std::string& event, const json& payload);
  void close_all();
  size_t socket_count() const { return sockets_.size(); }
  size_t members(const std::string& topic) const;

 private:
  struct Join {
    std::string join_ref;
    bool self = false;
    bool ack = false;
  };
  struct Socket {
    Realtime* hub;
    SoupWebsocketConnection* ws;
    std::shared_ptr<TransportCounts> counts;
    uint64_t queued = 0;  // bytes handed to the connection to send
    std::map<std::string, Join> topics;
    int64_t last_heartbeat_ms;
    bool alive = true;
    gulong on_message = 0, on_closed = 0, on_error = 0;
  };

  static void on_upgraded(SoupServerMessage* msg, gpointer self);
  void adopt(SoupWebsocketConnection* ws, std::shared_ptr<TransportCounts> counts);
  static void on_message(SoupWebsocketConnection*, gint type, GBytes* data, gpointer socket);
  static void on_closed(SoupWebsocketConnection*, gpointer socket);
  static void on_error(SoupWebsocketConnection*, GError*, gpointer socket);
  static gboolean sweep(gpointer self);

  void handle_frame(Socket& s, const std::string& text);
  // The refusal for the access token of a join or token refresh on `topic`, "" when allowed.
  std::string join_refusal(const std::string& topic, const json& payload) const;
  void send(Socket& s, const json& frame);
  void push(Socket& s, const std::string& text);
  void reply(Socket& s, const std::string& topic, const json& ref, const std::string& status,
             const json& response, const json& join_ref = nullptr);
  void relay(const std::string& topic, const std::string& text, Socket* sender, bool to_sender);
  void leave(Socket& s, const std::string& topic);
  void forget(Socket* s);

  Options options_;
  std::set<Socket*> sockets_;
  std::unordered_map<std::string, std::set<Socket*>> topics_;
  GSource* sweep_source_ = nullptr;
};

}  // namespace talmeris
