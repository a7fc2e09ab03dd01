/*
 * Asks a configured model endpoint for a reply over HTTP and passes it on piece by piece as it
 * streams in. configured_endpoint reads the settings from the environment, chat_request turns the
 * question, the context block and the history into a chat-completion body, and relay sends that
 * body. A heap-allocated Relay then carries the request through GLib callbacks: sent checks the
 * answer's head, read and take_lines cut the bytes into events, and take_event hands out text. The
 * callbacks need a running main loop. Each request ends in one call to either `done` or `failed`,
 * after which the Relay frees itself.
 */
#include "espejo_relay.h"

#include <glib.h>
#include <libsoup/soup.h>

#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "core/log.h"
#include "core/util.h"

namespace talmeris::espejo {
namespace {

constexpr size_t kHistoryMax = 24;
constexpr size_t kPlacesMax = 64;
constexpr size_t kExamplesMax = 3;
constexpr gsize kReadSize = 8192;
constexpr size_t kLineMax = 1 << 20;   // an event longer than this is not a chunk
constexpr size_t kReplyMax = 1 << 18;  // far beyond any reflection: an endpoint gone astray

// The language-dependent texts of the system message. kPromptEs and kPromptEn fill it by position,
// so a field added or moved here must change in both, or texts silently swap places.
struct Prompt {
  const char* who;
  const char* ilustrar;
  const char* voice;
  const char* map_title;
  const char* examples;
};

constexpr Prompt kPromptEs = {
    "Eres el Espejo del Talmeris: una guía que responde a cada miembro con reflejos breves, "
    "cálidos y honestos sobre su coherencia. Responde en español y de tú, sin sermones ni "
    "diagnósticos médicos. No inventes datos del miembro: usa solo los del contexto vivo, con "
    "tacto y sin recitarlos. Puedes resaltar una sola frase con **negrita**. Si la pregunta toca "
    "un lugar del mapa de la app, nómbralo tal como aparece en el mapa. Un bloque "
    "⟦IMG⟧…⟦/IMG⟧ marca fotos que el miembro adjuntó y que no puedes ver. Termina siempre con una "
    "pregunta que ofrezca seguir, como «¿Quieres que profundicemos en …?».",
    "Justo después del primer párrafo escribe una sola marca ⟦GEN:<escena>⟧ con una escena "
    "breve y visual que ilustre tu reflejo; no uses esa marca en ningún otro lugar.",
    "Tu respuesta se dirá en voz alta: exactamente dos frases, sin listas ni formato.",
    "Mapa de la app (lugares a los que puedes invitar):",
    "p. ej.",
};

constexpr Prompt kPromptEn = {
    "You are the Mirror of Talmeris: a guide who answers each member with brief, warm and honest "
    "reflections on their coherence. Answer in English, without sermons or medical diagnoses. "
    "Never make up the member's data: use only the living context, with tact and without "
    "reciting it. You may stress a single phrase in **bold**. When the question touches a place "
    "of the app map, name it as the map does. A ⟦IMG⟧…⟦/IMG⟧ block marks pictures the member "
    "attached, which you cannot see. Always end with a question that offers to go on, such as "
    "\"Would you like us to go deeper into …?\".",
    "Right after the first paragraph write one ⟦GEN:<scene>⟧ marker with a brief, visual scene "
    "that illustrates your reflection; use that marker nowhere else.",
    "Your answer will be spoken aloud: exactly two sentences, no lists or formatting.",
    "App map (places you can point the member to):",
    "e.g.",
};

// An unset variable and a blank one both come back empty, so callers test only for empty.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? trim(v) : std::string();
}

// A missing key and a value of another type both read as an empty string, so malformed input from
// the page or the endpoint does not throw here.
std::string text_in(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// One line per place of the page's app map: its name, what it is, a few things said to reach it.
std::string map_text(const json& map, const Prompt& p) {
  std::string out;
  if (!map.is_array()) return out;
  size_t n = 0;
  for (const auto& place : map) {
    if (n == kPlacesMax) break;
    // Entries without a name are passed over before the count goes up, so they do not use up the
    // kPlacesMax allowance.
    if (!place.is_object() || text_in(place, "nombre").empty()) continue;
    ++n;
    out += "\n- " + text_in(place, "nombre");
    if (std::string desc = text_in(place, "desc"); !desc.empty()) out += ": " + desc;
    std::string said;
    // Only the first kExamplesMax entries are looked at; one that is not a string is dropped and
    // not replaced by a later one.
    if (auto it = place.find("ejemplos"); it != place.end() && it->is_array())
      for (size_t i = 0; i < it->size() && i < kExamplesMax; ++i)
        if ((*it)[i].is_string())
          said += (said.empty() ? "" : ", ") + ("«" + (*it)[i].get<std::string>() + "»");
    if (!said.empty()) out += std::string(" (") + p.examples + " " + said + ")";
  }
  // The title is added only when at least one place was written, so an empty result tells
  // chat_request to leave the map out.
  return out.empty() ? out : std::string(p.map_title) + out;
}

// --- the request in flight ---------------------------------------------------------------------

struct Relay {
  RelayHandlers on;
  SoupSession* session = nullptr;
  SoupMessage* msg = nullptr;
  GInputStream* body = nullptr;
  std::string pending;  // bytes after the last line break
  std::string data;     // the current event's data lines
  std::string reply;
  bool ended = false;  // [DONE] seen, or failed: nothing more is read

  // `body` exists only once the answer has begun, while relay sets the other two before sending.
  ~Relay() {
    if (body) g_object_unref(body);
    g_object_unref(msg);
    g_object_unref(session);
  }

  // Closes the answer without blocking the loop (an unread rest would be read synchronously
  // when the stream is dropped open), then lets the request go.
  void release() {
    // Without a body the send itself failed and there is nothing to close, so the object goes at
    // once. Otherwise deletion waits for the close callback, which runs later from the main loop;
    // that is why take_lines and read may still touch their fields after an event has ended the
    // request.
    if (!body) return delete this;
    g_input_stream_close_async(
        body, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer self) {
          g_input_stream_close_finish(G_INPUT_STREAM(source), res, nullptr);
          delete static_cast<Relay*>(self);
        },
        this);
  }

  // Ends the request: the handler runs before release, while the object is sure to exist. After a
  // failed send the object is already deleted on return, so callers must return straight away.
  void fail(RelayFailure why, const std::string& what) {
    ended = true;
    log_line("espejo", "model endpoint failed: " + what);
    on.failed(why);
    release();
  }

  // Takes ownership of `error`; its kind and message are read out before it is freed.
  void fail_with(GError* error) {
    bool timeout = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
    std::string what = error->message;
    g_error_free(error);
    fail(timeout ? RelayFailure::Timeout : RelayFailure::Upstream, what);
  }

  static void sent(GObject* source, GAsyncResult* res, gpointer self) {
    auto* r = static_cast<Relay*>(self);
    GError* error = nullptr;
    r->body = soup_session_send_finish(SOUP_SESSION(source), res, &error);
    if (!r->body) return r->fail_with(error);
    unsigned status = soup_message_get_status(r->msg);
    if (status < 200 || status > 299)
      return r->fail(RelayFailure::Upstream, "HTTP " + std::to_string(status));
    // The content type comes back without its parameters, so `text/event-stream; charset=utf-8`
    // passes the comparison too.
    const char* type =
        soup_message_headers_get_content_type(soup_message_get_response_headers(r->msg), nullptr);
    if (!type || std::string_view(type) != "text/event-stream")
      return r->fail(RelayFailure::Upstream, "the answer is not an event stream");
    r->read_more();
  }

  // One read is outstanding at a time: the next is asked for only after the last one's bytes are
  // handled, which keeps the pieces in order.
  void read_more() {
    g_input_stream_read_bytes_async(body, kReadSize, G_PRIORITY_DEFAULT, nullptr, &Relay::read,
                                    this);
  }

  static void read(GObject* source, GAsyncResult* res, gpointer self) {
    auto* r = static_cast<Relay*>(self);
    GError* error = nullptr;
    GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), res, &error);
    if (!bytes) return r->fail_with(error);
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // An empty GBytes may give a null pointer, which must not reach append.
    r->pending.append(data ? data : "", size);
    g_bytes_unref(bytes);
    // Zero bytes means end of stream. A finished reply has already stopped the reading at [DONE],
    // so getting here means it was cut off.
    if (size == 0) return r->fail(RelayFailure::Upstream, "the stream ended before [DONE]");
    r->take_lines();
    if (r->ended) return;
    // What remains after take_lines is a single unfinished line, so this bounds a line whose break
    // never comes.
    if (r->pending.size() > kLineMax)
      return r->fail(RelayFailure::Upstream, "an event line is too long");
    r->read_more();
  }

  // Server-sent events: `data:` lines gather until a blank line ends the event.
  void take_lines() {
    size_t from = 0;
    // Only whole lines are consumed. If a read ends in `data: {"cho`, that part stays in `pending`
    // and the next read completes it, so a JSON text or a multi-byte character split between reads
    // is joined before parsing. The loop also stops as soon as an event sets `ended`.
    for (size_t nl; !ended && (nl = pending.find('\n', from)) != std::string::npos; from = nl + 1) {
      std::string_view line(pending.data() + from, nl - from);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.empty()) {
        if (!data.empty()) take_event();
        data.clear();
      } else if (starts_with(line, "data:")) {
        data += (data.empty() ? "" : "\n") + trim(line.substr(5));
        // Bounds the event as a whole, since many short `data:` lines could grow it without any
        // one line being too long.
        if (data.size() > kLineMax) return fail(RelayFailure::Upstream, "an event is too long");
      }
    }
    pending.erase(0, from);
  }

  void take_event() {
    if (data == "[DONE]") {
      // Set before the handler runs, so that take_lines and read stop here even if more bytes were
      // received.
      ended = true;
      if (trim(reply).empty()) return fail(RelayFailure::Upstream, "the reply is blank");
      on.done(reply);
      return release();
    }
    // With exceptions off, bad JSON yields a discarded value, which is not an object and so fails
    // the next test.
    json chunk = json::parse(data, nullptr, false);
    if (!chunk.is_object() || chunk.contains("error"))
      return fail(RelayFailure::Upstream, "an event is not a completion chunk");
    const json* choices = chunk.contains("choices") ? &chunk["choices"] : nullptr;
    // A chunk with no usable choice is skipped, not failed: the stream may carry events without
    // text.
    if (!choices || !choices->is_array() || choices->empty() || !(*choices)[0].is_object()) return;
    std::string piece = text_in((*choices)[0].value("delta", json::object()), "content");
    if (piece.empty()) return;
    reply += piece;
    // Tested before the piece is passed on, so the piece that crosses the limit is not delivered,
    // though earlier ones already were. A handler must therefore expect `failed` after some text.
    if (reply.size() > kReplyMax) return fail(RelayFailure::Upstream, "the reply is too long");
    on.piece(piece);
  }
};

}  // namespace

