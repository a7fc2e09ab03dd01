// Baseline for the start-up benchmark: the least a WebKitGTK program needs to show the
// same page from the same kind of private scheme: one window, one web view, the asset
// table served from memory. No bridge, no injected scripts, no services, no single
// instance. Prints the same timing line as the program (G_MESSAGES_DEBUG=talmeris).
// With --empty it shows an empty page instead, so that the page's own start-up cost can
// be told from the window's.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include <string>
#include <string_view>

#include "assets/asset_server.h"

namespace {

bool empty_page = false;

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  std::string_view path = uri.substr(std::string_view("talmeris://localhost").size());
  auto served = talmeris::assets::serve(talmeris::assets::embedded_files(), path);
  auto* body = new std::string(std::move(served.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), +[](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, served.content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void activate(GtkApplication* app, gpointer) {
  WebKitWebContext* context = webkit_web_context_new();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "talmeris");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "talmeris");
  webkit_web_context_register_uri_scheme(context, "talmeris", serve, nullptr, nullptr);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  gtk_window_set_child(GTK_WINDOW(window), view);
  g_signal_connect(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer) {
        if (event != WEBKIT_LOAD_FINISHED) return;
        GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(view));
        auto* id = new gulong(0);
        *id = g_signal_connect(clock, "after-paint",
                               G_CALLBACK(+[](GdkFrameClock* clock, gpointer data) {
                                 auto* id = static_cast<gulong*>(data);
                                 g_log("talmeris", G_LOG_LEVEL_DEBUG,
                                       "first frame painted at monotonic %" G_GINT64_FORMAT " us",
                                       g_get_monotonic_time());
                                 g_signal_handler_disconnect(clock, *id);
                                 delete id;
                               }),
                               id);
        gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
      }),
      nullptr);
  if (empty_page)
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title>empty</title>", "talmeris://localhost/");
  else
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "talmeris://localhost/");
  gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--empty") {
    empty_page = true;
    argv[1] = argv[0];  // GApplication should not see the option
    ++argv;
    --argc;
  }
  GtkApplication* app = gtk_application_new("org.example.MinimalWebView", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), nullptr);
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}
