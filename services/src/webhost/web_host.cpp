/*
 * Serves the built web page, the update files and a local consent flow for two social providers,
 * all through one route table that a single libsoup handler dispatches to. Starting a flow stores
 * the hash of a random state; the consent page looks that state up, and the posted answer uses it
 * up. A good answer gets a member and a ticket from SigninService and sends the browser on to the
 * app or the web page with ticket and state. The steps share nothing in memory: the state row in
 * the database links them.
 */
#include "webhost/web_host.h"

#include <glib.h>

#include "app.h"
#include "core/log.h"
#include "core/util.h"
#include "signin/queries.h"
#include "signin/signin_service.h"

namespace talmeris {

namespace {

// Both languages fill this struct by position, so a new or moved field must change in the same
// place in each list, or texts silently swap. title holds a %s for the provider's name.
struct Texts {
  const char* lang;
  const char* title;
  const char* note;
  const char* email;
  const char* go;
  const char* cancel;
  const char* returning;
  const char* open;
  const char* cancelled;
  const char* stale;
  const char* bad_email;
  const char* has_password;
};

// Only the start of Accept-Language counts, not its weights: "es-MX,en;q=0.8" gives Spanish,
// "en,es;q=0.9" gives English. A missing header gives English. The texts are static, so the
// returned reference stays valid.
const Texts& texts_for(const Request& req) {
  static const Texts es = {
      "es",
      "Continuar con %s",
      "Inicio de sesión local de prueba: escribe tu correo. Nada sale de este equipo.",
      "Correo",
      "Continuar",
      "Cancelar",
      "Volviendo a Talmeris…",
      "Abrir Talmeris",
      "Inicio de sesión cancelado. Puedes cerrar esta ventana.",
      "Este enlace de inicio de sesión ya no es válido. Vuelve a intentarlo desde Talmeris.",
      "Escribe un correo válido.",
      "Este correo ya tiene una cuenta con contraseña: entra con tu contraseña."};
  static const Texts en = {
      "en",
      "Continue with %s",
      "Local stand-in sign-in: type your email. Nothing leaves this machine.",
      "Email",
      "Continue",
      "Cancel",
      "Returning to Talmeris…",
      "Open Talmeris",
      "Sign-in cancelled. You can close this window.",
      "This sign-in link is no longer valid. Start again from Talmeris.",
      "Enter a valid email.",
      "This email already has an account with a password: sign in with your password."};
  std::string lang = req.header("Accept-Language").value_or("");
  return starts_with(normalize_email(lang), "es") ? es : en;
}

// For element text and quoted attributes: GLib replaces &, <, > and both kinds of quote. The
// string it returns belongs to the caller, so it is copied and then freed.
std::string esc(const std::string& s) {
  gchar* e = g_markup_escape_text(s.c_str(), static_cast<gssize>(s.size()));
  std::string out = e;
  g_free(e);
  return out;
}

// Only the title is escaped here. body and script go in as they are, so callers must escape each
// value they put into them.
std::string page(const std::string& lang, const std::string& title, const std::string& body,
                 const std::string& script = "") {
  return "<!doctype html><html lang=\"" + lang + "\"><head><meta charset=\"utf-8\"><title>" +
         esc(title) +
         "</title><meta name=\"viewport\" content=\"width=device-width\"><style>"
         "body{font-family:system-ui,sans-serif;background:#05060a;color:#e8ecf4;display:flex;"
         "justify-content:center;padding-top:10vh}main{width:min(420px,90vw)}h1{font-size:1.3rem}"
         "p{color:#9aa4b8;line-height:1.4}button,input{font:inherit;padding:.6rem "
         ".8rem;border-radius:8px;"
         "border:1px solid "
         "#2a3142;background:#0d1018;color:inherit;width:100%;box-sizing:border-box;margin:.3rem 0}"
         "button{cursor:pointer}button.primary{background:#e8ecf4;color:#05060a}a{color:#9fd0ff}"
         "</style></head><body><main>" +
         body + "</main>" + script + "</body></html>";
}

// The policy blocks everything it doesn't list, so a page that needs an image or an outside script
// would need a new entry. Inline style and script are allowed because page() writes both inline,
// and form-action 'self' covers the consent form. no-store keeps pages holding a state or ticket
// out of caches.
void html(SoupServerMessage* msg, int status, std::string body) {
  set_header(msg, "Cache-Control", "no-store");
  set_header(msg, "X-Frame-Options", "DENY");
  set_header(msg, "Content-Security-Policy",
             "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
             "form-action 'self'");
  reply_text(msg, status, "text/html; charset=utf-8", std::move(body));
}

void too_large(SoupServerMessage* msg) {
  reply_json(msg, 413,
             {{"ok", false},
              {"error", "payload_too_large"},
              {"message", "the request body is too large"}});
}

void not_found(SoupServerMessage* msg) {
  reply_json(msg, 404, {{"ok", false}, {"error", "not_found"}, {"message", "no such file"}});
}

// Any name but google reads as Apple, which relies on routes() letting only those two through.
std::string provider_name(const std::string& p) { return p == "google" ? "Google" : "Apple"; }

// Plain text replacement, not printf: "Continue with %s" and "Google" give "Continue with Google".
// Only the first %s is replaced, and a pattern without one comes back unchanged.
std::string titled(const char* pattern, const std::string& name) {
  std::string out = pattern;
  auto at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, name);
  return out;
}

// With no extra characters allowed and UTF-8 off, everything outside letters, digits and - . _ ~
// is escaped: "a+b" becomes "a%2Bb". GLib's string is freed after the copy.
std::string uri_escape(const std::string& s) {
  gchar* e = g_uri_escape_string(s.c_str(), nullptr, FALSE);
  std::string out = e;
  g_free(e);
  return out;
}

// The consent form (a typed address, or cancel), with what was wrong with the last answer.
std::string consent_form(const Texts& t, const std::string& provider, const std::string& state,
                         const char* problem = nullptr) {
  std::string title = titled(t.title, provider_name(provider));
  // This opening is used for two forms. Cancel has its own, without the e-mail field, because the
  // required address would otherwise keep the browser from sending an empty form. Both carry the
  // state, as the answer is looked up by it.
  std::string form = "<form method=\"post\" action=\"/api/auth/" + provider + "/consent\">" +
                     "<input type=\"hidden\" name=\"state\" value=\"" + esc(state) + "\">";
  std::string body = "<h1>" + esc(title) + "</h1>";
  // A problem takes the place of the usual note and is marked as an alert so that screen readers
  // announce it.
  body += problem ? "<p role=\"alert\">" + esc(problem) + "</p>" : "<p>" + esc(t.note) + "</p>";
  return body + form + "<label for=\"email\">" + esc(t.email) + "</label>" +
         "<input id=\"email\" name=\"email\" type=\"email\" autocomplete=\"email\" required>" +
         "<button class=\"primary\" type=\"submit\">" + esc(t.go) + "</button></form>" + form +
         "<input type=\"hidden\" name=\"cancel\" value=\"1\"><button type=\"submit\">" +
         esc(t.cancel) + "</button></form>";
}

}  // namespace

