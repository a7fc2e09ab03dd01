// The window shell on Linux: GtkApplication (single instance, links through "open"),
// one GtkApplicationWindow per window entry, each holding a WebKitGTK 6 web view.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit/webkit.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "bridge/scripts.h"
#include "shell/window_shell.h"

namespace talmeris::shell {
namespace {

class GtkShell;

// Replies to one page call exactly once, also when the service dropped the call.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  bool done = false;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    if (!done) webkit_script_message_reply_return_error_message(reply, "the call was dropped");
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  void finish(const Result<std::string>& answer) {
    if (done) return;
    done = true;
    if (answer) {
      JSCValue* value = jsc_value_new_string(context, answer->c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
    } else {
      webkit_script_message_reply_return_error_message(reply, answer.error().message.c_str());
    }
  }
};

class GtkWindowImpl final : public Window {
 public:
  GtkWindowImpl(GtkShell& shell, const WindowSettings& settings, WindowEvents events);
  ~GtkWindowImpl() override = default;

  std::string label() const override { return settings_.label; }
  std::string title() const override {
    const char* t = gtk_window_get_title(window_);
    return t ? t : "";
  }
  Size inner_size() const override {
    return {gtk_widget_get_width(GTK_WIDGET(view_)), gtk_widget_get_height(GTK_WIDGET(view_))};
  }
  Size outer_size() const override {
    return {gtk_widget_get_width(GTK_WIDGET(window_)), gtk_widget_get_height(GTK_WIDGET(window_))};
  }
  double scale_factor() const override { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }
  bool is_fullscreen() const override { return gtk_window_is_fullscreen(window_); }
  bool is_maximized() const override { return gtk_window_is_maximized(window_); }
  bool is_minimized() const override {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
    return surface && GDK_IS_TOPLEVEL(surface) &&
           (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED);
  }
  bool is_focused() const override { return gtk_window_is_active(window_); }
  bool is_visible() const override { return gtk_widget_get_visible(GTK_WIDGET(window_)); }
  bool is_decorated() const override { return gtk_window_get_decorated(window_); }
  bool is_resizable() const override { return gtk_window_get_resizable(window_); }
  bool is_enabled() const override { return gtk_widget_get_sensitive(GTK_WIDGET(window_)); }
  bool prefers_dark() const override {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark;
  }
  std::optional<Monitor> current_monitor() const override {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
    if (!surface) return std::nullopt;
    GdkMonitor* monitor =
        gdk_display_get_monitor_at_surface(gdk_surface_get_display(surface), surface);
    if (!monitor) return std::nullopt;
    return describe(monitor);
  }
  std::vector<Monitor> monitors() const override {
    std::vector<Monitor> out;
    GListModel* list = gdk_display_get_monitors(gtk_widget_get_display(GTK_WIDGET(window_)));
    for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
      auto* monitor = GDK_MONITOR(g_list_model_get_item(list, i));
      out.push_back(describe(monitor));
      g_object_unref(monitor);
    }
    return out;
  }

  void set_fullscreen(bool on) override {
    if (on)
      gtk_window_fullscreen(window_);
    else
      gtk_window_unfullscreen(window_);
  }
  void maximize() override { gtk_window_maximize(window_); }
  void toggle_maximize() override {
    if (gtk_window_is_maximized(window_))
      gtk_window_unmaximize(window_);
    else
      gtk_window_maximize(window_);
  }
  void present() override { gtk_window_present(window_); }
  bool toggle_devtools() override;
  void emit(std::string_view event, std::string_view payload_json) override;

  WebKitWebView* view() const { return view_; }
  GtkWindow* gtk_window() const { return window_; }

 private:
  static Monitor describe(GdkMonitor* monitor) {
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(monitor, &geometry);
    const char* connector = gdk_monitor_get_connector(monitor);
    return {connector ? connector : "",
            geometry.x,
            geometry.y,
            geometry.width,
            geometry.height,
            static_cast<double>(gdk_monitor_get_scale_factor(monitor))};
  }
  void on_surface_layout();
  void centre_on_screen();
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                        gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);

  GtkShell& shell_;
  WindowSettings settings_;
  WindowEvents events_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  Size last_size_{};
  bool centred_ = false;
  bool layout_pending_ = false;
  bool size_checked_ = false;
  bool first_frame_logged_ = false;
};

