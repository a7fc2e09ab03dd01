// One window of the Linux shell and its web view.
#include "shell/gtk/gtk_window.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

#include <algorithm>
#include <memory>

#include "base/gobject_ptr.h"
#include "bridge/permissions.h"
#include "bridge/scripts.h"
#include "bridge/url.h"
#include "shell/gtk/gtk_shell.h"

namespace talmeris::shell {
namespace {

// Replies to one page call exactly once, also when the service dropped the call.
struct PendingReply {
  Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply;
  GObjectPtr<JSCContext> context;
  bool done = false;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(ref_object(c)) {}
  ~PendingReply() {
    if (!done)
      webkit_script_message_reply_return_error_message(reply.get(), "the call was dropped");
  }
  void finish(const Result<std::string>& answer) {
    if (done) return;
    done = true;
    if (answer) {
      GObjectPtr<JSCValue> value(jsc_value_new_string(context.get(), answer->c_str()));
      webkit_script_message_reply_return_value(reply.get(), value.get());
    } else {
      webkit_script_message_reply_return_error_message(reply.get(), answer.error().message.c_str());
    }
  }
};

// User-script patterns matching the pages of these origins ("scheme://host/*"; a pattern
// cannot name a port).
std::vector<std::string> own_page_patterns(const std::vector<std::string>& origins) {
  std::vector<std::string> patterns;
  for (const auto& origin : origins)
    if (auto url = bridge::parse_url(origin); url && url->has_authority)
      patterns.push_back(url->scheme + "://" + url->host + "/*");
  return patterns;
}

Monitor describe(GdkMonitor* monitor) {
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

}  // namespace

std::optional<Monitor> GtkWindowImpl::current_monitor() const {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
  if (!surface) return std::nullopt;
  GdkMonitor* monitor =
      gdk_display_get_monitor_at_surface(gdk_surface_get_display(surface), surface);
  if (!monitor) return std::nullopt;
  return describe(monitor);
}

std::vector<Monitor> GtkWindowImpl::monitors() const {
  std::vector<Monitor> out;
  GListModel* list = gdk_display_get_monitors(gtk_widget_get_display(GTK_WIDGET(window_)));
  for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
    GObjectPtr<GdkMonitor> monitor(GDK_MONITOR(g_list_model_get_item(list, i)));
    out.push_back(describe(monitor.get()));
  }
  return out;
}

GtkWindowImpl::GtkWindowImpl(GtkShell& shell, const WindowSettings& settings, WindowEvents events)
    : shell_(shell), settings_(settings), events_(std::move(events)) {
  GObjectPtr<WebKitUserContentManager> holder(webkit_user_content_manager_new());
  WebKitUserContentManager* content = holder.get();
  // The bridge and the services' scripts reach only the pages the program serves itself.
  std::vector<std::string> patterns = own_page_patterns(shell.options().page_origins);
  std::vector<const char*> allow;
  for (const auto& pattern : patterns) allow.push_back(pattern.c_str());
  allow.push_back(nullptr);
  for (const auto& source : shell.scripts()) {
    Owned<WebKitUserScript, webkit_user_script_unref> script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr));
    webkit_user_content_manager_add_script(content, script.get());
  }
  std::string channel(bridge::kMessageChannel);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, channel.c_str(),
                                                                         nullptr);
  std::string signal = "script-message-with-reply-received::" + channel;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(&GtkWindowImpl::on_script_message), this);

  GObjectPtr<WebKitSettings> settings_holder(webkit_settings_new());
  WebKitSettings* web_settings = settings_holder.get();
  webkit_settings_set_enable_developer_extras(web_settings, shell.options().developer_tools);
  webkit_settings_set_media_playback_requires_user_gesture(web_settings, FALSE);
  webkit_settings_set_enable_media_stream(web_settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(web_settings, TRUE);

  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.context(), "network-session",
                   shell.session(), "user-content-manager", content, "settings", web_settings,
                   "is-controlled-by-automation", shell.options().automation, nullptr));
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
  gtk_window_set_icon_name(window_, shell.options().application_id.c_str());
  // Every pointer event of the window passes here first (and goes on): the drag strip
  // starts a move from the press the page is handling.
  GtkEventController* watch = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(watch, GTK_PHASE_CAPTURE);
  g_signal_connect(watch, "event",
                   G_CALLBACK(+[](GtkEventControllerLegacy*, GdkEvent* event, gpointer self) {
                     static_cast<GtkWindowImpl*>(self)->watch_pointer(event);
                     return FALSE;
                   }),
                   this);
  gtk_widget_add_controller(GTK_WIDGET(window_), watch);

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

void GtkWindowImpl::watch_pointer(GdkEvent* event) {
  switch (gdk_event_get_event_type(event)) {
    case GDK_BUTTON_PRESS:
      press_.held = true;
      press_.button = gdk_button_event_get_button(event);
      press_.device = gdk_event_get_device(event);
      break;
    case GDK_BUTTON_RELEASE:
      press_.held = false;
      return;
    case GDK_MOTION_NOTIFY:
      if (!press_.held) return;
      break;
    default:
      return;
  }
  gdk_event_get_position(event, &press_.x, &press_.y);
  press_.time = gdk_event_get_time(event);
}

bool GtkWindowImpl::start_dragging() {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
  if (!press_.held || !surface || !GDK_IS_TOPLEVEL(surface)) return false;
  press_.held = false;  // the window manager has the pointer until the release
  gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), press_.device, static_cast<int>(press_.button),
                          press_.x, press_.y, press_.time);
  return true;
}

bool GtkWindowImpl::showing_own_page() const {
  return bridge::page_is_served_by_host(committed_uri_, shell_.options().page_origins);
}

void GtkWindowImpl::emit(std::string_view event, std::string_view payload_json) {
  // Native events (links with sign-in tickets among them) reach only the program's own page.
  if (!showing_own_page()) return;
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
  message.page_uri = self->committed_uri_;
  if (jsc_value_is_string(value)) {
    GCharPtr text(jsc_value_to_string(value));
    message.text = text ? text.get() : "";
  }
  handler(message, [pending](Result<std::string> reply) { pending->finish(reply); });
  return TRUE;
}

gboolean GtkWindowImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* self = static_cast<GtkWindowImpl*>(data);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view address = uri ? uri : "";
  // The window shows only the program's own pages: no other page is ever loaded into it or
  // into a frame of it (a dropped file left alone by the page among them), and the program
  // has one window. Anything else is the outside handler's, which may give it to the opener.
  bool own = bridge::page_is_served_by_host(address, self->shell_.options().page_origins) ||
             address.starts_with("about:");
  if (own && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  webkit_policy_decision_ignore(decision);
  if (!own && self->events_.outside_navigation)
    self->events_.outside_navigation(std::string(address),
                                     webkit_navigation_action_is_user_gesture(action));
  return TRUE;
}

gboolean GtkWindowImpl::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                              gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  // The page records voice and takes photos; nothing else is granted. Only the program's
  // pages can be in the window and its frames (see on_decide_policy).
  bool wanted = WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) ||
                WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request) ||
                WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request);
  if (wanted && self->showing_own_page())
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

// Start-up timing for the benchmark, visible with G_MESSAGES_DEBUG=talmeris: the first
// frame painted after the page finished loading, on the monotonic clock.
void GtkWindowImpl::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  // The page now in the window; the view's own address already changes when a load starts.
  if (event == WEBKIT_LOAD_COMMITTED) {
    const char* uri = webkit_web_view_get_uri(view);
    self->committed_uri_ = uri ? uri : "";
  }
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

}  // namespace talmeris::shell
