/*
 * Carries HTTP calls from the bridge to the network through libsoup, in steps the caller drives. A
 * fetch checks its arguments and files a Request under a new id; sending it follows redirects and
 * answers with status and headers; each body read then returns one Base64 chunk until an empty one
 * ends it. The Requests live in requests_, which the operations look up by "rid", and asynchronous
 * callbacks hold a shared reference to theirs. An entry leaves the map on failure, on cancelling
 * or when the body has been read to its end.
 */
#include "native/http_service.h"

#include <libsoup/soup.h>

#include <algorithm>

#include "base/gobject_ptr.h"
#include "bridge/permissions.h"
#include "bridge/url.h"

namespace talmeris::native {

namespace {
// Counts requests filed and not yet finished, including those never sent or not read to the end,
// which keep their place until they are cancelled.
constexpr std::size_t kMaxOpenRequests = 256;
// An upper limit for one read, which may return less. A full chunk of 65536 bytes grows to 87384
// characters in Base64.
constexpr gsize kChunkBytes = 64 * 1024;
// The twentieth redirect is still followed; the next one fails the request.
constexpr int kMaxRedirects = 20;

// Accepts the characters HTTP allows in a token, for methods and header names alike, so spaces,
// colons and line breaks are refused. Bytes are taken as unsigned char because isalnum is
// undefined for negative values.
bool is_token(std::string_view s) {
  if (s.empty() || s.size() > 256) return false;
  return std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isalnum(c) ||
           std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
  });
}