class GtkShell final : public Shell {
 public:
  explicit GtkShell(ShellOptions options) : options_(std::move(options)) {}
  ~GtkShell() override {
    windows_.clear();
    if (context_) g_object_unref(context_);
    if (own_session_ && session_) g_object_unref(session_);
    if (trusted_) g_object_unref(trusted_);
  }

  void register_scheme(std::string scheme, std::string host, SchemeHandler handler) override {
    scheme_ = std::move(scheme);
    scheme_host_ = std::move(host);
    scheme_handler_ = std::move(handler);
  }
  void add_document_start_script(std::string source) override {
    scripts_.push_back(std::move(source));
  }
  void set_message_handler(MessageHandler handler) override {
    message_handler_ = std::move(handler);
  }
  Result<void> trust_certificate(std::string_view pem, std::vector<std::string> hosts) override {
    GError* err = nullptr;
    GTlsCertificate* cert = g_tls_certificate_new_from_pem(std::string(pem).c_str(), -1, &err);
    if (!cert) {
      Error error{err ? err->message : "unreadable certificate"};
      g_clear_error(&err);
      return error;
    }
    if (trusted_) g_object_unref(trusted_);
    trusted_ = cert;
    trusted_hosts_ = std::move(hosts);
    return {};
  }

  Window* create_window(const WindowSettings& settings, WindowEvents events) override {
    ensure_web_context();
    auto window = std::make_unique<GtkWindowImpl>(*this, settings, std::move(events));
    Window* raw = window.get();
    windows_[settings.label] = std::move(window);
    return raw;
  }
  Window* window(std::string_view label) override {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second.get();
  }

