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
#include <optional>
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
    // Who `access_token` speaks for: "" for nobody signed in (none sent, or the public key), else
    // the member's id; nullopt when the token is refused.
    std::function<std::optional<std::string>(const std::string& access_token)> identify;
    // Whether `who` (as identify answers) may hear `channel`: asked on every join and token
    // refresh, and again for each socket on a channel when told that who may hear it changed.
    std::function<bool(const std::string& channel, const std::string& who)> may_hear;
  };
  explicit Realtime(Options options);
  ~Realtime();
  Realtime(const Realtime&) = delete;
  Realtime& operator=(const Realtime&) = delete;

  // Completes a WebSocket handshake the caller has accepted (key and version checked).
  void upgrade(SoupServerMessage* msg);
  // Server-side ring on channel N (topic "realtime:N"), e.g. from an action.
  void broadcast(const std::string& channel, const std::string& event, const json& payload);
  // Who may hear `channel` has changed (a member removed, a note deleted): every socket on it is
  // asked again, and one that may not hear it any more is closed from it.
  void recheck(const std::string& channel);
  void close_all();
  size_t socket_count() const { return sockets_.size(); }
  size_t members(const std::string& topic) const;

 private:
  struct Join {
    std::string join_ref;
    std::string who;  // as Options::identify answered for the join or the last refresh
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
  // Who the access token of a join or token refresh on `topic` speaks for when it may hear the
  // topic; else nullopt with the refusal's reason in `why`.
  std::optional<std::string> admitted(const std::string& topic, const json& payload,
                                      std::string& why) const;
  // Takes `s` off `topic` and tells it why.
  void close_topic(Socket& s, const std::string& topic, const std::string& why);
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
