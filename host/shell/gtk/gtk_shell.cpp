// The window shell on Linux: the application's life, its web context and network session,
// the trusted certificate and the system's opener.
#include "shell/gtk/gtk_shell.h"

#include <cstdio>

#include "shell/gtk/gtk_window.h"

extern "C" {
#include "icons_resource.h"  // generated from the program's icon
}

namespace talmeris::shell {

// Only stores the options; GTK is first touched in run.
GtkShell::GtkShell(ShellOptions options) : options_(std::move(options)) {}

// The windows go before the web context and session they use.
GtkShell::~GtkShell() { windows_.clear(); }

// The handler is only configured here. It is attached to the web context when the first window is
// created, so register the scheme before that.
void GtkShell::register_scheme(std::string scheme, std::string host, SchemeHandler handler) {
  scheme_server_.configure(std::move(scheme), std::move(host), std::move(handler));
}

void GtkShell::add_document_start_script(std::string source) {
  scripts_.push_back(std::move(source));
}

void GtkShell::set_message_handler(MessageHandler handler) {
  message_handler_ = std::move(handler);
}

// The certificate is parsed at once but handed to the network session only in ensure_web_context,
// so call this before the first create_window. A parse error leaves an earlier certificate and its
// hosts in place.
Result<void> GtkShell::trust_certificate(std::string_view pem, std::vector<std::string> hosts) {
  GErrorPtr error;
  // The view may lack a terminating zero, and the length -1 asks GLib to look for one, hence the
  // temporary string.
  GObjectPtr<GTlsCertificate> certificate(
      g_tls_certificate_new_from_pem(std::string(pem).c_str(), -1, error.out()));
  if (!certificate) return Error{error ? error->message : "unreadable certificate"};
  trusted_ = std::move(certificate);
  trusted_hosts_ = std::move(hosts);
  return {};
}

Window* GtkShell::create_window(const WindowSettings& settings, WindowEvents events) {
  // The context and session must exist before the window is built, because the window receives
  // this shell and uses them.
  ensure_web_context();
  auto window = std::make_unique<GtkWindowImpl>(*this, settings, std::move(events));
  Window* raw = window.get();
  // The map owns the window. A second window with the same label replaces and destroys the first,
  // and pointers given out for it then dangle.
  windows_[settings.label] = std::move(window);
  return raw;
}

Window* GtkShell::window(std::string_view label) {
  auto it = windows_.find(std::string(label));
  return it == windows_.end() ? nullptr : it->second.get();
}

Result<void> GtkShell::open_external(std::string_view url) {
  GErrorPtr error;
  if (g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, error.out())) return {};
  return Error{error ? error->message : "the system could not open the address"};
}

// Blocks until the application quits. The result is 101 when no display opens or the startup
// handler refuses, otherwise GApplication's own status.
int GtkShell::run(int argc, char** argv, LaunchHandlers handlers) {
  handlers_ = std::move(handlers);
  if (!gtk_init_check()) {
    std::fprintf(stderr, "error while running the application: no display could be opened\n");
    return 101;
  }
  // With this flag, addresses on the command line arrive through "open". As the application has an
  // id, a later launch normally passes its links to the running instance, where the same signal
  // fires again.
  app_.reset(gtk_application_new(options_.application_id.c_str(), G_APPLICATION_HANDLES_OPEN));
  GApplication* app = G_APPLICATION(app_.get());
  // Declared so that GApplication's option parser accepts the flag. The shell itself acts on
  // options_.automation.
  g_application_add_main_option(app, "automation", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                "Let a WebDriver session drive the window", nullptr);
  g_signal_connect(app, "startup", G_CALLBACK(+[](GApplication*, gpointer self) {
                     static_cast<GtkShell*>(self)->on_startup();
                   }),
                   this);
  g_signal_connect(app, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                     // A launch without links takes the same path as one with links, using an
                     // empty list.
                     static_cast<GtkShell*>(self)->on_opened({});
                   }),
                   this);
  g_signal_connect(app, "open",
                   G_CALLBACK(+[](GApplication*, GFile** files, gint count, gchar*, gpointer self) {
                     std::vector<std::string> links;
                     for (gint i = 0; i < count; ++i) {
                       // g_file_get_uri returns a string that the caller must free, which the
                       // owning pointer does after the copy.
                       GCharPtr uri(g_file_get_uri(files[i]));
                       if (uri) links.emplace_back(uri.get());
                     }
                     static_cast<GtkShell*>(self)->on_opened(std::move(links));
                   }),
                   this);
  int status = g_application_run(app, argc, argv);
  // The windows go while the application object still exists, and only then is the application
  // released.
  windows_.clear();
  app_.reset();
  return failed_ ? 101 : status;
}

void GtkShell::quit() {
  // Before run has made the application, and after it has released it, this does nothing.
  if (app_) g_application_quit(G_APPLICATION(app_.get()));
}

void GtkShell::on_startup() {
  // The program's icon (its application id) comes with the program, for every window.
  talmeris_icons_register_resource();
  gtk_icon_theme_add_resource_path(gtk_icon_theme_get_for_display(gdk_display_get_default()),
                                   "/talmeris/icons");
  // An unset handler counts as success. On refusal, failed_ is set before quitting, so an
  // "activate" or "open" that still arrives is ignored and run returns 101.
  if (handlers_.startup && !handlers_.startup()) {
    failed_ = true;
    g_application_quit(G_APPLICATION(app_.get()));
  }
  // The window is created by the first "activate" or "open"; keep the program alive
  // until then.
}

void GtkShell::on_opened(std::vector<std::string> links) {
  if (failed_) return;
  // Only the first call reports first as true. A start without links followed by a launch with one
  // gives true with an empty list, then false with that link.
  bool first = !launched_;
  launched_ = true;
  if (handlers_.opened) handlers_.opened(std::move(links), first);
}

// Does its work once, on the first window; later calls return at the top. The scheme is registered
// before a web view can load from it.
void GtkShell::ensure_web_context() {
  if (context_) return;
  context_.reset(webkit_web_context_new());
  WebKitWebContext* context = context_.get();
  scheme_server_.register_in(context);
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(&GtkShell::on_automation_started),
                     this);
    // The context owns this session, so only a borrowed pointer is kept. In the other branch
    // own_session_ holds the reference, and session_ is the common way to reach either. The data
    // and cache directories are used only there.
    session_ = webkit_web_context_get_network_session_for_automation(context);
  } else {
    own_session_.reset(webkit_network_session_new(options_.data_directory.c_str(),
                                                  options_.cache_directory.c_str()));
    session_ = own_session_.get();
  }
  // The exception is added host by host, so the certificate gains no trust for other hosts.
  if (trusted_)
    for (const auto& host : trusted_hosts_)
      webkit_network_session_allow_tls_certificate_for_host(session_, trusted_.get(), host.c_str());
}

// Names the application to the driver and connects the handler that supplies the web view. The
// info object is released on return, since the session takes its own reference.
void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                     gpointer self) {
  Owned<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
  webkit_application_info_set_name(
      info.get(), g_get_application_name() ? g_get_application_name() : "talmeris");
  webkit_automation_session_set_application_info(session, info.get());
  // The driver gets the program's own window; no second window is ever made for it.
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                     return static_cast<GtkShell*>(data)->automation_view_;
                   }),
                   self);
}

// The options are copied into the shell, so the caller's object need not outlive this call.
std::unique_ptr<Shell> create_platform_shell(const ShellOptions& options) {
  return std::make_unique<GtkShell>(options);
}

}  // namespace talmeris::shell
