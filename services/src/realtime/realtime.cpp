/*
 * Runs a WebSocket hub that passes JSON messages between the members of named channels. A
 * connection goes from upgrade through on_upgraded to adopt, after which its text frames reach
 * handle_frame, and forget ends it. Membership is held twice, in topics_ (topic to sockets) and in
 * each socket's own topics (topic to Join), and both must change together. Outgoing frames all
 * pass through push, which limits what a slow reader may leave unread, and a timer closes sockets
 * whose heartbeats stop. Work starts from signals, timers and direct calls without any locking, so
 * it belongs on one thread.
 */
#include "realtime/realtime.h"

#include <algorithm>
#include <vector>

#include "core/http.h"
#include "core/log.h"
#include "core/util.h"

namespace talmeris {

Realtime::Realtime(Options options) : options_(std::move(options)) {
  // The sweep runs at a quarter of the timeout, held between 0.05 and 5 seconds: a timeout of 60
  // gives 15, lowered to 5, so a silent socket is closed at about 65 seconds at the latest.
  double tick = std::clamp(options_.heartbeat_timeout_s / 4, 0.05, 5.0);
  sweep_source_ = schedule_every(static_cast<unsigned>(tick * 1000), sweep, this);
}

// The timer goes first because it holds a bare pointer to this hub. forget then disconnects the
// signal handlers, which reach the hub through their Socket. The idle callbacks it leaves behind
// touch only the Socket, not the hub. The set is copied because forget erases from it.
Realtime::~Realtime() {
  cancel_source(sweep_source_);
  close_all();
  for (Socket* s : std::vector<Socket*>(sockets_.begin(), sockets_.end())) forget(s);
}

void Realtime::upgrade(SoupServerMessage* msg) {
  // No extensions: frames are measured as they arrive, which compressed ones would defeat.
  if (!soup_websocket_server_process_handshake(msg, nullptr, nullptr, nullptr, nullptr)) return;
  // The connection may be taken over only once the 101 response has been written, which this
  // signal reports.
  g_signal_connect(msg, "wrote-informational", G_CALLBACK(on_upgraded), this);
}

void Realtime::on_upgraded(SoupServerMessage* msg, gpointer self) {
  // The URI and the Origin are secured now, because msg may be gone once its connection is stolen.
  GUri* uri = g_uri_ref(soup_server_message_get_uri(msg));
  const char* origin =
      soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Origin");
  std::string peer_origin = origin ? origin : "";
  GIOStream* raw = soup_server_message_steal_connection(msg);  // may free msg
  if (raw) {
    // Shared between the transport and the Socket, so that push can compare what it queued with
    // what was written.
    auto counts = std::make_shared<TransportCounts>();
    GIOStream* stream =
        watched_transport(raw, static_cast<Realtime*>(self)->options_.max_message_bytes, counts);
    SoupWebsocketConnection* ws = soup_websocket_connection_new(
        stream, uri, SOUP_WEBSOCKET_CONNECTION_SERVER,
        peer_origin.empty() ? nullptr : peer_origin.c_str(), nullptr, nullptr);
    // The WebSocket connection holds its own reference to the stream.
    g_object_unref(stream);
    static_cast<Realtime*>(self)->adopt(ws, std::move(counts));
  }
  g_uri_unref(uri);
}

// Uses find rather than [], so that asking about an unknown topic does not create an empty entry.
size_t Realtime::members(const std::string& topic) const {
  auto it = topics_.find(topic);
  return it == topics_.end() ? 0 : it->second.size();
}

// The new Socket takes over the caller's reference to ws and gives it back in forget. Its
// heartbeat clock starts now, so a peer has the full timeout to send its first heartbeat. The
// handler ids are kept for disconnecting later.
void Realtime::adopt(SoupWebsocketConnection* ws, std::shared_ptr<TransportCounts> counts) {
  auto* s = new Socket{this, ws, std::move(counts), 0, {}, now_ms()};
  soup_websocket_connection_set_max_incoming_payload_size(ws, options_.max_frame_bytes);
  s->on_message = g_signal_connect(ws, "message", G_CALLBACK(on_message), s);
  s->on_closed = g_signal_connect(ws, "closed", G_CALLBACK(on_closed), s);
  s->on_error = g_signal_connect(ws, "error", G_CALLBACK(on_error), s);
  sockets_.insert(s);
}

void Realtime::on_message(SoupWebsocketConnection*, gint type, GBytes* data, gpointer socket) {
  auto* s = static_cast<Socket*>(socket);
  if (!s->alive) return;
  if (type != SOUP_WEBSOCKET_DATA_TEXT) {
    s->hub->send(*s, {{"topic", "phoenix"},
                      {"event", "phx_error"},
                      {"payload", {{"reason", "binary frames are not understood; send JSON text"}}},
                      {"ref", nullptr}});
    return;
  }
  gsize size = 0;
  auto* bytes = static_cast<const char*>(g_bytes_get_data(data, &size));
  // Nothing may be thrown through the library's signal emission: it would end the process.
  try {
    // An empty message may come with a null data pointer, which std::string must not be given.
    s->hub->handle_frame(*s, std::string(bytes ? bytes : "", size));
  } catch (const std::exception& e) {
    log_line("realtime", std::string("frame failed: ") + e.what());
    s->hub->send(*s, {{"topic", "phoenix"},
                      {"event", "phx_error"},
                      {"payload", {{"reason", "the frame could not be handled"}}},
                      {"ref", nullptr}});
  }
}

void Realtime::on_closed(SoupWebsocketConnection*, gpointer socket) {
  auto* s = static_cast<Socket*>(socket);
  s->hub->forget(s);
}

void Realtime::on_error(SoupWebsocketConnection*, GError* err, gpointer) {
  // Broken frames and peer resets end in "closed"; nothing else to do here.
  (void)err;
}

// Takes a socket out of both indexes and schedules its release. A second call for the same socket
// returns at once, as long as the pointer is still valid or merely absent from sockets_.
void Realtime::forget(Socket* s) {
  if (!sockets_.count(s)) return;
  sockets_.erase(s);
  // Set before the delayed delete, so that a loop still holding a copy of this pointer skips it.
  s->alive = false;
  for (auto& [topic, join] : s->topics) {
    auto it = topics_.find(topic);
    if (it == topics_.end()) continue;
    it->second.erase(s);
    if (it->second.empty()) topics_.erase(it);
  }
  s->topics.clear();
  g_signal_handler_disconnect(s->ws, s->on_message);
  g_signal_handler_disconnect(s->ws, s->on_closed);
  g_signal_handler_disconnect(s->ws, s->on_error);
  // Released from an idle callback: we may be inside the connection's own signal emission.
  run_when_idle(
      [](gpointer p) -> gboolean {
        auto* sock = static_cast<Socket*>(p);
        g_object_unref(sock->ws);
        delete sock;
        return G_SOURCE_REMOVE;
      },
      s);
}

// Invalid UTF-8 is replaced instead of throwing. This matters for echoed names: event.substr(0,
// 40) counts bytes and can cut a character in half.
void Realtime::send(Socket& s, const json& frame) {
  push(s, frame.dump(-1, ' ', false, json::error_handler_t::replace));
}

void Realtime::push(Socket& s, const std::string& text) {
  if (!s.alive || soup_websocket_connection_get_state(s.ws) != SOUP_WEBSOCKET_STATE_OPEN) return;
  soup_websocket_connection_send_text(s.ws, text.c_str());
  // Adds the frame header to the text: 2, 4 or 10 bytes for an unmasked server frame, so a text of
  // 200 bytes counts as 204.
  s.queued += text.size() + (text.size() < 126 ? 2 : text.size() < 65536 ? 4 : 10);
  // With 5000 bytes queued and 1200 written, 3800 are unread. The min keeps the unsigned
  // subtraction from wrapping when written is ahead of queued.
  if (s.queued - std::min(s.queued, s.counts->written) <= options_.max_queued_bytes) return;
  // A peer that does not read would keep everything sent to it in memory: it is let go.
  while (!s.topics.empty()) {
    // Copied because leave erases the map entry that holds this name.
    std::string topic = s.topics.begin()->first;
    leave(s, topic);
  }
  soup_websocket_connection_close(s.ws, SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION,
                                  "too much unread; reconnect");
}

void Realtime::reply(Socket& s, const std::string& topic, const json& ref,
                     const std::string& status, const json& response, const json& join_ref) {
  json frame = {{"topic", topic},
                {"event", "phx_reply"},
                {"payload", {{"status", status}, {"response", response}}},
                {"ref", ref}};
  // Present only on replies to a join; the other callers leave it null.
  if (!join_ref.is_null()) frame["join_ref"] = join_ref;
  send(s, frame);
}

void Realtime::relay(const std::string& topic, const std::string& text, Socket* sender,
                     bool to_sender) {
  auto it = topics_.find(topic);
  if (it == topics_.end()) return;
  // A copy, since push may drop a slow peer from the topic and so change or erase the set being
  // walked.
  std::vector<Socket*> targets(it->second.begin(), it->second.end());
  for (Socket* t : targets) {
    if ((t == sender && !to_sender) || !t->alive) continue;
    push(*t, text);
  }
}

void Realtime::broadcast(const std::string& channel, const std::string& event,
                         const json& payload) {
  std::string topic = "realtime:" + channel;
  json frame = {{"topic", topic},
                {"event", "broadcast"},
                {"payload", {{"type", "broadcast"}, {"event", event}, {"payload", payload}}},
                {"ref", nullptr}};
  // With no sender to leave out, every member of the channel gets the frame.
  relay(topic, frame.dump(), nullptr, false);
}

// Undoes a join in both indexes and drops the topic when its last member goes. topic must not
// refer to the key inside s.topics, which is erased before the second lookup.
void Realtime::leave(Socket& s, const std::string& topic) {
  s.topics.erase(topic);
  auto it = topics_.find(topic);
  if (it == topics_.end()) return;
  it->second.erase(&s);
  if (it->second.empty()) topics_.erase(it);
}

// Decides whether a token may use a topic and returns the identity behind it, or nothing with the
// reason in why. A missing or null token is passed to identify as an empty string. Without an
// identify callback the identity is empty, and without may_hear no channel is refused.
std::optional<std::string> Realtime::admitted(const std::string& topic, const json& payload,
                                              std::string& why) const {
  std::string token;
  if (payload.is_object() && payload.contains("access_token") &&
      !payload["access_token"].is_null()) {
    if (!payload["access_token"].is_string()) {
      why = "invalid access token";
      return std::nullopt;
    }
    token = payload["access_token"];
  }
  std::optional<std::string> who = options_.identify ? options_.identify(token) : "";
  if (!who) {
    why = "invalid access token";
    return std::nullopt;
  }
  // Cuts off the nine characters of "realtime:", so "realtime:room" is checked as "room".
  // handle_frame has verified the prefix by then.
  if (options_.may_hear && !options_.may_hear(topic.substr(9), *who)) {
    why = "unauthorized";
    return std::nullopt;
  }
  return who;
}

void Realtime::close_topic(Socket& s, const std::string& topic, const std::string& why) {
  // Read before leave, which erases the Join. The socket must be a member, or [] would create an
  // entry here.
  json join_ref = s.topics[topic].join_ref;
  leave(s, topic);
  send(s, {{"topic", topic},
           {"event", "phx_close"},
           {"payload", {{"reason", why}}},
           {"ref", join_ref}});
}

// Asks may_hear again for the members of one channel, using the identity stored at their join or
// last token refresh, and closes the topic for those now refused. The sockets stay connected. The
// set is copied because close_topic edits it.
void Realtime::recheck(const std::string& channel) {
  const std::string topic = "realtime:" + channel;
  auto it = topics_.find(topic);
  if (it == topics_.end()) return;
  for (Socket* s : std::vector<Socket*>(it->second.begin(), it->second.end()))
    if (options_.may_hear && !options_.may_hear(channel, s->topics[topic].who))
      close_topic(*s, topic, "unauthorized");
}

void Realtime::handle_frame(Socket& s, const std::string& text) {
  json frame = parse_json_limited(text, 32);
  auto malformed = [&](const std::string& why) {
    send(s, {{"topic", "phoenix"},
             {"event", "phx_error"},
             {"payload", {{"reason", "malformed frame: " + why}}},
             {"ref", nullptr}});
  };
  if (frame.is_discarded()) return malformed("not JSON");
  if (!frame.is_object()) return malformed("expected an object {topic, event, payload, ref}");
  if (!frame.contains("topic") || !frame["topic"].is_string())
    return malformed("topic must be a string");
  if (!frame.contains("event") || !frame["event"].is_string())
    return malformed("event must be a string");
  json ref = frame.value("ref", json(nullptr));
  // Integer refs are answered as strings: 7 comes back as "7".
  if (ref.is_number_integer()) ref = std::to_string(ref.get<int64_t>());
  if (!ref.is_null() && !ref.is_string()) return malformed("ref must be a string or null");
  const std::string topic = frame["topic"];
  const std::string event = frame["event"];
  json payload = frame.value("payload", json::object());

  if (topic == "phoenix") {
    if (event == "heartbeat") {
      // Only this event renews the clock; a socket that sends nothing but other frames is still
      // closed by sweep.
      s.last_heartbeat_ms = now_ms();
      return reply(s, topic, ref, "ok", json::object());
    }
    return reply(s, topic, ref, "error",
                 {{"reason", "unknown event on phoenix: " + event.substr(0, 40)}});
  }
  // The prefix alone is nine characters, so a topic of that size names no channel. The echoed
  // topic is cut to 255 bytes.
  if (!starts_with(topic, "realtime:") || topic.size() <= 9 || topic.size() > 255)
    return reply(s, topic.substr(0, 255), ref, "error",
                 {{"reason", "topics are realtime:<channel>"}});

  auto joined = s.topics.find(topic);
  if (event == "phx_join") {
    if (!payload.is_object())
      return reply(s, topic, ref, "error", {{"reason", "join payload must be an object"}});
    std::string refusal;
    std::optional<std::string> who = admitted(topic, payload, refusal);
    if (!who) return reply(s, topic, ref, "error", {{"reason", refusal}});
    // Joining a topic again replaces its settings and is not counted as a new one, so it works
    // even at the limit.
    if (joined == s.topics.end() && s.topics.size() >= options_.max_topics_per_socket)
      return reply(s, topic, ref, "error", {{"reason", "too many channels on one socket"}});
    Join join;
    join.join_ref = ref.is_string() ? ref.get<std::string>() : "";
    join.who = *who;
    const json* bc = nullptr;
    if (payload.contains("config") && payload["config"].is_object() &&
        payload["config"].contains("broadcast") && payload["config"]["broadcast"].is_object())
      bc = &payload["config"]["broadcast"];
    if (bc) {
      // Each flag may be absent, null or a boolean; absent and null both count as false.
      for (const char* flag : {"self", "ack"})
        if (bc->contains(flag) && !(*bc)[flag].is_boolean() && !(*bc)[flag].is_null())
          return reply(
              s, topic, ref, "error",
              {{"reason", std::string("config.broadcast.") + flag + " must be a boolean"}});
      join.self = bc->contains("self") && (*bc)["self"] == true;
      join.ack = bc->contains("ack") && (*bc)["ack"] == true;
    }
    s.topics[topic] = join;
    topics_[topic].insert(&s);
    // The ref goes out twice, as the answer's ref and as its join_ref.
    return reply(s, topic, ref, "ok", {{"postgres_changes", json::array()}}, ref);
  }
  // Everything below needs an existing join on this topic.
  if (joined == s.topics.end())
    return reply(s, topic, ref, "error", {{"reason", "unmatched topic"}});
  if (event == "phx_leave") {
    // Copied first, since leave invalidates joined. The peer gets the reply to its request and
    // then a phx_close carrying the ref of its join.
    json join_ref = joined->second.join_ref;
    leave(s, topic);
    reply(s, topic, ref, "ok", json::object());
    send(
        s,
        {{"topic", topic}, {"event", "phx_close"}, {"payload", json::object()}, {"ref", join_ref}});
    return;
  }
  if (event == "broadcast") {
    // The payload is passed on as received, and the frame is serialized once for all receivers.
    json out = {{"topic", topic}, {"event", "broadcast"}, {"payload", payload}, {"ref", nullptr}};
    relay(topic, out.dump(-1, ' ', false, json::error_handler_t::replace), &s, joined->second.self);
    if (joined->second.ack) reply(s, topic, ref, "ok", json::object());
    return;
  }
  if (event == "access_token") {
    // A refreshed token is checked again: a channel it may not hear any more is closed.
    std::string refusal;
    // Success only updates the identity that recheck uses; no reply is sent.
    if (std::optional<std::string> who = admitted(topic, payload, refusal))
      joined->second.who = *who;
    else
      close_topic(s, topic, refusal);
    return;
  }
  reply(s, topic, ref, "error", {{"reason", "unsupported event " + event.substr(0, 40)}});
}

gboolean Realtime::sweep(gpointer self) {
  auto* hub = static_cast<Realtime*>(self);
  int64_t limit = static_cast<int64_t>(hub->options_.heartbeat_timeout_s * 1000);
  int64_t now = now_ms();
  // A copy, because closing can lead to on_closed and forget, which erase from sockets_. Sockets
  // already closing are skipped.
  for (Socket* s : std::vector<Socket*>(hub->sockets_.begin(), hub->sockets_.end())) {
    if (s->alive && now - s->last_heartbeat_ms > limit &&
        soup_websocket_connection_get_state(s->ws) == SOUP_WEBSOCKET_STATE_OPEN) {
      soup_websocket_connection_close(s->ws, SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION,
                                      "heartbeat timeout");
    }
  }
  return G_SOURCE_CONTINUE;
}

// Starts the closing handshake only. Sockets stay in sockets_ until their "closed" signal arrives
// or the destructor forgets them.
void Realtime::close_all() {
  for (Socket* s : std::vector<Socket*>(sockets_.begin(), sockets_.end())) {
    if (s->alive && soup_websocket_connection_get_state(s->ws) == SOUP_WEBSOCKET_STATE_OPEN)
      soup_websocket_connection_close(s->ws, SOUP_WEBSOCKET_CLOSE_GOING_AWAY,
                                      "server shutting down");
  }
}

}  // namespace talmeris
