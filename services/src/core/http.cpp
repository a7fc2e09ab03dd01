/*
 * Turns libsoup messages into plain request values, picks the route for a method and path, and
 * writes whole, ranged or streamed answers back onto the message. The whole-answer helpers build
 * on reply_text, while reply_file handles its own validators and ranges. A Reply keeps a message
 * paused until an answer or stream chunks are ready, and its flags decide which calls still take
 * effect. Body limits work in two steps: an early handler refuses or starts counting, and a
 * handler later asks body_over_limit. JSON input goes through a depth-limited parser that reports
 * failure by value.
 */
#include "core/http.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>

namespace talmeris {

// Copies method, path and query into owned strings but only borrows `msg`, so body() and header()
// need the message to be still alive.
Request Request::from(SoupServerMessage* msg, GHashTable* query) {
  Request r;
  r.msg = msg;
  r.method = soup_server_message_get_method(msg);
  GUri* uri = soup_server_message_get_uri(msg);
  const char* path = g_uri_get_path(uri);
  r.path = path && *path ? path : "/";
  if (const char* q = g_uri_get_query(uri)) r.raw_query = q;
  // The table is null when the URL has no query. A key without a value maps to an empty string.
  if (query) {
    GHashTableIter it;
    gpointer k, v;
    g_hash_table_iter_init(&it, query);
    while (g_hash_table_iter_next(&it, &k, &v))
      r.query[static_cast<const char*>(k)] = v ? static_cast<const char*>(v) : "";
  }
  return r;
}

// The view points into the message's own buffer and must not outlive it or be kept across changes
// to the request body.
std::string_view Request::body() const {
  SoupMessageBody* b = soup_server_message_get_request_body(msg);
  if (!b || !b->data) return {};
  return std::string_view(b->data, b->length);
}

std::optional<std::string> Request::header(const char* name) const {
  const char* v = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), name);
  if (!v) return std::nullopt;
  return std::string(v);
}

// An absent key and an empty value look the same here; search `query` directly to tell them apart.
std::string Request::query_value(const std::string& key) const {
  auto it = query.find(key);
  return it == query.end() ? std::string() : it->second;
}

// --- route tables ----------------------------------------------------------------------------

namespace {
// The segments after the leading slash: "/v1/client" is {"v1", "client"}, "/" is {""}.
std::vector<std::string> split_segments(std::string_view path) {
  // Every slash opens a new segment, so "/v1/client/" yields {"v1", "client", ""}. The trailing
  // empty segment is what slash_too_ later removes.
  std::vector<std::string> out;
  size_t start = path.empty() || path.front() != '/' ? 0 : 1;
  while (true) {
    size_t slash = path.find('/', start);
    out.emplace_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) return out;
    start = slash + 1;
  }
}
}  // namespace

PathPattern PathPattern::exact(std::string_view pattern, bool slash_too) {
  PathPattern p;
  p.slash_too_ = slash_too;
  p.text_ = pattern;
  p.segments_ = split_segments(pattern);
  return p;
}

// `segments_` stays empty for a prefix, because matches() compares the raw text instead.
PathPattern PathPattern::prefix(std::string_view prefix) {
  PathPattern p;
  p.is_prefix_ = true;
  p.text_ = prefix;
  return p;
}

// SIZE_MAX puts exact paths above any prefix length, and all exact patterns tie with each other,
// wildcards or not.
size_t PathPattern::rank() const { return is_prefix_ ? text_.size() : SIZE_MAX; }

// `params` is cleared first but may hold partial captures after a false result, so read it only
// when this returns true.
bool PathPattern::matches(std::string_view path, RouteParams& params) const {
  params.clear();
  if (is_prefix_) {
    if (path.substr(0, text_.size()) != text_) return false;
    params.emplace_back(path.substr(text_.size()));
    return true;
  }
  std::vector<std::string> parts = split_segments(path);
  // The size check keeps "/" as one empty segment instead of reducing it to none. With
  // "/v1/client/" the trailing "" goes and two segments remain to compare.
  if (slash_too_ && parts.size() > 1 && parts.back().empty()) parts.pop_back();
  if (parts.size() != segments_.size()) return false;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (segments_[i] == "*")
      params.push_back(parts[i]);
    else if (segments_[i] != parts[i])
      return false;
  }
  return true;
}