// The table's handlers capture this, so the object has to stay at the same address for as long as
// they can be called.
WebHost::WebHost(App& app, SigninService& signin) : app_(app), signin_(signin), routes_(routes()) {}

RouteTable<const Request> WebHost::routes() {
  using P = const RouteParams&;
  auto api_not_found = [](const Request& req, P) { not_found(req.msg); };
  // Only the two providers of the sign-in window exist; any other name is an unknown path.
  auto provider = [](auto step) {
    // Wraps a step so that the path's wildcard is checked before it runs; the step gets the
    // provider as a plain string and can rely on it being google or apple.
    return [step](const Request& req, P p) {
      if (p[0] != "google" && p[0] != "apple") return not_found(req.msg);
      step(req, p[0]);
    };
  };
  RouteTable<const Request> paths({
      .not_found = api_not_found,
      .wrong_method =
          [](const Request& req, P) {
            reply_json(
                req.msg, 405,
                {{"ok", false}, {"error", "method_not_allowed"}, {"message", "only GET here"}});
          },
  });
  paths.add({{"GET", "HEAD"},
             PathPattern::exact("/api/auth/*/start"),
             provider([this](const Request& req, const std::string& p) { social_start(req, p); }),
             {},
             api_not_found});
  paths.add({{"GET"},
             PathPattern::exact("/api/auth/*/consent"),
             provider([this](const Request& req, const std::string& p) { consent_page(req, p); }),
             {},
             api_not_found});
  paths.add({{"POST"},
             PathPattern::exact("/api/auth/*/consent"),
             provider([this](const Request& req, const std::string& p) { consent_answer(req, p); }),
             {},
             api_not_found});
  // Gives other API paths a JSON 404. Under the "/" route below, static_file would answer them
  // with index.html and status 200.
  paths.add({{}, PathPattern::prefix("/api/"), api_not_found});
  // Dropping the leading slash turns "/escritorio/manifest.json" into "escritorio/manifest.json",
  // the form update_file expects.
  paths.add({{"GET", "HEAD"}, PathPattern::prefix("/escritorio/"), [this](const Request& req, P) {
               update_file(req, req.path.substr(1));
             }});
  paths.add({{"GET", "HEAD"}, PathPattern::prefix("/"), [this](const Request& req, P) {
               static_file(req);
             }});
  return paths;
}