// A line break would end the header and let the rest be read as another one. An empty value
// passes.
bool is_header_value(std::string_view s) {
  return std::none_of(s.begin(), s.end(),
                      [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

std::string base64(const void* data, gsize size) {
  GCharPtr text(g_base64_encode(static_cast<const guchar*>(data), size));
  return text.get();
}

// The failure's text; a cancelled step says so in the caller's words.
std::string error_text(const GError* error, const char* cancelled) {
  // The error must be set, since its message is read directly in the other case.
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ? cancelled : error->message;
}

}  // namespace

// Everything one request needs between its steps. It outlives its map entry for as long as a
// callback holds a reference.
struct HttpService::Request {
  std::uint32_t id = 0;
  HttpService* owner = nullptr;
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // Kept after sending, because a redirect that preserves the method has to send it again.
  GBytesPtr body;
  GObjectPtr<SoupMessage> message;
  // One object for the send, its redirects and the body reads, so a single cancel reaches
  // whichever is running.
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  GObjectPtr<GInputStream> stream;
  // Stays set once the send has begun; redirects call send() directly and do not pass this check
  // again.
  bool sent = false;
  bool reading = false;
  int redirects = 0;
  bridge::Respond waiting;  // the pending fetch_send

  // Still held by a living service, not cancelled and dropped.
  bool open() const {
    if (!owner) return false;
    // Looks the id up again and compares the pointer, so the answer is false once finish_request()
    // has erased the entry.
    auto it = owner->requests_.find(id);
    return it != owner->requests_.end() && it->second.get() == this;
  }
};

namespace {

// Handler for libsoup's accept-certificate signal, raised when a certificate fails the normal
// verification; TRUE accepts it all the same. With no certificate built in, the normal verdict
// stands.
gboolean accept_trusted(SoupMessage* message, GTlsCertificate* peer, GTlsCertificateFlags errors,
                        gpointer data) {
  auto* trust = static_cast<const HttpService::Trust*>(data);
  // An exact comparison, not a bit test: an unknown authority combined with another fault, such as
  // an expired date or a wrong host name, is still refused.
  if (!trust->first || errors != G_TLS_CERTIFICATE_UNKNOWN_CA) return FALSE;
  const char* host = g_uri_get_host(soup_message_get_uri(message));
  if (!host) return FALSE;
  const auto& hosts = *trust->second;
  if (std::find(hosts.begin(), hosts.end(), std::string(host)) == hosts.end()) return FALSE;
  // Only the one certificate the program was built to trust, never any other.
  return g_tls_certificate_is_same(peer, trust->first);
}

}  // namespace

HttpService::HttpService(const std::string& trusted_pem, std::vector<std::string> trusted_hosts)
    : Service("http"), trusted_hosts_(std::move(trusted_hosts)) {
  // Both values are in seconds: the first limits a stalled socket operation, the second how long
  // an unused connection is kept.
  session_.reset(soup_session_new_with_options("timeout", 120, "idle-timeout", 60, nullptr));
  // Bodies travel to the page exactly as the server sent them, headers included.
  soup_session_remove_feature_by_type(session_.get(), SOUP_TYPE_CONTENT_DECODER);
  // Text that does not parse leaves trusted_ null, which has the same effect as no certificate.
  if (!trusted_pem.empty())
    trusted_.reset(g_tls_certificate_new_from_pem(trusted_pem.c_str(), -1, nullptr));
  // Holds pointers into the two members rather than copies, so it is filled after both. Its
  // address is handed to the signal handler in send().
  trust_ = {trusted_.get(), &trusted_hosts_};

  handle("fetch", [this](const nlohmann::json& args, const bridge::Respond& respond) {
    fetch(args, respond);
  });
  with_request("fetch_send",
               [this](const std::shared_ptr<Request>& request, bridge::Respond respond) {
                 if (request->sent) return respond(bridge::failure("the request was already sent"));
                 request->sent = true;
                 // Stored before send() runs, because both its immediate failure and its callback
                 // answer through this member.
                 request->waiting = std::move(respond);
                 send(request);
               });
  with_request("fetch_read_body",
               [this](const std::shared_ptr<Request>& request, bridge::Respond respond) {
                 if (!request->stream)
                   return respond(bridge::failure("the answer has not arrived yet"));
                 // A GInputStream allows one pending operation at a time, so overlapping reads are
                 // refused instead of started.
                 if (request->reading)
                   return respond(bridge::failure("a read of this body is already running"));
                 read_body(request, std::move(respond));
               });
  // Both names do the same work, so either can be used before or after the answer has arrived.
  for (const char* cancel : {"fetch_cancel", "fetch_cancel_body"})
    with_request(cancel,
                 [this](const std::shared_ptr<Request>& request, const bridge::Respond& respond) {
                   // Cancelling makes a pending send or read complete with an error, and its own
                   // callback answers that call; this one is answered separately.
                   g_cancellable_cancel(request->cancellable.get());
                   finish_request(request->id);
                   respond(bridge::Reply(nullptr));
                 });
}

HttpService::~HttpService() {
  for (auto& [id, request] : requests_) {
    request->owner = nullptr;
    g_cancellable_cancel(request->cancellable.get());
  }
}

Result<std::shared_ptr<HttpService::Request>> HttpService::find(const nlohmann::json& args) {
  auto rid = args.find("rid");
  // Negative numbers, fractions and text are refused along with a missing id.
  if (rid == args.end() || !rid->is_number_unsigned())
    return Error{"a request id (\"rid\") is needed"};
  auto it = requests_.find(rid->get<std::uint32_t>());
  if (it == requests_.end()) return Error{"no open request with this id"};
  return it->second;
}

// The id comes by value, so it stays valid when the erase drops the last reference to the Request
// it was read from.
void HttpService::finish_request(std::uint32_t id) { requests_.erase(id); }

// Registers an operation on an existing request. An unknown or missing id is answered here, so
// handlers start with a Request that was found; the local result keeps it alive even if the
// handler erases the entry.
void HttpService::with_request(std::string operation, RequestHandler handler) {
  handle(std::move(operation),
         [this, handler = std::move(handler)](const nlohmann::json& args, bridge::Respond respond) {
           auto request = find(args);
           if (!request) return respond(request.error());
           handler(*request, std::move(respond));
         });
}

// Only checks and files the request; nothing goes to the network until fetch_send. The entry is
// made after the last check, so a refused call takes no place.
void HttpService::fetch(const nlohmann::json& args, const bridge::Respond& respond) {
  if (requests_.size() >= kMaxOpenRequests)
    return respond(bridge::failure("too many open requests"));
  auto request = std::make_shared<Request>();
  request->owner = this;
  request->url = args.value("url", "");
  request->method = args.contains("method") && args["method"].is_string()
                        ? args["method"].get<std::string>()
                        : "GET";
  // Upper case also matters later: the redirect rule in send() compares the method with "POST".
  std::transform(request->method.begin(), request->method.end(), request->method.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (!is_token(request->method)) return respond(bridge::failure("invalid method"));

  auto headers = args.find("headers");
  // A null list counts as no headers, the same as leaving the argument out.
  if (headers != args.end() && !headers->is_null()) {
    if (!headers->is_array())
      return respond(bridge::failure("headers must be a list of [name, value] pairs"));
    for (const auto& pair : *headers) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
        return respond(bridge::failure("headers must be a list of [name, value] pairs"));
      std::string name = pair[0].get<std::string>();
      std::string value = pair[1].get<std::string>();
      if (!is_token(name) || !is_header_value(value))
        return respond(bridge::failure("invalid header \"" + name + "\""));
      request->headers.emplace_back(std::move(name), std::move(value));
    }
  }
  auto body = args.find("body");
  if (body != args.end() && !body->is_null()) {
    if (!body->is_string()) return respond(bridge::failure("the body must be Base64 text"));
    gsize size = 0;
    guchar* bytes = g_base64_decode(body->get_ref<const std::string&>().c_str(), &size);
    // The GBytes takes over the decoded buffer, so it must not be freed here.
    request->body.reset(g_bytes_new_take(bytes, size));
  }
  // The HTTP scope was checked on the address; check the parsed form too.
  GUriPtr uri(
      g_uri_parse(request->url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr));
  // An address that does not parse gives a null uri and is refused in the same way as another
  // scheme.
  bool https = uri && g_strcmp0(g_uri_get_scheme(uri.get()), "https") == 0;
  if (!https) return respond(bridge::failure("http.fetch only reaches https addresses"));

  request->id = next_id_++;
  requests_[request->id] = request;
  respond(bridge::Reply(request->id));
}

// Runs once for the first address and again for each redirect, with a new message built from the
// current url, method, headers and body. The cancellable and the waiting reply carry over between
// rounds.
void HttpService::send(std::shared_ptr<Request> request) {
  request->message.reset(soup_message_new(request->method.c_str(), request->url.c_str()));
  SoupMessage* message = request->message.get();
  if (!message) {
    auto respond = std::move(request->waiting);
    finish_request(request->id);
    return respond(bridge::failure("invalid address"));
  }
  // Redirects are followed here, each new address checked against the scope.
  soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
  // Connected on each message, since a redirect's new message starts without handlers.
  g_signal_connect(message, "accept-certificate", G_CALLBACK(accept_trusted), &trust_);
  SoupMessageHeaders* headers = soup_message_get_request_headers(message);
  // Replacing means that when a name is given twice, the later value is the one sent.
  for (const auto& [name, value] : request->headers)
    soup_message_headers_replace(headers, name.c_str(), value.c_str());
  // The null content type leaves a Content-Type header given by the caller as it is.
  if (request->body)
    soup_message_set_request_body_from_bytes(message, nullptr, request->body.get());

  // Boxes the shared reference for C's untyped pointer. The callback takes ownership at once, so
  // its returns all release it.
  struct Op {
    std::shared_ptr<Request> request;
  };
  soup_session_send_async(
      session_.get(), message, G_PRIORITY_DEFAULT, request->cancellable.get(),
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Op> op(static_cast<Op*>(data));
        auto request = op->request;
        GErrorPtr error;
        GObjectPtr<GInputStream> stream(
            soup_session_send_finish(SOUP_SESSION(source), result, error.out()));
        HttpService* self = request->owner;
        bool alive = request->open();
        if (!stream) {
          std::string message = error_text(error.get(), "the request was cancelled");
          // A cancelled request has already left the map, so only one that is still open is
          // removed.
          if (alive) self->finish_request(request->id);
          if (request->waiting) std::exchange(request->waiting, nullptr)(bridge::failure(message));
          return;
        }
        // An answer for a request that is no longer in the map is dropped, and the waiting call is
        // told it was cancelled.
        if (!alive || !self) {
          if (request->waiting)
            std::exchange(request->waiting, nullptr)(bridge::failure("the request was cancelled"));
          return;
        }
        SoupMessage* message = request->message.get();
        guint status = soup_message_get_status(message);
        SoupMessageHeaders* response_headers = soup_message_get_response_headers(message);
        const char* location = soup_message_headers_get_one(response_headers, "Location");
        // Any other status goes to the caller as a normal answer, such as 304, and so does one of
        // these without a Location.
        bool redirect =
            (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
            location;
        if (redirect) {
          g_input_stream_close(stream.get(), nullptr, nullptr);
          GUriPtr next(g_uri_parse_relative(soup_message_get_uri(message), location,
                                            static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr));
          GCharPtr next_text(next ? g_uri_to_string(next.get()) : nullptr);
          std::string target = next_text ? next_text.get() : "";
          // Compared while request->url still holds the previous address; it is overwritten below.
          bool same_origin = bridge::same_origin(request->url, target);
          std::string failure;
          if (++request->redirects > kMaxRedirects)
            failure = "too many redirects";
          else if (!bridge::http_scope_allows(target))
            failure = "redirected outside https addresses";
          if (!failure.empty()) {
            self->finish_request(request->id);
            std::exchange(request->waiting, nullptr)(bridge::failure(failure));
            return;
          }
          // A 303 turns the method into GET, while 301 and 302 do so only for POST. The headers
          // describing the body go with it. A 307 or 308 repeats the same method and body.
          if (status == 303 || ((status == 301 || status == 302) && request->method == "POST")) {
            request->method = "GET";
            request->body.reset();
            std::erase_if(request->headers, [](const auto& h) {
              return g_ascii_strcasecmp(h.first.c_str(), "content-type") == 0 ||
                     g_ascii_strcasecmp(h.first.c_str(), "content-length") == 0;
            });
          }
          // The headers are erased from the request itself, so a later hop back to the first
          // origin goes without them too.
          if (!same_origin)  // credentials never follow to another scheme, host or port
            std::erase_if(request->headers, [](const auto& h) {
              return g_ascii_strcasecmp(h.first.c_str(), "authorization") == 0 ||
                     g_ascii_strcasecmp(h.first.c_str(), "cookie") == 0;
            });
          request->url = target;
          // The new round replaces request->message, which leaves message and response_headers
          // dangling, so nothing may use them after this call.
          return self->send(request);
        }
        // Set only for the final answer, so body reads are refused while redirects are still being
        // followed.
        request->stream = std::move(stream);
        // A list of pairs keeps repeated names such as Set-Cookie, which an object would merge
        // into one.
        nlohmann::json headers = nlohmann::json::array();
        SoupMessageHeadersIter iter;
        const char *name, *value;
        soup_message_headers_iter_init(&iter, response_headers);
        while (soup_message_headers_iter_next(&iter, &name, &value))
          headers.push_back({name, value});
        const char* reason = soup_message_get_reason_phrase(message);
        nlohmann::json answer = {{"status", status},
                                 {"statusText", reason ? reason : ""},
                                 {"url", request->url},
                                 {"headers", std::move(headers)},
                                 {"rid", request->id}};
        // Emptying the member as it is called keeps the reply from being given twice.
        std::exchange(request->waiting, nullptr)(bridge::Reply(std::move(answer)));
      },
      new Op{request});
}

// Reads one chunk and answers with it; the caller asks again for the next, so the body moves only
// as fast as it is read.
void HttpService::read_body(const std::shared_ptr<Request>& request, bridge::Respond respond) {
  struct Op {
    std::shared_ptr<Request> request;
    bridge::Respond respond;
  };
  request->reading = true;
  g_input_stream_read_bytes_async(
      request->stream.get(), kChunkBytes, G_PRIORITY_DEFAULT, request->cancellable.get(),
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Op> op(static_cast<Op*>(data));
        auto& request = op->request;
        // Cleared before the reply goes out, so a caller that asks for the next chunk at once is
        // not refused.
        request->reading = false;
        GErrorPtr error;
        GBytesPtr bytes(
            g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, error.out()));
        HttpService* self = request->owner;
        bool alive = request->open();
        // Null means failure or cancelling; the end of the body is a valid but empty chunk.
        if (!bytes) {
          std::string message = error_text(error.get(), "the body was cancelled");
          if (alive) self->finish_request(request->id);
          return op->respond(bridge::failure(message));
        }
        gsize size = 0;
        const void* data_ptr = g_bytes_get_data(bytes.get(), &size);
        // The end comes in a reply of its own: a body of 100000 bytes might arrive as 65536, then
        // 34464, then an empty chunk with done set.
        nlohmann::json answer = {{"data", base64(data_ptr, size)}, {"done", size == 0}};
        // Frees the place after the last chunk; a further read finds no open request.
        if (size == 0 && alive) self->finish_request(request->id);
        op->respond(bridge::Reply(std::move(answer)));
      },
      new Op{request, std::move(respond)});
}

}  // namespace talmeris::native