// Insertion order matters: Lookup::route is the position in this list, and RouteTable adds to its
// own vector in step so the same index fits both.
void RouteIndex::add(std::vector<std::string> methods, PathPattern path) {
  entries_.push_back({std::move(methods), std::move(path)});
}

// Works in two passes: the first picks the best pattern by path alone, the second looks for a
// route with that same pattern that takes the method. A path that matches but has no fitting
// method therefore gives WrongMethod, not Unknown, and does not fall back to a lower-ranked
// pattern.
RouteIndex::Lookup RouteIndex::find(std::string_view method, std::string_view path) const {
  Lookup out;
  const PathPattern* best = nullptr;
  RouteParams params;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const PathPattern& p = entries_[i].path;
    if ((best && p.rank() <= best->rank()) || !p.matches(path, params)) continue;
    best = &p;
    out = {Outcome::WrongMethod, i, params};
  }
  if (!best) return out;
  // Starting at the first hit is enough: an earlier entry with an equal pattern would have matched
  // too and been chosen. The captured params stay valid, since equal patterns capture the same
  // segments.
  for (size_t i = out.route; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    if (!(e.path == *best)) continue;
    if (e.methods.empty() ||
        std::find(e.methods.begin(), e.methods.end(), method) != e.methods.end()) {
      out.outcome = Outcome::Found;
      out.route = i;
      return out;
    }
  }
  return out;
}

// Replaces instead of appending, so setting a header twice leaves one value.
void set_header(SoupServerMessage* msg, const char* name, const std::string& value) {
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), name, value.c_str());
}

namespace {
// libsoup would otherwise slice a 200 answer itself when the request carries a Range header;
// ranges are only ever served by reply_file.
void forget_range(SoupServerMessage* msg) {
  soup_message_headers_remove(soup_server_message_get_request_headers(msg), "Range");
}
}  // namespace

void reply_text(SoupServerMessage* msg, int status, const char* content_type, std::string body) {
  forget_range(msg);
  soup_server_message_set_status(msg, status, nullptr);
  // SOUP_MEMORY_TAKE hands this allocation to libsoup, which frees it, so it must come from GLib's
  // allocator and not point into `body`.
  auto* copy = g_strndup(body.data(), body.size());
  soup_server_message_set_response(msg, content_type, SOUP_MEMORY_TAKE, copy, body.size());
}

// The replace handler turns invalid UTF-8 into the replacement character; the default handler
// would throw while the answer is being written.
void reply_json(SoupServerMessage* msg, int status, const json& body) {
  reply_text(msg, status, "application/json; charset=utf-8",
             body.dump(-1, ' ', false, json::error_handler_t::replace));
}

void reply_empty(SoupServerMessage* msg, int status) {
  forget_range(msg);
  soup_server_message_set_status(msg, status, nullptr);
  soup_server_message_set_response(msg, nullptr, SOUP_MEMORY_STATIC, nullptr, 0);
}

// Looks at the last extension only, ignoring case: "a.tar.GZ" is looked up as ".gz". Unknown or
// missing extensions give application/octet-stream.
std::string content_type_for(const std::string& path) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json; charset=utf-8"},
      {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".avif", "image/avif"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".mp3", "audio/mpeg"},
      {".m4a", "audio/mp4"},
      {".aac", "audio/aac"},
      {".ogg", "audio/ogg"},
      {".opus", "audio/ogg"},
      {".wav", "audio/wav"},
      {".mp4", "video/mp4"},
      {".webm", "video/webm"},
      {".epub", "application/epub+zip"},
      {".pdf", "application/pdf"},
      {".txt", "text/plain; charset=utf-8"},
      {".gz", "application/gzip"},
      {".tgz", "application/gzip"},
      {".sig", "text/plain; charset=utf-8"},
      {".minisig", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".zip", "application/zip"},
      {".xml", "application/xml"}};
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  // A dot before the last slash belongs to a directory, as in "v1.2/readme", and is no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return "application/octet-stream";
  std::string ext = path.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

