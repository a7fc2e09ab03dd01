// The window shell on Linux: GtkApplication (single instance, links through "open") with
// one WebKitGTK web context and network session shared by its windows.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/gobject_ptr.h"
#include "shell/gtk/scheme_server.h"
#include "shell/window_shell.h"

namespace talmeris::shell {

// Holds what the windows of one GTK program share: web context, network session, page scripts,
// message handler and options. A window keeps a reference to the shell and reads most of this
// once, while it is constructed, so a script added later does not reach it. The message handler is
// looked up again for each page call and may be set afterwards.
class GtkWindowImpl;

class GtkShell final : public Shell {
 public:
  explicit GtkShell(ShellOptions options);
  // Needs the full definition of GtkWindowImpl, which is incomplete here, because it destroys
  // windows_.
  ~GtkShell() override;

  void register_scheme(std::string scheme, std::string host, SchemeHandler handler) override;
  void add_document_start_script(std::string source) override;
  void set_message_handler(MessageHandler handler) override;
  Result<void> trust_certificate(std::string_view pem, std::vector<std::string> hosts) override;
  Window* create_window(const WindowSettings& settings, WindowEvents events) override;
  Window* window(std::string_view label) override;
  Result<void> open_external(std::string_view url) override;
  int run(int argc, char** argv, LaunchHandlers handlers) override;
  void quit() override;

  // Used by the windows.
  WebKitWebContext* context() const { return context_.get(); }
  WebKitNetworkSession* session() const { return session_; }
  const std::vector<std::string>& scripts() const { return scripts_; }
  // While this is empty, a window answers the page's call with an error.
  const MessageHandler& message_handler() const { return message_handler_; }
  const ShellOptions& options() const { return options_; }
  GtkApplication* application() const { return app_.get(); }
  void automation_view(WebKitWebView* view) { automation_view_ = view; }

 private:
  void on_startup();
  void on_opened(std::vector<std::string> links);
  void ensure_web_context();
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);

  ShellOptions options_;
  LaunchHandlers handlers_;
  GObjectPtr<GtkApplication> app_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitNetworkSession> own_session_;  // unless automation lends its own
  // Not owned here: windows take this pointer whether the session is our own or lent by
  // automation.
  WebKitNetworkSession* session_ = nullptr;
  GObjectPtr<GTlsCertificate> trusted_;
  std::vector<std::string> trusted_hosts_;
  SchemeServer scheme_server_;
  std::vector<std::string> scripts_;
  MessageHandler message_handler_;
  // Members are destroyed in reverse order, so the windows go before the context and the
  // application. Each window stays at one heap address, which its signal handlers hold as a raw
  // pointer.
  std::map<std::string, std::unique_ptr<GtkWindowImpl>> windows_;
  WebKitWebView* automation_view_ = nullptr;
  bool failed_ = false;
  bool launched_ = false;
};

}  // namespace talmeris::shell
