// One window of the Linux shell: a GtkApplicationWindow holding a WebKitGTK 6 web view,
// its queries and commands, and the page's calls and events.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <string>

#include "shell/window_shell.h"

namespace talmeris::shell {

// Joins a GTK window to its web view and steers both through signals. The static callbacks get the
// object back as a raw pointer, so it must not move while they are connected. Queries mostly ask
// GTK for the current state, while committed_uri_ records which page is really shown and decides
// whether native events and permissions reach it.
class GtkShell;

class GtkWindowImpl final : public Window {
 public:
  GtkWindowImpl(GtkShell& shell, const WindowSettings& settings, WindowEvents events);

  std::string label() const override { return settings_.label; }
  std::string title() const override {
    const char* t = gtk_window_get_title(window_);
    return t ? t : "";
  }
  // Zero until GTK has allocated the view, so on_surface_layout reads it from an idle callback.
  Size inner_size() const override {
    return {gtk_widget_get_width(GTK_WIDGET(view_)), gtk_widget_get_height(GTK_WIDGET(view_))};
  }
  Size outer_size() const override {
    return {gtk_widget_get_width(GTK_WIDGET(window_)), gtk_widget_get_height(GTK_WIDGET(window_))};
  }
  double scale_factor() const override { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }
  bool is_fullscreen() const override { return gtk_window_is_fullscreen(window_); }
  bool is_maximized() const override { return gtk_window_is_maximized(window_); }
  // Before the window is realized there is no surface, which counts as not minimized.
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
  std::optional<Monitor> current_monitor() const override;
  std::vector<Monitor> monitors() const override;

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
  // Uses up the recorded press, since the window manager takes the pointer; a second call returns
  // false until another press.
  bool start_dragging() override;
  // An event that comes while the committed page is not our own is dropped, not queued.
  void emit(std::string_view event, std::string_view payload_json) override;

 private:
  // The address of the page committed in the window is one the program serves.
  bool showing_own_page() const;
  void watch_pointer(GdkEvent* event);
  // Merges bursts of layouts into one idle report. The first report may correct the size: if
  // 800x600 was asked for and the view got 790x590, a default size of 800x600 becomes 810x610, and
  // resized waits for a later layout.
  void on_surface_layout();
  // Acts on X11 only. On a 1920 wide monitor at x 0, an 800 wide window gets x 560, sent as 1120
  // at scale 2. A window larger than the monitor starts at its top-left corner.
  void centre_on_screen();
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
  // A new window to one of our own pages is refused too, but without calling outside_navigation.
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
  // Changes only when a load commits, because the view's own address already changes when a load
  // starts.
  std::string committed_uri_;
  // The primary press the page may turn into a window move, and where the pointer is now.
  struct {
    bool held = false;
    guint button = 0;
    GdkDevice* device = nullptr;
    double x = 0, y = 0;
    guint32 time = 0;
  } press_;
};

}  // namespace talmeris::shell
