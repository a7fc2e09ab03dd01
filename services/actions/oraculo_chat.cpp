// The Mirror's server function, `oraculo-chat`. Every body carries the member's session token;
// `mode` picks what is asked, and a body without one is a conversation turn. Each mode reaches
// the caller's own threads only: another member's thread id is answered as unknown.
//
// Modes:
// - "context" {lang}: the living-context snapshot as the Mirror would read it now,
//   `{ok, enabled, context, block}` (`block` in the member's language, empty when off);
// - "history" {conversation_id?}: `{ok, conversation_id, messages: [{role, content}]}`, the
//   member's latest thread when no id is given (`conversation_id: null` when there is none);
// - "list": `{ok, conversations: [{id, title}]}`, most recently used first;
// - "rename" {conversation_id, title}: whitespace collapsed, at most 80 characters, not blank;
// - "clear" {conversation_id}: the thread and its messages go;
// - "usage": the member's counts in their rolling windows and when the oldest use is released.
// A mode this table does not name is a parameter error; an unknown thread `{ok:false, not_found}`.
//
// Turns {message, history, lang, mapa_app, images?, model?, conversation_id?, stream?, …}:
// - the thread is the one named (when the member's), a new one for "new" or an id that is not
//   the member's, else the member's latest; its title is the first question (60 characters);
// - 150 reflections per member in any rolling 24 h, a deep one (`model: "pro"`) costing 8:
//   past it `rate_limited` (`profundo: true` when only the deep cost does not fit); all members
//   together are held to HCY_ORACULO_GLOBAL_LIMIT reflections per rolling hour when set
//   (`reason: "global_limit"`). Refusals are plain JSON with status 429;
// - attached pictures (at most 4 read, JPEG or PNG in base64) leave a ⟦IMG⟧…⟦/IMG⟧ block in the
//   stored question, returned as `stored_user_content`; one that does not decode answers
//   `vision_failed` and nothing is stored or counted;
// - before answering, threads quiet for HCY_ESPEJO_MEMORIA_QUIETO seconds (three hours) are
//   learned into the living context's memory note while the member keeps memory on; a thread
//   with any turn made while memory was off is never learned;
// - the reply comes from the local responder; both messages are stored before anything is
//   sent, so a member who leaves mid-stream finds the whole turn in the thread;
// - with a model endpoint set (espejo_relay.h) the reply comes from it instead, handed the
//   living-context block, the app map and the history: its pieces are relayed as they arrive
//   and both messages are stored once it has ended, even when the member has left. A failure
//   stores nothing, gives the reflection back and answers `{ok: false, error: "upstream"}` (or
//   "timeout"), 502 (504) when plain, as the `done` of a stream that has begun. It fails as a
//   timeout when the page's wait (75 s, 135 s deep; HCY_ORACULO_ESPERA seconds) is over before
//   the page heard anything, as the page has then given up and offers a retry; a thread deleted
//   while its reply was relayed stays deleted: nothing stored, the reflection given back,
//   `not_found`;
// - with `stream: true` the answer is an event stream: `p` ticks while a deep reflection
//   thinks, `d` pieces (of a few words 30 ms apart from the local responder), then `done` with
//   the plain answer `{ok, reply, conversation_id, soft_error, ilustrar_eco,
//   stored_user_content?}`.
#include <glib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <string_view>

#include "app.h"
#include "core/iso_time.h"
#include "core/log.h"
#include "core/util.h"
#include "espejo_context.h"
#include "espejo_relay.h"
#include "espejo_responder.h"
#include "gateway/registry.h"