  Result<void> open_external(std::string_view url, std::string_view application) override {
    std::string uri(url);
    GError* err = nullptr;
    bool ok = false;
    if (application.empty()) {
      ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err);
    } else {
      GAppInfo* chosen = find_application(application);
      if (!chosen) return Error{"no application named \"" + std::string(application) + "\""};
      GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
      ok = g_app_info_launch_uris(chosen, &uris, nullptr, &err);
      g_object_unref(chosen);
    }
    if (ok) return {};
    Error error{err ? err->message : "the system could not open the address"};
    g_clear_error(&err);
    return error;
  }

  int run(int argc, char** argv, LaunchHandlers handlers) override {
    handlers_ = std::move(handlers);
    if (!gtk_init_check()) {
      std::fprintf(stderr, "error while running the application: no display could be opened\n");
      return 101;
    }
    app_ = gtk_application_new(options_.application_id.c_str(), G_APPLICATION_HANDLES_OPEN);
    g_application_add_main_option(G_APPLICATION(app_), "automation", 0, G_OPTION_FLAG_NONE,
                                  G_OPTION_ARG_NONE, "Let a WebDriver session drive the window",
                                  nullptr);
    g_signal_connect(app_, "startup", G_CALLBACK(+[](GApplication*, gpointer self) {
                       static_cast<GtkShell*>(self)->on_startup();
                     }),
                     this);
    g_signal_connect(app_, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                       static_cast<GtkShell*>(self)->on_opened({});
                     }),
                     this);
    g_signal_connect(
        app_, "open",
        G_CALLBACK(+[](GApplication*, GFile** files, gint count, gchar*, gpointer self) {
          std::vector<std::string> links;
          for (gint i = 0; i < count; ++i) {
            char* uri = g_file_get_uri(files[i]);
            if (uri) links.emplace_back(uri);
            g_free(uri);
          }
          static_cast<GtkShell*>(self)->on_opened(std::move(links));
        }),
        this);
    int status = g_application_run(G_APPLICATION(app_), argc, argv);
    windows_.clear();
    g_clear_object(&app_);
    return failed_ ? 101 : status;
  }

  void quit() override {
    if (app_) g_application_quit(G_APPLICATION(app_));
  }

  // Used by the windows.
  WebKitWebContext* context() const { return context_; }
  WebKitNetworkSession* session() const { return session_; }
  const std::vector<std::string>& scripts() const { return scripts_; }
  const MessageHandler& message_handler() const { return message_handler_; }
  const ShellOptions& options() const { return options_; }
  GtkApplication* application() const { return app_; }
  const std::string& scheme() const { return scheme_; }
  void automation_view(WebKitWebView* view) { automation_view_ = view; }

 private:
  void on_startup() {
    if (handlers_.startup && !handlers_.startup()) {
      failed_ = true;
      g_application_quit(G_APPLICATION(app_));
    }
    // The window is created by the first "activate" or "open"; keep the program alive
    // until then.
  }

  void on_opened(std::vector<std::string> links) {
    if (failed_) return;
    bool first = !launched_;
    launched_ = true;
    if (handlers_.opened) handlers_.opened(std::move(links), first);
  }

  void ensure_web_context() {
    if (context_) return;
    context_ = webkit_web_context_new();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    if (!scheme_.empty()) {
      webkit_security_manager_register_uri_scheme_as_secure(security, scheme_.c_str());
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme_.c_str());
      webkit_web_context_register_uri_scheme(context_, scheme_.c_str(),
                                             &GtkShell::on_scheme_request, this, nullptr);
    }
    if (options_.automation) {
      webkit_web_context_set_automation_allowed(context_, TRUE);
      g_signal_connect(context_, "automation-started", G_CALLBACK(&GtkShell::on_automation_started),
                       this);
      session_ = webkit_web_context_get_network_session_for_automation(context_);
      own_session_ = false;
    } else {
      session_ = webkit_network_session_new(options_.data_directory.c_str(),
                                            options_.cache_directory.c_str());
      own_session_ = true;
    }
    if (trusted_)
      for (const auto& host : trusted_hosts_)
        webkit_network_session_allow_tls_certificate_for_host(session_, trusted_, host.c_str());
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    std::string prefix = self->scheme_ + "://" + self->scheme_host_;
    std::string_view rest =
        uri.starts_with(prefix) ? uri.substr(prefix.size()) : std::string_view("\x01");
    if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such host");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    SchemeResponse served = self->scheme_handler_(rest);
    auto* body = new std::string(std::move(served.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), +[](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(served.status), nullptr);
    if (!served.content_type.empty()) {
      webkit_uri_scheme_response_set_content_type(response, served.content_type.c_str());
      // Also as a header, so the page's fetch() sees it.
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      soup_message_headers_replace(headers, "Content-Type", served.content_type.c_str());
      webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(
        info, g_get_application_name() ? g_get_application_name() : "talmeris");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The driver gets the program's own window; no second window is ever made for it.
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                       return static_cast<GtkShell*>(data)->automation_view_;
                     }),
                     self);
  }

  GAppInfo* find_application(std::string_view name) {
    GList* all = g_app_info_get_all();
    GAppInfo* found = nullptr;
    for (GList* l = all; l; l = l->next) {
      auto* info = G_APP_INFO(l->data);
      const char* id = g_app_info_get_id(info);
      const char* display = g_app_info_get_name(info);
      const char* exe = g_app_info_get_executable(info);
      std::string id_without_suffix = id ? std::string(id) : "";
      if (id_without_suffix.ends_with(".desktop"))
        id_without_suffix.resize(id_without_suffix.size() - 8);
      if ((id && name == id) || name == id_without_suffix || (display && name == display) ||
          (exe && name == exe)) {
        found = G_APP_INFO(g_object_ref(info));
        break;
      }
    }
    g_list_free_full(all, g_object_unref);
    return found;
  }

  ShellOptions options_;
  LaunchHandlers handlers_;
  GtkApplication* app_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitNetworkSession* session_ = nullptr;
  bool own_session_ = false;
  GTlsCertificate* trusted_ = nullptr;
  std::vector<std::string> trusted_hosts_;
  std::string scheme_, scheme_host_;
  SchemeHandler scheme_handler_;
  std::vector<std::string> scripts_;
  MessageHandler message_handler_;
  std::map<std::string, std::unique_ptr<GtkWindowImpl>> windows_;
  WebKitWebView* automation_view_ = nullptr;
  bool failed_ = false;
  bool launched_ = false;
};