void WebHost::attach(SoupServer* server) {
  // A null path makes this the server's default handler. libsoup keeps the bare pointer, so the
  // host must outlive the server's use of it.
  soup_server_add_handler(server, nullptr, handle, this, nullptr);
  // One limit for all paths, 65536 bytes. handle() checks it as well, before any route sees the
  // request.
  install_body_limit(
      server, [](const std::string&) -> size_t { return 64 * 1024; },
      [](SoupServerMessage* msg) { too_large(msg); });
}

void WebHost::handle(SoupServer*, SoupServerMessage* msg, const char*, GHashTable* query,
                     gpointer self) {
  auto* host = static_cast<WebHost*>(self);
  Request req = Request::from(msg, query);
  // libsoup is C code, so an exception must not pass through it. The details go to the log, and
  // the client gets a general message.
  try {
    if (body_over_limit(msg)) return too_large(msg);
    host->routes_.dispatch(req, req.method, req.path);
  } catch (const std::exception& e) {
    log_line("web", std::string("request failed: ") + e.what());
    reply_json(msg, 500,
               {{"ok", false},
                {"error", "internal_error"},
                {"message", "the request could not be completed"}});
  }
}

// Update files: HCY_DATA_DIR/updates/ first (what the update tests publish), then the built page.
void WebHost::update_file(const Request& req, const std::string& rel) {
  // rel must start with "escritorio/": "escritorio/manifest.json" leaves "manifest.json". The
  // updates folder is searched by this shorter name, the web root by the full rel.
  std::string inner = rel.substr(std::string("escritorio/").size());
  // The manifest is not stored at all, while other files may be stored but must be checked with
  // the server before reuse.
  std::string cache = inner == "manifest.json" ? "no-store" : "no-cache";
  if (!inner.empty()) {
    // A file that resolves but can't be sent falls through to the next place. Unlike static_file
    // there is no fallback page, so a missing update ends in a 404.
    if (auto f = resolve_inside_root(app_.settings().data_dir + "/updates", inner))
      if (reply_file(req.msg, *f, cache)) return;
    if (auto f = resolve_inside_root(app_.settings().web_root, rel))
      if (reply_file(req.msg, *f, cache)) return;
  }
  not_found(req.msg);
}

void WebHost::static_file(const Request& req) {
  const std::string& root = app_.settings().web_root;
  // "/" becomes index.html, and a folder path gets its own index: "/docs/" turns into
  // "docs/index.html".
  std::string rel = req.path.size() > 1 ? req.path.substr(1) : "index.html";
  if (!rel.empty() && rel.back() == '/') rel += "index.html";
  if (auto f = resolve_inside_root(root, rel)) {
    // Vite's hashed bundles never change; everything else is checked each time.
    std::string cache =
        starts_with(rel, "assets/") ? "public, max-age=31536000, immutable" : "no-cache";
    if (reply_file(req.msg, *f, cache)) return;
  }
  // A path without a file gets the main page, so addresses handled inside the page can be opened
  // directly. The 503 below is reached only when index.html itself can't be sent.
  if (auto index = resolve_inside_root(root, "index.html"))
    if (reply_file(req.msg, *index, "no-cache")) return;
  reply_json(req.msg, 503,
             {{"ok", false},
              {"error", "page_not_built"},
              {"message",
               "no built page in " + root + " (run tools/setup.sh release or set HCY_WEB_ROOT)"}});
}

void WebHost::social_start(const Request& req, const std::string& provider) {
  // Anything other than "desktop" counts as web. The value is kept with the state, because
  // consent_answer needs it to choose where to send the browser.
  std::string platform = req.query_value("platform") == "desktop" ? "desktop" : "web";
  int64_t now = now_ms();
  // Anyone may start a sign-in, so the states waiting for an answer are bounded.
  if (app_.db().scalar_int(signin_sql::kOpenOauthStates, now).value_or(0) >= kMaxOpenStates)
    return reply_json(req.msg, 503,
                      {{"ok", false},
                       {"error", "service_busy"},
                       {"message", "too many sign-ins are waiting; try again in a moment"}});
  // The token itself travels in the URL and the table holds its hash, so later steps hash what
  // they receive to find the row. The row is open for 600000 ms, ten minutes.
  std::string state = random_token(24);
  app_.db().exec(signin_sql::kInsertOauthState, hash_hex(state), provider, platform,
                 now + 10 * 60 * 1000, now);
  std::string url = "/api/auth/" + provider + "/consent?state=" + state;
  // With redirect=1 the browser is sent straight on by a relative address. Otherwise the caller
  // gets JSON, with the origin added so the URL can be opened from elsewhere.
  if (req.query_value("redirect") == "1") {
    set_header(req.msg, "Location", url);
    set_header(req.msg, "Cache-Control", "no-store");
    return reply_empty(req.msg, 302);
  }
  reply_json(req.msg, 200, {{"url", app_.web_host_origin() + url}});
}

