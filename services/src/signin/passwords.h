// Password hashing (Argon2id through libsodium) off the main loop: a hash takes tens of
// milliseconds and 64 MiB, so at most two run at once on worker threads and the answer
// comes back on the main context. The queue is bounded: past kMaxJobs a caller is told the
// service is busy instead of making every sign-in behind it wait.
#pragma once
#include <glib.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>

namespace talmeris {

class PasswordWorker {
 public:
  PasswordWorker();
  ~PasswordWorker();
  PasswordWorker(const PasswordWorker&) = delete;
  PasswordWorker& operator=(const PasswordWorker&) = delete;

  static constexpr int kMaxJobs = 16;  // waiting and running

  // Whether a job may be queued now; hash() and verify() expect it to be true. Only the
  // workers change it afterwards, and only towards more room.
  bool has_room() const { return jobs_.load() < kMaxJobs; }

  // `done` runs on the main context that was current when the call was made.
  void hash(std::string password, std::function<void(std::optional<std::string>)> done);
  void verify(std::string stored_hash, std::string password, std::function<void(bool)> done);

  // Synchronous forms (tests and tools).
  static std::optional<std::string> hash_now(const std::string& password);
  static bool verify_now(const std::string& stored_hash, const std::string& password);

 private:
  static void run(gpointer job, gpointer self);
  void push(void* job);
  GThreadPool* pool_ = nullptr;
  std::atomic<int> jobs_{0};
};

}  // namespace talmeris