namespace talmeris {
namespace {

constexpr int64_t kHourMs = 3600 * 1000LL;
constexpr int64_t kDayMs = 24 * kHourMs;
constexpr int64_t kMonthMs = 30 * kDayMs;
constexpr int64_t kDailyReflections = 150;
constexpr int64_t kDeepCost = 8;
constexpr size_t kMaxPictures = 4;
constexpr size_t kMessageMax = 8000;
constexpr long kTitleMax = 80;
constexpr long kFirstTitleMax = 60;
constexpr unsigned kPieceMs = 30;
constexpr int kPieceWords = 3;
constexpr int kDeepTicks = 4;
constexpr unsigned kTickMs = 2000;  // while a model endpoint thinks deeply
// The silences a model endpoint may keep, as long as the page waits for a stream's next piece.
constexpr unsigned kQuietS = 40;
constexpr unsigned kQuietDeepS = 75;
// How long the page waits for a turn before it hears anything, then gives up and offers a retry.
constexpr unsigned kPageWaitS = 75;
constexpr unsigned kPageWaitDeepS = 135;
constexpr size_t kMemoryItems = 8;

namespace sql {
constexpr std::string_view kThreadOf = R"sql(
SELECT id FROM espejo_hilos WHERE id = ? AND user_id = ?
)sql";
constexpr std::string_view kLatestThread = R"sql(
SELECT id FROM espejo_hilos WHERE user_id = ? ORDER BY updated_at DESC, rowid DESC LIMIT 1
)sql";
constexpr std::string_view kNewThread = R"sql(
INSERT INTO espejo_hilos (id, user_id, title, created_at, updated_at, learnable)
VALUES (?, ?, ?, ?, ?, ?)
)sql";
constexpr std::string_view kTouchThread = R"sql(
UPDATE espejo_hilos SET updated_at = ?, learnable = learnable AND ? WHERE id = ?
)sql";
constexpr std::string_view kMessages = R"sql(
SELECT role, content FROM espejo_mensajes WHERE hilo_id = ? ORDER BY id
)sql";
constexpr std::string_view kAddMessage = R"sql(
INSERT INTO espejo_mensajes (hilo_id, role, content, created_at) VALUES (?, ?, ?, ?)
)sql";
constexpr std::string_view kThreads = R"sql(
SELECT id, title FROM espejo_hilos WHERE user_id = ? ORDER BY updated_at DESC, rowid DESC
LIMIT 200
)sql";
constexpr std::string_view kRename = R"sql(
UPDATE espejo_hilos SET title = ? WHERE id = ? AND user_id = ?
)sql";
constexpr std::string_view kDelete = R"sql(
DELETE FROM espejo_hilos WHERE id = ? AND user_id = ?
)sql";
constexpr std::string_view kReflections = R"sql(
SELECT COALESCE(SUM(units), 0) AS used, MIN(at) AS oldest FROM espejo_reflejos
WHERE user_id = ? AND at > ?
)sql";
constexpr std::string_view kAllReflections = R"sql(
SELECT COALESCE(SUM(units), 0) FROM espejo_reflejos WHERE at > ?
)sql";
constexpr std::string_view kRecordReflection = R"sql(
INSERT INTO espejo_reflejos (user_id, units, at) VALUES (?, ?, ?)
)sql";
constexpr std::string_view kGiveBackReflection = R"sql(
DELETE FROM espejo_reflejos WHERE id = ?
)sql";
constexpr std::string_view kPictures = R"sql(
SELECT COUNT(*) AS used, MIN(at) AS oldest FROM espejo_imagenes WHERE user_id = ? AND at > ?
)sql";
constexpr std::string_view kVoice = R"sql(
SELECT COALESCE(SUM(units), 0) AS used, MIN(at) AS oldest FROM voz_usos
WHERE user_id = ? AND at > ?
)sql";
constexpr std::string_view kMemoryRow = R"sql(
SELECT note, rewrite_requested_at, updated_at FROM espejo_memoria WHERE user_id = ?
)sql";
constexpr std::string_view kNewlyQuiet = R"sql(
SELECT title FROM espejo_hilos
WHERE user_id = ? AND learnable = 1 AND updated_at <= ? AND updated_at > ?
ORDER BY updated_at DESC, rowid DESC LIMIT 8
)sql";
constexpr std::string_view kWriteNote = R"sql(
INSERT INTO espejo_memoria (user_id, note, rewrite_requested_at, updated_at) VALUES (?, ?, NULL, ?)
ON CONFLICT (user_id) DO UPDATE SET note = excluded.note, rewrite_requested_at = NULL,
                                    updated_at = excluded.updated_at
)sql";
constexpr std::string_view kIsAdmin = R"sql(
SELECT COALESCE(MAX(is_admin), 0) FROM profiles WHERE clerk_user_id = ?
)sql";
}  // namespace sql

const json& field(const json& body, const char* key) {
  static const json none;
  auto it = body.find(key);
  return it == body.end() ? none : *it;
}