// Both paths are canonicalised before they are compared, so ".." and symbolic links are already
// resolved when the prefix test runs. Errors, directories and missing files give nullopt.
std::optional<std::string> resolve_inside_root(const std::string& root, const std::string& rel) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path base = fs::weakly_canonical(root, ec);
  if (ec) return std::nullopt;
  // An absolute `rel` replaces `base` in this join; the prefix test below then decides on the
  // result.
  fs::path full = fs::weakly_canonical(base / rel, ec);
  if (ec || !fs::is_regular_file(full, ec)) return std::nullopt;
  auto b = base.generic_string(), f = full.generic_string();
  // The character after the prefix must be a slash; otherwise root "/srv/www" would also accept
  // "/srv/www-old/a".
  if (f.size() <= b.size() || f.compare(0, b.size(), b) != 0 || f[b.size()] != '/')
    return std::nullopt;
  return f;
}

namespace {

// Cannot express an empty range, since the length is end - start + 1.
struct Range {
  uint64_t start, end;  // inclusive
};

// One "bytes=" range; nullopt for absent/multiple (serve all), {size,size} for unsatisfiable.
std::optional<Range> parse_range(const char* header, uint64_t size, bool& unsatisfiable) {
  unsatisfiable = false;
  if (!header) return std::nullopt;
  std::string h = header;
  if (h.rfind("bytes=", 0) != 0) return std::nullopt;
  h = h.substr(6);
  if (h.find(',') != std::string::npos) return std::nullopt;
  auto dash = h.find('-');
  if (dash == std::string::npos) return std::nullopt;
  std::string a = h.substr(0, dash), b = h.substr(dash + 1);
  auto digits = [](const std::string& s) {
    // At most 18 digits fit in a uint64_t, so the std::stoull calls below cannot overflow and
    // throw.
    return !s.empty() && s.size() < 19 && std::all_of(s.begin(), s.end(), ::isdigit);
  };
  // Suffix form, the last n bytes: "bytes=-500" of a 1000-byte file gives 500 to 999, and
  // "bytes=-5000" is clamped to the whole file.
  if (a.empty()) {
    if (!digits(b)) return std::nullopt;
    uint64_t n = std::stoull(b);
    if (n == 0 || size == 0) {
      unsatisfiable = true;
      return std::nullopt;
    }
    n = std::min(n, size);
    return Range{size - n, size - 1};
  }
  if (!digits(a) || (!b.empty() && !digits(b))) return std::nullopt;
  uint64_t start = std::stoull(a);
  // An open or too large end stops at the last byte: with size 1000, "900-" and "900-5000" both
  // give 900 to 999. For size 0 the subtraction wraps, but the next test rejects any start before
  // `end` is used.
  uint64_t end = b.empty() ? size - 1 : std::min<uint64_t>(std::stoull(b), size - 1);
  if (start >= size || (!b.empty() && std::stoull(b) < start)) {
    unsatisfiable = true;
    return std::nullopt;
  }
  return Range{start, end};
}

}  // namespace