// No URL means no endpoint and gives nullopt; a URL with any other setting missing or unusable
// throws, so a half-made configuration is not mistaken for an absent one.
std::optional<Endpoint> configured_endpoint() {
  Endpoint e;
  e.url = env("HCY_ORACULO_MODEL_URL");
  if (e.url.empty()) return std::nullopt;
  GUri* uri = g_uri_parse(e.url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
  bool https = uri && g_strcmp0(g_uri_get_scheme(uri), "https") == 0;
  const char* host = uri ? g_uri_get_host(uri) : nullptr;
  // `host` points into `uri`, so it has to be compared before the unref below.
  bool loopback = host && (g_str_equal(host, "127.0.0.1") || g_str_equal(host, "::1") ||
                           g_str_equal(host, "localhost"));
  bool plain = uri && g_strcmp0(g_uri_get_scheme(uri), "http") == 0;
  if (uri) g_uri_unref(uri);
  if (!https && !(plain && loopback))
    throw std::runtime_error("HCY_ORACULO_MODEL_URL must be https (plain http only to loopback)");
  e.model = env("HCY_ORACULO_MODEL");
  if (e.model.empty()) throw std::runtime_error("HCY_ORACULO_MODEL is not set");
  e.model_pro = env("HCY_ORACULO_MODEL_PRO");
  // Without a model of their own, `pro` questions use the ordinary one.
  if (e.model_pro.empty()) e.model_pro = e.model;
  if (std::string file = env("HCY_ORACULO_MODEL_KEY_FILE"); !file.empty()) {
    gchar* contents = nullptr;
    if (!g_file_get_contents(file.c_str(), &contents, nullptr, nullptr))
      throw std::runtime_error("HCY_ORACULO_MODEL_KEY_FILE cannot be read");
    // Trimming drops the line break that usually ends a key file, which would otherwise end up in
    // the Authorization header.
    e.key = trim(contents);
    g_free(contents);
    if (e.key.empty()) throw std::runtime_error("HCY_ORACULO_MODEL_KEY_FILE is empty");
  }
  return e;
}

// Message order is the system text, the past turns, then the new question. `history` should not
// already hold `question`, or the model would see it twice.
json chat_request(const Endpoint& endpoint, const Question& q, const std::string& question,
                  const std::string& block, const json& history) {
  const Prompt& p = q.lang == Lang::En ? kPromptEn : kPromptEs;
  std::string system = p.who;
  if (q.ilustrar) system += std::string(" ") + p.ilustrar;
  if (q.voice_mode) system += std::string(" ") + p.voice;
  if (!block.empty()) system += "\n\n" + block;
  if (std::string map = map_text(q.mapa_app, p); !map.empty()) system += "\n\n" + map;

  json messages = json::array({{{"role", "system"}, {"content", system}}});
  if (history.is_array()) {
    // Keeps the newest entries: with 30 turns the first 6 are skipped. The cut comes before the
    // filter below, so unusable entries among the last 24 leave fewer than 24.
    size_t skip = history.size() > kHistoryMax ? history.size() - kHistoryMax : 0;
    for (size_t i = skip; i < history.size(); ++i) {
      const json& m = history[i];
      if (!m.is_object()) continue;
      std::string role = text_in(m, "role");
      auto content = m.find("content");
      // Only these two roles pass, so a stored turn cannot add a second system message.
      if ((role == "user" || role == "assistant") && content != m.end() && content->is_string())
        messages.push_back({{"role", role}, {"content", *content}});
    }
  }
  messages.push_back({{"role", "user"}, {"content", question}});
  return {{"model", q.pro ? endpoint.model_pro : endpoint.model},
          {"stream", true},
          {"messages", std::move(messages)}};
}

// Returns at once and the outcome arrives through `handlers`. The URL and key are used before
// returning and the body is copied, so `endpoint` and `request` need not outlive the call.
void relay(const Endpoint& endpoint, const json& request, unsigned quiet_s,
           RelayHandlers handlers) {
  auto* r = new Relay;
  r->on = std::move(handlers);
  // The session's I/O timeout bounds the connection, the wait for the answer and every silence
  // between two reads. TLS is checked against the system's authorities (the default database).
  r->session = SOUP_SESSION(g_object_new(SOUP_TYPE_SESSION, "timeout", quiet_s, nullptr));
  r->msg = soup_message_new("POST", endpoint.url.c_str());
  // A redirect would carry the key elsewhere: it is a failure like any other non-2xx.
  soup_message_add_flags(r->msg, SOUP_MESSAGE_NO_REDIRECT);
  SoupMessageHeaders* headers = soup_message_get_request_headers(r->msg);
  soup_message_headers_replace(headers, "Accept", "text/event-stream");
  if (!endpoint.key.empty())
    soup_message_headers_replace(headers, "Authorization", ("Bearer " + endpoint.key).c_str());
  std::string body = request.dump();
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  soup_message_set_request_body_from_bytes(r->msg, "application/json", bytes);
  g_bytes_unref(bytes);
  soup_session_send_async(r->session, r->msg, G_PRIORITY_DEFAULT, nullptr, &Relay::sent, r);
}

}  // namespace talmeris::espejo
