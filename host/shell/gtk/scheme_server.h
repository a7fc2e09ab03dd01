// The program's private URI scheme in WebKitGTK: each request answered from the shell's
// scheme handler, with its status and content type.
#pragma once

#include <webkit/webkit.h>

#include <string>

#include "shell/window_shell.h"

namespace talmeris::shell {

class SchemeServer {
 public:
  // Serves "<scheme>://<host>/..."; other hosts of the scheme are refused.
  void configure(std::string scheme, std::string host, SchemeHandler handler);
  // In this web context, once it exists (nothing when no scheme was configured).
  void register_in(WebKitWebContext* context);

 private:
  static void on_request(WebKitURISchemeRequest* request, gpointer self);
  void answer(WebKitURISchemeRequest* request) const;

  std::string scheme_;
  std::string prefix_;  // "<scheme>://<host>"
  SchemeHandler handler_;
};

}  // namespace talmeris::shell
