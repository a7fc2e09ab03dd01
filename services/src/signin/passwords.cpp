/*
 * Hashes and checks passwords with libsodium on a pool of two threads, since both are slow by
 * design. hash() and verify() pack the request into a Job and queue it; run() does the work on a
 * pool thread and hands the result to the main context that was the caller's thread default. A
 * loop must be running that context for the callback to arrive on its thread.
 */
#include "signin/passwords.h"

#include <sodium.h>

namespace talmeris {

namespace {
struct Job {
  bool is_hash;
  std::string password;
  std::string stored_hash;
  std::optional<std::string> hash_result;
  bool verify_result = false;
  std::function<void(std::optional<std::string>)> on_hash;
  std::function<void(bool)> on_verify;
  // Referenced when the job is made and released with it, so the context outlives the work.
  GMainContext* context;
};

void wipe(std::string& s) {
  // Zeroed first because clear() only resets the length and leaves the characters in memory.
  if (!s.empty()) sodium_memzero(s.data(), s.size());
  s.clear();
}
}  // namespace

PasswordWorker::PasswordWorker() { pool_ = g_thread_pool_new(run, this, 2, FALSE, nullptr); }

PasswordWorker::~PasswordWorker() {
  // FALSE and TRUE mean that queued jobs are still run and the destructor waits for them.
  if (pool_) g_thread_pool_free(pool_, FALSE, TRUE);
}

std::optional<std::string> PasswordWorker::hash_now(const std::string& password) {
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return std::nullopt;  // out of memory
  return std::string(out);
}

bool PasswordWorker::verify_now(const std::string& stored_hash, const std::string& password) {
  return crypto_pwhash_str_verify(stored_hash.c_str(), password.data(), password.size()) == 0;
}

void PasswordWorker::hash(std::string password,
                          std::function<void(std::optional<std::string>)> done) {
  auto* job = new Job{true,  std::move(password), {},      std::nullopt,
                      false, std::move(done),     nullptr, g_main_context_ref_thread_default()};
  push(job);
}

void PasswordWorker::verify(std::string stored_hash, std::string password,
                            std::function<void(bool)> done) {
  auto* job = new Job{false,
                      std::move(password),
                      std::move(stored_hash),
                      std::nullopt,
                      false,
                      nullptr,
                      std::move(done),
                      g_main_context_ref_thread_default()};
  push(job);
}

void PasswordWorker::push(void* job) {
  ++jobs_;
  g_thread_pool_push(pool_, job, nullptr);
}

void PasswordWorker::run(gpointer data, gpointer self) {
  auto* job = static_cast<Job*>(data);
  if (job->is_hash)
    job->hash_result = hash_now(job->password);
  else
    job->verify_result = verify_now(job->stored_hash, job->password);
  wipe(job->password);
  // Lowered before the result is handed over, so jobs_ counts work queued or running, not
  // callbacks still to come.
  --static_cast<PasswordWorker*>(self)->jobs_;
  g_main_context_invoke_full(
      job->context, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        auto* j = static_cast<Job*>(p);
        if (j->is_hash)
          j->on_hash(j->hash_result);
        else
          j->on_verify(j->verify_result);
        return G_SOURCE_REMOVE;
      },
      job,
      [](gpointer p) {
        // Runs after the callback, and also if the source is dropped before it could run, so the
        // Job is freed either way.
        auto* j = static_cast<Job*>(p);
        g_main_context_unref(j->context);
        delete j;
      });
}

}  // namespace talmeris