std::string text_of(const json& body, const char* key) {
  const json& v = field(body, key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

bool flag(const json& body, const char* key) { return field(body, key) == true; }

std::string clean_title(const std::string& raw, long max) {
  std::optional<std::string> title = espejo::collapsed(raw, max);
  if (!title) bad_params("title is not text");
  return *title;
}

// The member's thread `id`, or nullopt when it is not one of theirs.
std::optional<std::string> own_thread(Db& db, const std::string& user_id, const json& id) {
  if (!id.is_string()) return std::nullopt;
  if (!db.one(sql::kThreadOf, id.get<std::string>(), user_id)) return std::nullopt;
  return id.get<std::string>();
}

json not_found() { return {{"ok", false}, {"error", "not_found"}}; }

void context_mode(FunctionCall& call, const Member& member) {
  Db& db = call.app.db();
  Transaction tx(db, false);
  espejo::Snapshot s = espejo::build_snapshot(db, member.user_id, call.now_ms,
                                              espejo::lang_of(field(call.body, "lang")));
  tx.commit();
  call.answer(200,
              {{"ok", true}, {"enabled", s.enabled}, {"context", s.context}, {"block", s.block}});
}

void history_mode(FunctionCall& call, const Member& member) {
  Db& db = call.app.db();
  Transaction tx(db, false);
  const json& asked = field(call.body, "conversation_id");
  std::optional<std::string> id;
  if (asked.is_null()) {
    if (auto row = db.one(sql::kLatestThread, member.user_id)) id = (*row)["id"];
  } else {
    id = own_thread(db, member.user_id, asked);
    if (!id) return call.answer(200, not_found());
  }
  json messages = json::array();
  if (id)
    for (auto& row : db.rows(sql::kMessages, *id)) messages.push_back(std::move(row));
  tx.commit();
  call.answer(
      200,
      {{"ok", true}, {"conversation_id", id ? json(*id) : json(nullptr)}, {"messages", messages}});
}

void list_mode(FunctionCall& call, const Member& member) {
  Db& db = call.app.db();
  Transaction tx(db, false);
  json list = json::array();
  for (auto& row : db.rows(sql::kThreads, member.user_id)) list.push_back(std::move(row));
  tx.commit();
  call.answer(200, {{"ok", true}, {"conversations", list}});
}

void rename_mode(FunctionCall& call, const Member& member) {
  std::string title = clean_title(text_of(call.body, "title"), kTitleMax);
  if (title.empty()) bad_params("title is blank");
  Db& db = call.app.db();
  Transaction tx(db, true);
  const json& id = field(call.body, "conversation_id");
  if (!id.is_string() || db.exec(sql::kRename, title, id.get<std::string>(), member.user_id) == 0)
    return call.answer(200, not_found());
  tx.commit();
  call.answer(200, {{"ok", true}, {"conversation_id", id}, {"title", title}});
}

void clear_mode(FunctionCall& call, const Member& member) {
  Db& db = call.app.db();
  Transaction tx(db, true);
  const json& id = field(call.body, "conversation_id");
  if (!id.is_string() || db.exec(sql::kDelete, id.get<std::string>(), member.user_id) == 0)
    return call.answer(200, not_found());
  tx.commit();
  call.answer(200, {{"ok", true}});
}

// A window's count and the moment its oldest use is released (null when nothing is used).
std::pair<int64_t, json> window(Db& db, std::string_view sql, const std::string& user_id,
                                int64_t now_ms, int64_t span_ms) {
  auto row = db.one(sql, user_id, now_ms - span_ms);
  int64_t used = row ? (*row)["used"].get<int64_t>() : 0;
  json frees = row && (*row)["oldest"].is_number() && used > 0
                   ? json(iso_from_ms((*row)["oldest"].get<int64_t>() + span_ms))
                   : json(nullptr);
  return {used, frees};
}

void usage_mode(FunctionCall& call, const Member& member) {
  Db& db = call.app.db();
  Transaction tx(db, false);
  const std::string& uid = member.user_id;
  auto [reflections, reflections_free] = window(db, sql::kReflections, uid, call.now_ms, kDayMs);
  auto [pictures, pictures_free] = window(db, sql::kPictures, uid, call.now_ms, kDayMs);
  auto [voice_day, voice_day_free] = window(db, sql::kVoice, uid, call.now_ms, kDayMs);
  auto [voice_month, voice_month_free] = window(db, sql::kVoice, uid, call.now_ms, kMonthMs);
  bool admin = db.scalar_int(sql::kIsAdmin, uid).value_or(0) != 0;
  tx.commit();
  call.answer(200, {{"ok", true},
                    {"carril", admin ? "admin" : "miembro"},
                    {"reflejos_dia", reflections},
                    {"libera_reflejos", reflections_free},
                    {"imagenes_dia", pictures},
                    {"libera_imagenes", pictures_free},
                    {"voz_dia_unidades", voice_day},
                    {"libera_voz_dia", voice_day_free},
                    {"voz_mes_unidades", voice_month},
                    {"libera_voz_mes", voice_month_free}});
}

// Whether `b64` holds a whole JPEG or PNG picture.
bool picture_decodes(const json& b64) {
  if (!b64.is_string() || b64.get_ref<const std::string&>().empty()) return false;
  gsize size = 0;
  guchar* bytes = g_base64_decode(b64.get_ref<const std::string&>().c_str(), &size);
  bool ok = false;
  if (bytes && size > 16) {
    bool jpeg = bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF &&
                bytes[size - 2] == 0xFF && bytes[size - 1] == 0xD9;
    static const guchar kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    bool png = std::equal(std::begin(kPng), std::end(kPng), bytes);
    ok = jpeg || png;
  }
  g_free(bytes);
  return ok;
}

// The pictures of a turn: `images`, else the single `image_b64`; at most four are read.
std::vector<json> pictures_of(const json& body) {
  std::vector<json> out;
  const json& images = field(body, "images");
  if (images.is_array()) {
    for (const auto& img : images) {
      if (out.size() == kMaxPictures) break;
      out.push_back(img.is_object() ? field(img, "b64") : json());
    }
  } else if (field(body, "image_b64").is_string()) {
    out.push_back(field(body, "image_b64"));
  }
  return out;
}

// How long a thread stays untouched before the memory note learns it (HCY_ESPEJO_MEMORIA_QUIETO,
// seconds; three hours unless set).
int64_t quiet_ms() {
  const char* v = std::getenv("HCY_ESPEJO_MEMORIA_QUIETO");
  return (v ? std::strtoll(v, nullptr, 10) : 3 * 3600) * 1000;
}

// The memory note: the titles of the member's conversations, newest first, eight at most.
// Threads that went quiet since the last writing are added in front; a rewrite asked for starts
// the list again from every quiet thread; a forgotten note starts from what goes quiet after.
// Called only while the member keeps memory on; threads with a turn made with it off are skipped.
void learn_memory(Db& db, const std::string& user_id, int64_t now_ms, espejo::Lang lang) {
  auto row = db.one(sql::kMemoryRow, user_id);
  bool rewrite = row && (*row)["rewrite_requested_at"].is_number();
  int64_t quiet = quiet_ms();
  int64_t since = row && !rewrite ? (*row)["updated_at"].get<int64_t>() - quiet : INT64_MIN;
  std::vector<std::string> items;
  for (const auto& t : db.rows(sql::kNewlyQuiet, user_id, now_ms - quiet, since))
    items.push_back("«" + t["title"].get<std::string>() + "»");
  if (items.empty()) return;
  if (row && !rewrite && (*row)["note"].is_string()) {
    std::string old = (*row)["note"].get<std::string>();
    size_t from = old.find("«");
    for (size_t at = from; at != std::string::npos && items.size() < kMemoryItems;) {
      size_t end = old.find("; ", at);
      std::string item = old.substr(at, end == std::string::npos ? end : end - at);
      if (std::find(items.begin(), items.end(), item) == items.end()) items.push_back(item);
      at = end == std::string::npos ? end : end + 2;
    }
  }
  std::string note =
      lang == espejo::Lang::En ? "Recent conversations: " : "Conversaciones recientes: ";
  for (size_t i = 0; i < items.size() && i < kMemoryItems; ++i) note += (i ? "; " : "") + items[i];
  db.exec(sql::kWriteNote, user_id, note, now_ms);
}

// The page's wait for a turn it has heard nothing of (HCY_ORACULO_ESPERA seconds when set).
unsigned page_wait_ms(bool deep) {
  const char* v = std::getenv("HCY_ORACULO_ESPERA");
  unsigned long wait_s = v ? std::strtoul(v, nullptr, 10) : deep ? kPageWaitDeepS : kPageWaitS;
  return static_cast<unsigned>(wait_s * 1000);
}

int64_t global_limit() {
  const char* v = std::getenv("HCY_ORACULO_GLOBAL_LIMIT");
  return v ? std::strtoll(v, nullptr, 10) : 0;
}

// Space-separated pieces of `kPieceWords` words each; joined they give `text` back exactly.
std::vector<std::string> pieces_of(const std::string& text) {
  std::vector<std::string> out;
  std::string piece;
  int words = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    piece += text[i];
    bool ends_word = (text[i] == ' ' || text[i] == '\n') && i + 1 < text.size() &&
                     text[i + 1] != ' ' && text[i + 1] != '\n';
    if (ends_word && ++words == kPieceWords) {
      out.push_back(std::move(piece));
      piece.clear();
      words = 0;
    }
  }
  if (!piece.empty()) out.push_back(std::move(piece));
  return out;
}

std::string event(const json& data) { return "data: " + data.dump() + "\n\n"; }

// Writes one prepared event every `kPieceMs`, then ends the stream.
struct Stream {
  std::shared_ptr<Reply> reply;
  std::vector<std::string> events;
  size_t next = 0;
  GSource* source = nullptr;

  static int tick(void* data) {
    auto* s = static_cast<Stream*>(data);
    if (s->reply->closed() || s->next == s->events.size()) {
      s->reply->finish();
      GSource* source = s->source;
      delete s;
      g_source_unref(source);
      return G_SOURCE_REMOVE;
    }
    s->reply->write(s->events[s->next++]);
    return G_SOURCE_CONTINUE;
  }
};

void stream_answer(FunctionCall& call, const json& done, const std::string& reply, bool deep) {
  auto* s = new Stream;
  s->reply = call.defer();
  if (deep)
    for (int i = 1; i <= kDeepTicks; ++i) s->events.push_back(event({{"p", i}}));
  for (auto& piece : pieces_of(reply)) s->events.push_back(event({{"d", piece}}));
  s->events.push_back(event({{"done", done}}));
  s->reply->start_stream(200, "text/event-stream; charset=utf-8");
  s->source = schedule_every(kPieceMs, &Stream::tick, s);
}

// What a turn settled before its reply is written.
struct Turn {
  std::string user_id;
  std::optional<std::string> thread;  // the member's thread it continues; none: a new one
  std::string title;                  // of a new thread
  std::string stored;                 // the question as stored
  bool remember = true;               // memory on: the thread may be learned
  bool pictures = false;
  bool ilustrar = false;
  int64_t reflection = 0;  // the row that counts it
};

// Stores both messages and gives the plain answer; nullopt, storing nothing, when the thread
// continued was deleted meanwhile (a relayed turn outlives its thread): what the member deleted
// does not come back as a new thread.
std::optional<json> store_turn(Db& db, Turn& t, const std::string& reply, int64_t now_ms) {
  if (t.thread && !own_thread(db, t.user_id, *t.thread)) return std::nullopt;
  if (!t.thread) {
    t.thread = random_id("hilo_");
    db.exec(sql::kNewThread, *t.thread, t.user_id, t.title, now_ms, now_ms, t.remember);
  }
  db.exec(sql::kAddMessage, *t.thread, "user", t.stored, now_ms);
  db.exec(sql::kAddMessage, *t.thread, "assistant", reply, now_ms);
  db.exec(sql::kTouchThread, now_ms, t.remember, *t.thread);
  json done = {{"ok", true},
               {"reply", reply},
               {"conversation_id", *t.thread},
               {"soft_error", false},
               {"ilustrar_eco", t.ilustrar}};
  if (t.pictures) done["stored_user_content"] = t.stored;
  return done;
}

// A turn the model endpoint answers. Its pieces go out as they arrive (a deep one ticks every two
// seconds until the first); it is stored once whole, or its reflection given back on failure.
// While the page has heard nothing, the turn fails as a timeout once the page's wait is over:
// the page has given up and offers a retry, which must not find this turn stored as well.
struct Relayed {
  App& app;
  Turn turn;
  bool stream;
  std::shared_ptr<Reply> reply;
  GSource* ticks = nullptr;
  GSource* deadline = nullptr;
  int64_t tick = 0;
  bool settled = false;  // answered: what the endpoint does after is let go

  Relayed(App& app, Turn turn, bool stream, std::shared_ptr<Reply> reply)
      : app(app), turn(std::move(turn)), stream(stream), reply(std::move(reply)) {}
  ~Relayed() {
    cancel_source(ticks);
    cancel_source(deadline);
  }

  static int on_deadline(void* self) {
    static_cast<Relayed*>(self)->failed(espejo::RelayFailure::Timeout);
    return G_SOURCE_REMOVE;
  }

  static int on_tick(void* self) {
    auto* r = static_cast<Relayed*>(self);
    r->reply->write(event({{"p", ++r->tick}}));
    return G_SOURCE_CONTINUE;
  }
  void start_ticks() {
    on_tick(this);
    ticks = schedule_every(kTickMs, &Relayed::on_tick, this);
  }

  void piece(const std::string& text) {
    if (settled) return;
    cancel_source(ticks);
    if (!stream) return;
    cancel_source(deadline);
    reply->write(event({{"d", text}}));
  }

  void done(const std::string& text) {
    if (settled) return;
    cancel_source(ticks);
    std::optional<json> answer;
    try {
      Db& db = app.db();
      Transaction tx(db, true);
      answer = store_turn(db, turn, text, now_ms());
      tx.commit();
    } catch (const std::exception& e) {
      log_line("espejo", std::string("a relayed turn was not stored: ") + e.what());
      return failed(espejo::RelayFailure::Upstream);
    }
    if (!answer) {
      give_back();
      return finish(200, not_found());
    }
    finish(200, *answer);
  }

  void failed(espejo::RelayFailure why) {
    if (settled) return;
    cancel_source(ticks);
    give_back();
    bool timeout = why == espejo::RelayFailure::Timeout;
    finish(timeout ? 504 : 502, {{"ok", false}, {"error", timeout ? "timeout" : "upstream"}});
  }

  // Nothing of the turn was kept: its reflection is not counted.
  void give_back() {
    try {
      Db& db = app.db();
      Transaction tx(db, true);
      db.exec(sql::kGiveBackReflection, turn.reflection);
      tx.commit();
    } catch (const std::exception& e) {
      log_line("espejo", std::string("a reflection was not given back: ") + e.what());
    }
  }

  void finish(int status, const json& answer) {
    settled = true;
    cancel_source(ticks);
    cancel_source(deadline);
    if (!stream) return reply->json_answer(status, answer);
    reply->write(event({{"done", answer}}));
    reply->finish();
  }
};

void relay_turn(FunctionCall& call, Turn turn, const espejo::Endpoint& endpoint,
                const json& request, bool deep) {
  bool stream = flag(call.body, "stream");
  auto r = std::make_shared<Relayed>(call.app, std::move(turn), stream, call.defer());
  if (stream) {
    r->reply->start_stream(200, "text/event-stream; charset=utf-8");
    if (deep) r->start_ticks();
  }
  // A deep stream's ticks keep the page waiting: only the endpoint's silence ends it.
  if (!(stream && deep))
    r->deadline = schedule_every(page_wait_ms(deep), &Relayed::on_deadline, r.get());
  espejo::relay(endpoint, request, deep ? kQuietDeepS : kQuietS,
                {[r](const std::string& text) { r->piece(text); },
                 [r](const std::string& text) { r->done(text); },
                 [r](espejo::RelayFailure why) { r->failed(why); }});
}

void turn(FunctionCall& call, const Member& member) {
  const json& body = call.body;
  std::string message = text_of(body, "message");
  if (message.size() > kMessageMax * 4 ||
      !g_utf8_validate(message.data(), static_cast<gssize>(message.size()), nullptr) ||
      g_utf8_strlen(message.c_str(), -1) > static_cast<glong>(kMessageMax))
    bad_params("message is too long");
  std::vector<json> pictures = pictures_of(body);
  if (trim(message).empty() && pictures.empty()) bad_params("message is blank");
  espejo::Lang lang = espejo::lang_of(field(body, "lang"));
  bool deep = field(body, "model") == "pro";
  int64_t cost = deep ? kDeepCost : 1;

  std::optional<espejo::Endpoint> endpoint;
  try {
    endpoint = espejo::configured_endpoint();
  } catch (const std::exception& e) {
    log_line("espejo", std::string("model endpoint refused: ") + e.what());
    return call.answer(502, {{"ok", false}, {"error", "upstream"}});
  }

  for (const auto& p : pictures)
    if (!picture_decodes(p))
      return call.answer(200, {{"ok", false},
                               {"error", "vision_failed"},
                               {"vision_failed", true},
                               {"reply", espejo::unreadable_picture(lang)}});

  Db& db = call.app.db();
  Transaction tx(db, true);
  int64_t used = db.one(sql::kReflections, member.user_id, call.now_ms - kDayMs)
                     .value()["used"]
                     .get<int64_t>();
  if (used + cost > kDailyReflections) {
    json refusal = {{"ok", false}, {"error", "rate_limited"}};
    if (deep && used + 1 <= kDailyReflections) refusal["profundo"] = true;
    return call.answer(429, refusal);
  }
  if (int64_t limit = global_limit();
      limit > 0 &&
      db.scalar_int(sql::kAllReflections, call.now_ms - kHourMs).value_or(0) + cost > limit)
    return call.answer(429, {{"ok", false}, {"error", "rate_limited"}, {"reason", "global_limit"}});

  Turn t;
  t.user_id = member.user_id;
  const json& asked = field(body, "conversation_id");
  if (asked.is_string() && asked != "new") t.thread = own_thread(db, member.user_id, asked);
  if (!t.thread && asked.is_null())
    if (auto row = db.one(sql::kLatestThread, member.user_id)) t.thread = (*row)["id"];
  t.title = clean_title(message, kFirstTitleMax);
  if (t.title.empty()) t.title = "…";
  t.remember = espejo::read_prefs(db, member.user_id).memoria;
  t.pictures = !pictures.empty();
  t.ilustrar = flag(body, "ilustrar");
  t.stored = message;
  if (!pictures.empty()) {
    std::string n = std::to_string(pictures.size());
    std::string what = lang == espejo::Lang::En ? (pictures.size() == 1 ? " image" : " images")
                                                : (pictures.size() == 1 ? " imagen" : " imágenes");
    t.stored += (trim(message).empty() ? "" : "\n\n") + std::string("⟦IMG⟧") + n + what + "⟦/IMG⟧";
  }
  db.exec(sql::kRecordReflection, member.user_id, cost, call.now_ms);
  t.reflection = db.last_insert_rowid();

  if (t.remember) learn_memory(db, member.user_id, call.now_ms, lang);
  espejo::Snapshot snapshot = espejo::build_snapshot(db, member.user_id, call.now_ms, lang);
  espejo::Question q{
      message, lang, t.ilustrar, flag(body, "voice_mode"), deep, field(body, "mapa_app")};
  if (endpoint) {
    tx.commit();
    json request =
        espejo::chat_request(*endpoint, q, t.stored, snapshot.block, field(body, "history"));
    return relay_turn(call, std::move(t), *endpoint, request, deep);
  }
  std::string reply = espejo::local_reply(q, snapshot.context);
  // The thread was found in this same transaction: it is there to store in.
  json done = *store_turn(db, t, reply, call.now_ms);
  tx.commit();
  if (flag(body, "stream")) return stream_answer(call, done, reply, deep);
  call.answer(200, done);
}

using ModeFn = void (*)(FunctionCall&, const Member&);
const std::map<std::string_view, ModeFn> kModes = {
    {"context", context_mode}, {"history", history_mode}, {"list", list_mode},
    {"rename", rename_mode},   {"clear", clear_mode},     {"usage", usage_mode},
};

}  // namespace

TALMERIS_ACTIONS(oraculo_chat) {
  FunctionOptions options;
  options.max_body = 12 << 20;  // four attached pictures of up to 1,600 px, in base64
  reg.function(
      "oraculo-chat",
      [](FunctionCall& call) {
        const Member& member = call.member();
        const json& mode = field(call.body, "mode");
        if (mode.is_null()) return turn(call, member);
        auto it = mode.is_string() ? kModes.find(mode.get_ref<const std::string&>()) : kModes.end();
        if (it == kModes.end()) bad_params("mode is not one this function answers");
        it->second(call, member);
      },
      options);
}

}  // namespace talmeris