void WebHost::consent_page(const Request& req, const std::string& provider) {
  const Texts& t = texts_for(req);
  std::string lang = t.lang;
  std::string state = req.query_value("state");
  // Only reads the state, so reloading the form doesn't use it up. The provider is part of the
  // lookup, as the path names it separately from the state. An empty state is treated as stale,
  // whatever its hash finds.
  auto row = app_.db().one(signin_sql::kOpenOauthState, hash_hex(state), provider, now_ms());
  if (state.empty() || !row)
    return html(req.msg, 400, page(lang, "Talmeris", "<p>" + esc(t.stale) + "</p>"));
  std::string title = titled(t.title, provider_name(provider));
  html(req.msg, 200, page(lang, title, consent_form(t, provider, state)));
}

void WebHost::consent_answer(const Request& req, const std::string& provider) {
  const Texts& t = texts_for(req);
  std::string lang = t.lang;
  // soup_form_decode takes a zero-terminated string, which this copy of the body provides.
  std::string raw(req.body());
  GHashTable* form = soup_form_decode(raw.c_str());
  // The table owns its values, so each one is copied out and the table is released only after the
  // last field is read. A missing field, or a form that couldn't be decoded, reads as empty.
  auto field = [&](const char* name) {
    const char* v = form ? static_cast<const char*>(g_hash_table_lookup(form, name)) : nullptr;
    return std::string(v ? v : "");
  };
  std::string state = field("state"), email = normalize_email(field("email"));
  bool cancel = field("cancel") == "1";
  if (form) g_hash_table_unref(form);

  Db& db = app_.db();
  int64_t now = now_ms();
  // Using up the state, finding or creating the member and issuing the ticket belong together.
  // Returning without commit drops them all, which is how the 403 below leaves the state open
  // although it was already marked used.
  Transaction tx(db, true);
  auto st = db.one(signin_sql::kOpenOauthState, hash_hex(state), provider, now);
  if (state.empty() || !st)
    return html(req.msg, 400, page(lang, "Talmeris", "<p>" + esc(t.stale) + "</p>"));
  // The state stays usable while the form is shown again with what was wrong.
  auto again = [&](int status, const char* problem) {
    std::string title = titled(t.title, provider_name(provider));
    html(req.msg, status, page(lang, title, consent_form(t, provider, state, problem)));
  };
  // Cancelling skips the address check, since its form sends no e-mail.
  if (!cancel && !email_looks_valid(email)) return again(422, t.bad_email);
  db.exec(signin_sql::kUseOauthState, now, hash_hex(state));
  // Committed so that a cancelled state is used up and can't be answered again.
  if (cancel) {
    tx.commit();
    return html(req.msg, 200, page(lang, "Talmeris", "<p>" + esc(t.cancelled) + "</p>"));
  }
  // Nothing comes back for an account that has a password and no link to this provider. The form
  // is then shown again, so another address can be typed with the same state.
  auto user_id = signin_.member_for_provider(provider, email, now);
  if (!user_id) return again(403, t.has_password);
  std::string ticket = signin_.issue_ticket(*user_id, now);
  // Must come before the page is sent, because the browser may redeem the ticket at once and its
  // row has to be there.
  tx.commit();

  // The state comes back with the ticket so the page can tell its own sign-in from another.
  std::string query = "?ticket=" + uri_escape(ticket) + "&state=" + uri_escape(state);
  // The platform stored at the start decides: desktop opens the app's own scheme, web goes to the
  // page's origin. Both end in oauth-callback with the same query.
  std::string target = (*st)["platform"] == "desktop"
                           ? app_.settings().app_scheme + "://oauth-callback" + query
                           : app_.settings().web_origin + "/oauth-callback" + query;
  // dump() writes the address as a quoted string with quotes and backslashes escaped, so it can
  // stand as a JavaScript literal.
  json target_js = target;
  std::string script = "<script>location.href=" + target_js.dump() + ";</script>";
  // The link leads to the same address as the script, for browsers that don't open the app by
  // themselves. Leaving by script or link is not a form submission, so form-action 'self' doesn't
  // stop it.
  html(req.msg, 200,
       page(lang, "Talmeris",
            "<h1>" + esc(t.returning) + "</h1><p><a id=\"open-app\" href=\"" + esc(target) + "\">" +
                esc(t.open) + "</a></p>",
            script));
}

}  // namespace talmeris