// Failures return before the message is touched, so the caller can still write its own answer.
// From the first set_header on, the result is true and the answer is complete.
bool reply_file(SoupServerMessage* msg, const std::string& path, const std::string& cache_control) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  GError* err = nullptr;
  GBytes* all = nullptr;
  if (st.st_size > 0) {
    GMappedFile* mapped = g_mapped_file_new(path.c_str(), FALSE, &err);
    if (!mapped) {
      g_clear_error(&err);
      return false;
    }
    all = g_mapped_file_get_bytes(mapped);
    // The GBytes holds its own reference on the mapping, so the file stays mapped until the last
    // user of the bytes lets go.
    g_mapped_file_unref(mapped);
  } else {
    all = g_bytes_new_static("", 0);
  }
  const uint64_t size = g_bytes_get_size(all);
  // Derived from size and modification time, not content: 1000 bytes modified at second 50 gives
  // "1000-50", quotes included.
  std::string etag = "\"" + std::to_string(size) + "-" + std::to_string(st.st_mtime) + "\"";
  SoupMessageHeaders* req = soup_server_message_get_request_headers(msg);
  SoupMessageHeaders* res = soup_server_message_get_response_headers(msg);
  set_header(msg, "ETag", etag);
  set_header(msg, "Accept-Ranges", "bytes");
  if (!cache_control.empty()) set_header(msg, "Cache-Control", cache_control);
  const std::string type = content_type_for(path);

  const char* inm = soup_message_headers_get_one(req, "If-None-Match");
  if (inm && etag == inm) {
    g_bytes_unref(all);
    reply_empty(msg, 304);
    return true;
  }
  const char* range_header = soup_message_headers_get_one(req, "Range");
  const char* if_range = soup_message_headers_get_one(req, "If-Range");
  // The client's partial copy is of another file state, so the range is ignored and the whole file
  // is sent with 200.
  if (if_range && etag != if_range) range_header = nullptr;
  bool unsatisfiable = false;
  auto range = parse_range(range_header, size, unsatisfiable);
  // Must come after parsing, because `range_header` points into the headers and removal
  // invalidates it.
  soup_message_headers_remove(req, "Range");  // ranges are ours alone (see forget_range)
  // parse_range returns nullopt here as well as for "serve all", so the flag has to be checked
  // before `range`.
  if (unsatisfiable) {
    g_bytes_unref(all);
    set_header(msg, "Content-Range", "bytes */" + std::to_string(size));
    soup_server_message_set_status(msg, 416, nullptr);
    soup_server_message_set_response(msg, nullptr, SOUP_MEMORY_STATIC, nullptr, 0);
    return true;
  }
  GBytes* body = all;
  int status = 200;
  if (range) {
    // A slice shares the mapped memory and keeps it alive, so `all` can be released.
    // "bytes=200-299" gives offset 200 and length 100.
    body = g_bytes_new_from_bytes(all, range->start, range->end - range->start + 1);
    g_bytes_unref(all);
    status = 206;
    set_header(msg, "Content-Range",
               "bytes " + std::to_string(range->start) + "-" + std::to_string(range->end) + "/" +
                   std::to_string(size));
  }
  soup_server_message_set_status(msg, status, nullptr);
  soup_message_headers_set_content_type(res, type.c_str(), nullptr);
  soup_message_body_append_bytes(soup_server_message_get_response_body(msg), body);
  g_bytes_unref(body);
  return true;
}

// --- paused and streamed answers ---------------------------------------------------------

Reply::Reply(SoupServerMessage* msg) : msg_(msg) { g_object_ref(msg_); }

// The message stays paused until an answer, a stream start or the destructor resumes it, so
// whoever works on the answer must hold the returned pointer.
std::shared_ptr<Reply> Reply::pause(SoupServerMessage* msg) {
  std::shared_ptr<Reply> r(new Reply(msg));
  soup_server_message_pause(msg);
  // The signal gets a raw pointer that keeps nothing alive; the destructor disconnects it through
  // the stored handler id.
  r->finished_handler_ = g_signal_connect(msg, "finished", G_CALLBACK(on_finished), r.get());
  return r;
}

Reply::~Reply() {
  if (finished_handler_) g_signal_handler_disconnect(msg_, finished_handler_);
  if (!done_ && !closed_) {
    // Nobody answered: never leave the peer hanging.
    if (streaming_) {
      soup_message_body_complete(soup_server_message_get_response_body(msg_));
    } else {
      reply_json(msg_, 500,
                 json{{"error", "internal_error"}, {"message", "no answer was produced"}});
    }
    soup_server_message_unpause(msg_);
  }
  g_object_unref(msg_);
}

// "finished" also fires after an answer was delivered normally, so `closed_` means the exchange is
// over, whatever the cause.
void Reply::on_finished(SoupServerMessage*, gpointer self) {
  auto* r = static_cast<Reply*>(self);
  r->closed_ = true;
}

// The first answer wins; later calls, and calls after the peer left or a stream began, are
// ignored.
void Reply::json_answer(int status, const json& body) {
  if (done_ || closed_ || streaming_) return;
  done_ = true;
  reply_json(msg_, status, body);
  soup_server_message_unpause(msg_);
}

void Reply::start_stream(int status, const std::string& content_type) {
  if (done_ || closed_ || streaming_) return;
  streaming_ = true;
  soup_server_message_set_status(msg_, status, nullptr);
  SoupMessageHeaders* h = soup_server_message_get_response_headers(msg_);
  soup_message_headers_set_encoding(h, SOUP_ENCODING_CHUNKED);
  soup_message_headers_set_content_type(h, content_type.c_str(), nullptr);
  set_header(msg_, "Cache-Control", "no-store");
  soup_server_message_unpause(msg_);
}