GtkWindowImpl::GtkWindowImpl(GtkShell& shell, const WindowSettings& settings, WindowEvents events)
    : shell_(shell), settings_(settings), events_(std::move(events)) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  for (const auto& source : shell.scripts()) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  std::string channel(bridge::kMessageChannel);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, channel.c_str(),
                                                                         nullptr);
  std::string signal = "script-message-with-reply-received::" + channel;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(&GtkWindowImpl::on_script_message), this);

  WebKitSettings* web_settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(web_settings, shell.options().developer_tools);
  webkit_settings_set_media_playback_requires_user_gesture(web_settings, FALSE);
  webkit_settings_set_enable_media_stream(web_settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(web_settings, TRUE);

  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.context(), "network-session",
                   shell.session(), "user-content-manager", content, "settings", web_settings,
                   "is-controlled-by-automation", shell.options().automation, nullptr));
  g_object_unref(content);
  g_object_unref(web_settings);
  if (shell.options().automation) shell.automation_view(view_);

  // Black behind the page while it loads, like the page itself.
  GdkRGBA black{0, 0, 0, 1};
  webkit_web_view_set_background_color(view_, &black);
  // The window can never be smaller than the page's minimum.
  gtk_widget_set_size_request(GTK_WIDGET(view_), settings.min_inner_size.width,
                              settings.min_inner_size.height);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkWindowImpl::on_decide_policy), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(&GtkWindowImpl::on_permission_request),
                   this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkWindowImpl::on_load_changed), this);
  // A crashed page process would leave an empty window; load the page again instead.
  g_signal_connect(
      view_, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
        g_warning("the page's process ended (%s); reloading",
                  reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory");
        webkit_web_view_reload(view);
      }),
      nullptr);

  window_ = GTK_WINDOW(gtk_application_window_new(shell.application()));
  gtk_window_set_title(window_, settings.title.c_str());
  gtk_window_set_default_size(window_, settings.inner_size.width, settings.inner_size.height);
  gtk_window_set_resizable(window_, settings.resizable);
  gtk_window_set_deletable(window_, settings.closable);
  gtk_window_set_decorated(window_, settings.decorations);

  GtkWidget* overlay = gtk_overlay_new();
  gtk_overlay_set_child(GTK_OVERLAY(overlay), GTK_WIDGET(view_));
  if (settings.overlay_title_bar) {
    // No title bar: the page reaches the top edge and the window buttons sit over its
    // top-left corner.
    GtkWidget* no_title_bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_visible(no_title_bar, FALSE);
    gtk_window_set_titlebar(window_, no_title_bar);
    GtkWidget* controls = gtk_window_controls_new(GTK_PACK_START);
    gtk_window_controls_set_decoration_layout(GTK_WINDOW_CONTROLS(controls),
                                              "close,minimize,maximize:");
    gtk_widget_set_halign(controls, GTK_ALIGN_START);
    gtk_widget_set_valign(controls, GTK_ALIGN_START);
    gtk_widget_set_margin_start(controls, 8);
    gtk_widget_set_margin_top(controls, 6);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), controls);
  }
  gtk_window_set_child(window_, overlay);
  // Native drops stay off: the web view passes dragged files to the page as DOM drag
  // events, and a drop the page ignores cannot navigate away (see on_decide_policy).
  // GTK delivers the click that activates a window to it, so the first click reaches the page.

  g_signal_connect(window_, "notify::is-active",
                   G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                     auto* w = static_cast<GtkWindowImpl*>(self);
                     if (w->events_.focus_changed) w->events_.focus_changed(w->is_focused());
                   }),
                   this);
  g_signal_connect(window_, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
                     GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
                     g_signal_connect(surface, "layout",
                                      G_CALLBACK(+[](GdkSurface*, int, int, gpointer self) {
                                        static_cast<GtkWindowImpl*>(self)->on_surface_layout();
                                      }),
                                      self);
                   }),
                   this);

  webkit_web_view_load_uri(view_, settings.url.c_str());
  if (settings.maximized) gtk_window_maximize(window_);
  if (settings.fullscreen) gtk_window_fullscreen(window_);
  if (settings.visible) gtk_window_present(window_);
}

