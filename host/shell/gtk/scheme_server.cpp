// Answers the web view's requests to the private scheme from the shell's scheme handler.
#include "shell/gtk/scheme_server.h"

#include <libsoup/soup.h>

#include "base/gobject_ptr.h"

namespace talmeris::shell {

// Answers requests for one host of a private scheme from a handler, without a network. The scheme
// and handler must be stored before registration, which otherwise does nothing; WebKit then passes
// each request to a static callback that leads back to this object. The address is checked against
// the prefix, and the remainder goes to the handler, whose result becomes a WebKit response.
void SchemeServer::configure(std::string scheme, std::string host, SchemeHandler handler) {
  prefix_ = scheme + "://" + host;
  scheme_ = std::move(scheme);
  handler_ = std::move(handler);
}

void SchemeServer::register_in(WebKitWebContext* context) {
  if (scheme_.empty()) return;
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure as https is, so its pages do not count as insecure content.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme_.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme_.c_str());
  // WebKit keeps the raw pointer to this object, so it must stay in place while requests can
  // arrive.
  webkit_web_context_register_uri_scheme(context, scheme_.c_str(), &SchemeServer::on_request, this,
                                         nullptr);
}

void SchemeServer::on_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<const SchemeServer*>(self)->answer(request);
}

void SchemeServer::answer(WebKitURISchemeRequest* request) const {
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  // The "\x01" stands for a wrong prefix: it is neither empty nor a valid first character, so the
  // next test refuses it.
  std::string_view rest =
      uri.starts_with(prefix_) ? uri.substr(prefix_.size()) : std::string_view("\x01");
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') {
    GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such host"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  SchemeResponse served = handler_(rest);
  // The body moves to the heap because WebKit may read the stream after this method returns; the
  // bytes delete it with their last reference.
  auto* body = new std::string(std::move(served.body));
  GBytesPtr bytes(g_bytes_new_with_free_func(
      body->data(), body->size(), +[](gpointer p) { delete static_cast<std::string*>(p); }, body));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(
      stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(served.status), nullptr);
  if (!served.content_type.empty()) {
    webkit_uri_scheme_response_set_content_type(response.get(), served.content_type.c_str());
    // Also as a header, so the page's fetch() sees it.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", served.content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  }
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace talmeris::shell