// Ignored before start_stream and after finish. The chunk is copied, so the caller may reuse its
// buffer at once.
void Reply::write(std::string_view chunk) {
  if (!streaming_ || done_ || closed_ || chunk.empty()) return;
  soup_message_body_append(soup_server_message_get_response_body(msg_), SOUP_MEMORY_COPY,
                           chunk.data(), chunk.size());
  // libsoup stops sending when it runs out of chunks, so each append has to wake the message
  // again.
  soup_server_message_unpause(msg_);
}

void Reply::finish() {
  if (!streaming_ || done_ || closed_) return;
  // Keeps the destructor from completing the body a second time.
  done_ = true;
  soup_message_body_complete(soup_server_message_get_response_body(msg_));
  soup_server_message_unpause(msg_);
}

// --- body limits ---------------------------------------------------------------------------

namespace {

struct LimitState {
  std::function<size_t(const std::string&)> limit_for;
  std::function<void(SoupServerMessage*)> refuse;
};

struct ChunkCount {
  size_t limit;
  size_t seen = 0;
  bool over = false;
};

// Counts bytes as they arrive: with a limit of 100, two chunks of 60 give 60, then 120, which
// trips the limit. `over` makes the cut-off happen once.
void on_chunk(SoupServerMessage* msg, GBytes* chunk, gpointer data) {
  auto* c = static_cast<ChunkCount*>(data);
  c->seen += g_bytes_get_size(chunk);
  if (!c->over && c->seen > c->limit) {
    c->over = true;
    // Stop keeping the body; what has arrived is dropped, the rest is read and discarded.
    SoupMessageBody* b = soup_server_message_get_request_body(msg);
    soup_message_body_set_accumulate(b, FALSE);
    soup_message_body_truncate(b);
  }
}

// Runs when the headers are in but the body is not. A declared length is judged right here; any
// other encoding gets a running count on the message.
void early_handler(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                   gpointer data) {
  auto* state = static_cast<LimitState*>(data);
  size_t limit = state->limit_for(path ? path : "/");
  SoupMessageHeaders* h = soup_server_message_get_request_headers(msg);
  if (soup_message_headers_get_encoding(h) == SOUP_ENCODING_CONTENT_LENGTH) {
    if (static_cast<uint64_t>(soup_message_headers_get_content_length(h)) > limit) {
      state->refuse(msg);
      // Set after refuse() so it replaces any value written there. The body is still unread, so
      // the connection should not carry another request.
      set_header(msg, "Connection", "close");
    }
    return;
  }
  auto* count = new ChunkCount{limit};
  // The message owns the counter, which therefore lives as long as the signal handler using it.
  // body_over_limit finds it under this same key.
  g_object_set_data_full(G_OBJECT(msg), "talmeris-chunk-count", count,
                         [](gpointer p) { delete static_cast<ChunkCount*>(p); });
  g_signal_connect(msg, "got-chunk", G_CALLBACK(on_chunk), count);
}

}  // namespace

void install_body_limit(SoupServer* server, std::function<size_t(const std::string&)> limit_for,
                        std::function<void(SoupServerMessage*)> refuse) {
  auto* state = new LimitState{std::move(limit_for), std::move(refuse)};
  // The null path covers every path, and the server frees `state` through the destroy callback.
  soup_server_add_early_handler(server, nullptr, early_handler, state,
                                [](gpointer p) { delete static_cast<LimitState*>(p); });
}

// Also false when no counter was attached, as for bodies with a declared length, which
// early_handler judged already.
bool body_over_limit(SoupServerMessage* msg) {
  auto* c = static_cast<ChunkCount*>(g_object_get_data(G_OBJECT(msg), "talmeris-chunk-count"));
  return c && c->over;
}

namespace {
struct TooDeep {};
}  // namespace

json parse_json_limited(std::string_view text, int max_depth) {
  try {
    return json::parse(
        text.begin(), text.end(),
        [max_depth](int depth, json::parse_event_t, json&) {
          // Throwing ends the parse at once; returning false would merely drop the value and read
          // on. The `false` argument below turns off the parser's own syntax exceptions, not this
          // one, hence the catch.
          if (depth > max_depth) throw TooDeep{};
          return true;
        },
        false);
  } catch (const TooDeep&) {
    return json(json::value_t::discarded);
  }
}

std::optional<json> parse_json_object(std::string_view body) {
  json j = parse_json_limited(body);
  // Valid JSON of another type, such as "[1]", is rejected just like a syntax error or an empty
  // body.
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

}  // namespace talmeris