void GtkWindowImpl::on_surface_layout() {
  if (settings_.centred && !centred_) {
    centred_ = true;
    centre_on_screen();
  }
  if (layout_pending_) return;
  layout_pending_ = true;
  // The web view is allocated after the surface's layout; report its size once settled.
  g_idle_add_once(
      +[](gpointer self) {
        auto* w = static_cast<GtkWindowImpl*>(self);
        w->layout_pending_ = false;
        Size size = w->inner_size();
        if (!w->size_checked_) {
          // The window's default size includes any frame the window draws itself
          // (e.g. resize borders without a compositor); make the page's area the
          // size asked for, once.
          w->size_checked_ = true;
          int dw = w->settings_.inner_size.width - size.width;
          int dh = w->settings_.inner_size.height - size.height;
          if ((dw || dh) && size.width > 0 && !w->is_maximized() && !w->is_fullscreen()) {
            int cw = 0, ch = 0;
            gtk_window_get_default_size(w->window_, &cw, &ch);
            gtk_window_set_default_size(w->window_, cw + dw, ch + dh);
            w->centred_ = false;  // centre again at the corrected size
            return;
          }
        }
        if (size.width == w->last_size_.width && size.height == w->last_size_.height) return;
        w->last_size_ = size;
        if (w->events_.resized) w->events_.resized(size);
      },
      this);
}

void GtkWindowImpl::centre_on_screen() {
#ifdef GDK_WINDOWING_X11
  // GTK 4 leaves placement to the window manager; on X11 without one, place it ourselves.
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
  GdkDisplay* display = gdk_surface_get_display(surface);
  if (!GDK_IS_X11_DISPLAY(display)) return;
  GdkMonitor* monitor = gdk_display_get_monitor_at_surface(display, surface);
  if (!monitor) return;
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  int scale = gdk_surface_get_scale_factor(surface);
  int width = gdk_surface_get_width(surface);
  int height = gdk_surface_get_height(surface);
  int x = area.x + std::max(0, (area.width - width) / 2);
  int y = area.y + std::max(0, (area.height - height) / 2);
  XMoveWindow(gdk_x11_display_get_xdisplay(display), gdk_x11_surface_get_xid(surface), x * scale,
              y * scale);
#endif
}

bool GtkWindowImpl::toggle_devtools() {
  if (!shell_.options().developer_tools) return false;
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
  if (webkit_web_inspector_get_web_view(inspector))
    webkit_web_inspector_close(inspector);
  else
    webkit_web_inspector_show(inspector);
  return true;
}

void GtkWindowImpl::emit(std::string_view event, std::string_view payload_json) {
  std::string script = bridge::event_script(event, payload_json);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean GtkWindowImpl::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                          WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  const MessageHandler& handler = self->shell_.message_handler();
  if (!handler) {
    pending->finish(Error{"the page bridge is not ready"});
    return TRUE;
  }
  PageMessage message;
  message.window_label = self->settings_.label;
  const char* uri = webkit_web_view_get_uri(self->view_);
  message.page_uri = uri ? uri : "";
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    message.text = text ? text : "";
    g_free(text);
  }
  handler(message, [pending](Result<std::string> reply) { pending->finish(reply); });
  return TRUE;
}

gboolean GtkWindowImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // The program has one window; links meant for a new one go through the opener.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A file dropped on the window and left alone by the page must not replace the page.
    if (uri && g_str_has_prefix(uri, "file:")) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

gboolean GtkWindowImpl::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                              gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  const char* uri = webkit_web_view_get_uri(self->view_);
  const auto& origins = self->shell_.options().page_origins;
  bool ours = uri && std::any_of(origins.begin(), origins.end(), [&](const std::string& origin) {
                return g_str_has_prefix(uri, (origin + "/").c_str());
              });
  // The page records voice and takes photos; nothing else is granted.
  bool wanted = WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) ||
                WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request) ||
                WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request);
  if (ours && wanted)
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

// Start-up timing for the benchmark, visible with G_MESSAGES_DEBUG=talmeris: the first
// frame painted after the page finished loading, on the monotonic clock.
void GtkWindowImpl::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  if (event != WEBKIT_LOAD_FINISHED || self->first_frame_logged_) return;
  self->first_frame_logged_ = true;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(self->window_));
  if (!clock) return;
  auto* handler = new gulong(0);
  *handler = g_signal_connect(
      clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* clock, gpointer data) {
        auto* id = static_cast<gulong*>(data);
        g_log("talmeris", G_LOG_LEVEL_DEBUG,
              "first frame painted at monotonic %" G_GINT64_FORMAT " us", g_get_monotonic_time());
        g_signal_handler_disconnect(clock, *id);
        delete id;
      }),
      handler);
  gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
}

}  // namespace

std::unique_ptr<Shell> create_platform_shell(const ShellOptions& options) {
  return std::make_unique<GtkShell>(options);
}

}  // namespace talmeris::shell
