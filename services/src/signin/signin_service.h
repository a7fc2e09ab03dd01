// The sign-in service role: a Clerk-like frontend API (clients, sign-in and sign-up
// attempts, sessions, session tokens). services/README.md documents every endpoint.
#pragma once
#include <libsoup/soup.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/http.h"
#include "signin/outbox.h"
#include "signin/passwords.h"

namespace talmeris {

class App;
class Db;

class SigninService {
 public:
  explicit SigninService(App& app);
  ~SigninService();
  void attach(SoupServer* server);

  // One-time ticket for a member (social sign-in); returns the ticket to hand out.
  std::string issue_ticket(const std::string& user_id, int64_t now_ms);
  // The member a provider-verified address signs in as (social sign-in), created when new and
  // linked to the provider; nullopt for an account with a password the provider was never
  // linked to, which only its password opens.
  std::optional<std::string> member_for_provider(const std::string& provider,
                                                 const std::string& email, int64_t now_ms);
  // Drops spent tickets and social sign-in states, old attempts, failure and code records, and
  // clients left without an active session; marks lapsed sessions expired. Hourly and at start.
  void cleanup(int64_t now_ms);
  static void cleanup(Db& db, int64_t now_ms);

  static constexpr size_t kBodyLimit = 64 * 1024;
  static constexpr int64_t kCodeLifeMs = 10 * 60 * 1000;
  static constexpr int kCodeAttempts = 5;
  // Per address, whatever the attempts: codes sent and wrong codes tried within the window.
  static constexpr int64_t kCodeWindowMs = 60 * 60 * 1000;
  static constexpr int kCodesPerWindow = 5;
  static constexpr int kWrongCodesPerWindow = 10;
  static constexpr int64_t kTicketLifeMs = 5 * 60 * 1000;
  // Sign-in and sign-up attempts, and clients without an active session, are kept this long
  // after their last change.
  static constexpr int64_t kAttemptLifeMs = 24 * 3600 * 1000;
  static constexpr int kLockoutFailures = 5;
  static constexpr int64_t kLockoutWindowMs = 15 * 60 * 1000;
  static constexpr int64_t kSessionIdleMs = 7LL * 24 * 3600 * 1000;
  static constexpr int64_t kSessionMaxMs = 30LL * 24 * 3600 * 1000;
  // A client token lasts as long as an idle session; each answer renews it.
  static constexpr int64_t kClientTokenLifeMs = kSessionIdleMs;

  struct Call;

 private:
  // routes.cpp: the table, the transport rules of /v1 and the step runner.
  static void handle(SoupServer*, SoupServerMessage* msg, const char*, GHashTable* query,
                     gpointer self);
  RouteTable<Call> routes();
  bool accept(Call& c);
  void run(Call& c, const std::function<void()>& step);
  void resume(const std::shared_ptr<Call>& call, const std::function<void()>& step);
  void flush_mail(Call& c);

  // sign_ins.cpp
  void create_sign_in(Call& c);
  void get_sign_in(Call& c, const std::string& id);
  void prepare_first_factor(Call& c, const std::string& id);
  void attempt_first_factor(Call& c, const std::string& id);
  void reset_password(Call& c, const std::string& id);
  // Password sign-in, shared by create and attempt_first_factor.
  void password_sign_in(std::shared_ptr<Call> call, const std::string& email,
                        const std::string& password, std::optional<std::string> sign_in_id);
  std::optional<int64_t> locked_for_ms(const std::string& email);

  // sign_ups.cpp
  void create_sign_up(Call& c);
  void get_sign_up(Call& c, const std::string& id);
  void prepare_verification(Call& c, const std::string& id);
  void attempt_verification(Call& c, const std::string& id);
  bool password_breached(const std::string& password);

  // sessions.cpp
  void touch_session(Call& c, const std::string& id);
  void session_token(Call& c, const std::string& id);
  void end_session(Call& c, const std::string& id);
  void end_all_sessions(Call& c);
  std::string start_session(Call& c, const std::string& user_id);
  std::string mint_token(const std::string& user_id, const std::string& session_id);

  // views.cpp: the JSON of each object as answers carry it.
  void get_environment(Call& c);
  void get_client(Call& c);
  json client_json(const std::string& client_id);
  json user_json(const std::string& user_id);
  json session_json(const json& row);
  json sign_in_json(const std::string& id);
  json sign_up_json(const std::string& id);

  // signin_service.cpp: clients and their tokens.
  std::string ensure_client(Call& c);
  std::string client_token(const std::string& client_id) const;

  App& app_;
  PasswordWorker passwords_;
  RouteTable<Call> routes_;
  GSource* cleanup_source_ = nullptr;
};

}  // namespace talmeris
