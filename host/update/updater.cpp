/*
 * Looks for a newer release at the configured endpoints, downloads its archive into a staging
 * folder, verifies the signature and swaps the new program in. Network steps are asynchronous
 * callbacks; hashing and unpacking run in a worker thread and report back through a GTask. An
 * offer found by a check is kept under a number, and its state decides what may follow: it must
 * reach Downloaded, which needs a good signature, before it can be installed. Callbacks hold the
 * shared state weakly, so they go quiet once the Updater is gone.
 */
#include "update/updater.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "base/gobject_ptr.h"
#include "update/minisign.h"

namespace talmeris::update {
namespace fs = std::filesystem;

namespace {

constexpr gsize kChunkBytes = 64 * 1024;
// Five redirects are followed; the sixth ends the transfer.
constexpr int kMaxRedirects = 5;
constexpr std::size_t kMaxPending = 16;
constexpr auto kUriFlags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);

// The build profile's own certificate, trusted for its hosts only (never "any").
struct Trust {
  GObjectPtr<GTlsCertificate> certificate;
  std::vector<std::string> hosts;
};

// Runs when normal certificate checks have failed; FALSE leaves the refusal in place. The
// comparison is for equality because the errors are a set of flags: an unknown issuer alone may
// pass, but an unknown issuer on an expired certificate may not. The host must then be listed and
// the certificate must be the very one configured.
gboolean accept_trusted(SoupMessage* message, GTlsCertificate* peer, GTlsCertificateFlags errors, gpointer data) {
  auto* trust = static_cast<const Trust*>(data);
  if (!trust->certificate || errors != G_TLS_CERTIFICATE_UNKNOWN_CA) return FALSE;
  const char* host = g_uri_get_host(soup_message_get_uri(message));
  if (!host || std::find(trust->hosts.begin(), trust->hosts.end(), std::string(host)) == trust->hosts.end())
    return FALSE;
  return g_tls_certificate_is_same(peer, trust->certificate.get());
}

// False also for text that does not parse and for an address without a host, so callers need no
// separate validity check.
bool is_https(const std::string& url) {
  GUriPtr uri(g_uri_parse(url.c_str(), kUriFlags, nullptr));
  return uri && g_strcmp0(g_uri_get_scheme(uri.get()), "https") == 0 && g_uri_get_host(uri.get()) &&
         *g_uri_get_host(uri.get());
}

std::string network_error(const GError* error) {
  // The words "network"/"timeout" let the page tell a connection problem from a server one.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return "network timeout: " + std::string(error->message);
  if (error->domain == G_RESOLVER_ERROR) return "network: dns lookup failed: " + std::string(error->message);
  if (error->domain == G_TLS_ERROR) return "network: secure connection failed: " + std::string(error->message);
  return "network: " + std::string(error->message);
}

// One GET, following https redirects, streaming the body to callbacks. Owns itself: it is
// deleted after `done` ran.
struct Transfer {
  GObjectPtr<SoupSession> session;
  GObjectPtr<GCancellable> cancellable;
  Trust trust;
  std::string url;
  int redirects = 0;
  GObjectPtr<SoupMessage> message;
  GObjectPtr<GInputStream> stream;
  // 204 No Content ends the transfer at once with `no_content` set.
  bool no_content = false;
  // Both callbacks return an empty string to go on; other text stops the transfer and becomes its
  // error. on_headers may be left unset, while on_chunk is called without a test and must be set.
  std::function<std::string(std::optional<std::uint64_t> content_length)> on_headers;
  std::function<std::string(const std::uint8_t* data, gsize size)> on_chunk;
  // Runs once, with an empty error on success. The Transfer is deleted right after, so the
  // reference must not be kept.
  std::function<void(Transfer&, std::string error)> on_done;

  // Used for the first request and again for each redirect. An address libsoup cannot use gives no
  // message, and the transfer then finishes before this returns.
  static void start(Transfer* self) {
    self->message.reset(soup_message_new("GET", self->url.c_str()));
    SoupMessage* message = self->message.get();
    if (!message) return finish(self, "the update address is not valid: " + self->url);
    // Redirects are handled in sent(), where the new address can be refused if it is not https.
    soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
    g_signal_connect(message, "accept-certificate", G_CALLBACK(accept_trusted), &self->trust);
    soup_session_send_async(self->session.get(), message, G_PRIORITY_DEFAULT, self->cancellable.get(), sent,
                            self);
  }

  static void sent(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Transfer*>(data);
    GErrorPtr error;
    self->stream.reset(soup_session_send_finish(SOUP_SESSION(source), result, error.out()));
    if (!self->stream) return finish(self, network_error(error.get()));
    SoupMessage* message = self->message.get();
    guint status = soup_message_get_status(message);
    SoupMessageHeaders* headers = soup_message_get_response_headers(message);
    if (SOUP_STATUS_IS_REDIRECTION(status)) {
      // Location may be relative, so it is resolved against the current address. A redirect
      // without one gets the same error as too many.
      const char* location = soup_message_headers_get_one(headers, "Location");
      if (!location || ++self->redirects > kMaxRedirects) return finish(self, "the update server redirects too often");
      GUriPtr next(g_uri_parse_relative(soup_message_get_uri(message), location, kUriFlags, nullptr));
      if (!next) return finish(self, "the update server redirects to an invalid address");
      self->url = GCharPtr(g_uri_to_string(next.get())).get();
      if (!is_https(self->url)) return finish(self, "the update server redirects to a non-https address");
      // The old response is dropped before start() replaces the message it belongs to.
      g_input_stream_close(self->stream.get(), nullptr, nullptr);
      self->stream.reset();
      return start(self);
    }
    if (status == SOUP_STATUS_NO_CONTENT) {
      self->no_content = true;
      return finish(self, {});
    }
    if (status != SOUP_STATUS_OK)
      return finish(self, "the update server answered " + std::to_string(status) + " " +
                              (soup_message_get_reason_phrase(message) ? soup_message_get_reason_phrase(message) : ""));
    // Stays empty for a chunked body or one that ends with the connection; the receiver then has
    // no size to compare with.
    std::optional<std::uint64_t> length;
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH)
      length = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
    if (std::string why = self->on_headers ? self->on_headers(length) : std::string(); !why.empty())
      return finish(self, why);
    read_next(self);
  }

  // Requests one chunk at a time, and the next only after on_chunk returned, so a slow disk holds
  // the download back instead of filling memory.
  static void read_next(Transfer* self) {
    g_input_stream_read_bytes_async(self->stream.get(), kChunkBytes, G_PRIORITY_DEFAULT, self->cancellable.get(), got,
                                    self);
  }

  static void got(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Transfer*>(data);
    GErrorPtr error;
    GBytesPtr bytes(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, error.out()));
    if (!bytes) return finish(self, "the download was interrupted (" + network_error(error.get()) + ")");
    gsize size = 0;
    auto* data_ptr = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes.get(), &size));
    // Zero bytes mark the end of the body. Whether that end came too early is for on_done to
    // judge.
    if (size == 0) return finish(self, {});
    std::string why = self->on_chunk(data_ptr, size);
    if (!why.empty()) return finish(self, why);
    read_next(self);
  }

  // The single way out: it takes ownership, so self is gone when this returns. Callers must return
  // at once and not touch it again.
  static void finish(Transfer* self, std::string error) {
    std::unique_ptr<Transfer> owned(self);
    if (self->stream) g_input_stream_close(self->stream.get(), nullptr, nullptr);
    if (self->on_done) self->on_done(*self, std::move(error));
  }
};

}  // namespace

// Goes from Found through Downloading to Downloaded, then through Installing to Installed. A
// failure leads back to Found, from where the download can be repeated.
struct Pending {
  enum class State { Found, Downloading, Downloaded, Installing, Installed } state = State::Found;
  Offer offer;
  fs::path staging;  // holds the downloaded archive while Downloaded
  fs::path archive;
};

// Shared by the Updater and, weakly, by the callbacks of running work. It has to be created as a
// shared_ptr, or weak_from_this() would give callbacks nothing to lock.
struct Updater::Impl : std::enable_shared_from_this<Impl> {
  Settings settings;
  GObjectPtr<SoupSession> session;
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  GObjectPtr<GTlsCertificate> trusted;
  std::optional<PublicKey> key;
  std::string key_error;
  std::map<std::uint32_t, Pending> pending;
  std::uint32_t next_id = 1;
  // Stays set from opening the archive until verification ends, and again for the whole install.
  bool busy = false;  // one download or install at a time

  // Stops running transfers. They hold their own references to the session and the cancellable, so
  // they can still finish and delete themselves afterwards.
  ~Impl() { g_cancellable_cancel(cancellable.get()); }

  // The caller sets the callbacks and hands the result to Transfer::start, which then owns it.
  Transfer* new_transfer(const std::string& url) {
    auto* t = new Transfer;
    t->session = ref_object(session.get());
    t->cancellable = ref_object(cancellable.get());
    if (trusted) t->trust.certificate = ref_object(trusted.get());
    t->trust.hosts = settings.trusted_hosts;
    t->url = url;
    return t;
  }

  Pending* find(std::uint32_t id) {
    auto it = pending.find(id);
    return it == pending.end() ? nullptr : &it->second;
  }

  // Makes room by dropping the oldest offer that is idle; the map is ordered by id, so the first
  // match is the oldest. With ids 1 to 16 held and 1 Downloaded, id 2 goes and the new offer
  // becomes 17. Offers in use or holding an archive are kept, even if the map then grows past its
  // limit.
  std::uint32_t remember(Offer offer) {
    while (pending.size() >= kMaxPending) {
      auto oldest = std::find_if(pending.begin(), pending.end(), [](const auto& p) {
        return p.second.state == Pending::State::Found || p.second.state == Pending::State::Installed;
      });
      if (oldest == pending.end()) break;
      pending.erase(oldest);
    }
    std::uint32_t id = next_id++;
    pending[id].offer = std::move(offer);
    return id;
  }

  void check_endpoint(std::size_t index, std::string last_error, CheckDone done);
  void start_download(std::uint32_t id, OnEvent on_event, Done done);
  void start_install(std::uint32_t id, Done done);
};

// ---- check ---------------------------------------------------------------------------

void Updater::Impl::check_endpoint(std::size_t index, std::string last_error, CheckDone done) {
  if (index >= settings.endpoints.size())
    return done(std::nullopt, last_error.empty() ? "no update endpoint is configured" : last_error);
  const std::string& endpoint = settings.endpoints[index];
  if (!is_https(endpoint)) return check_endpoint(index + 1, "the update endpoint is not an https address", std::move(done));

  // A new buffer per endpoint, so half a manifest from a failed one is not mixed into the next.
  auto body = std::make_shared<std::string>();
  Transfer* t = new_transfer(endpoint);
  std::uint64_t limit = settings.max_manifest_bytes;
  t->on_headers = [limit](std::optional<std::uint64_t> length) {
    return length && *length > limit ? std::string("the update manifest is too large") : std::string();
  };
  t->on_chunk = [body, limit](const std::uint8_t* data, gsize size) {
    // Checked again per chunk, since the length may be missing from the headers. Testing before
    // the append keeps the buffer within the limit.
    if (body->size() + size > limit) return std::string("the update manifest is too large");
    body->append(reinterpret_cast<const char*>(data), size);
    return std::string();
  };
  std::weak_ptr<Impl> weak = weak_from_this();
  t->on_done = [weak, index, body, done = std::move(done)](Transfer& transfer, std::string error) mutable {
    auto self = weak.lock();
    if (!self) return;
    if (!error.empty()) return self->check_endpoint(index + 1, std::move(error), std::move(done));
    // No content means no update: success without an offer, and later endpoints are not asked.
    if (transfer.no_content) return done(std::nullopt, {});
    Evaluation result = evaluate_manifest(*body, self->settings.current_version, self->settings.platform);
    if (!result.error.empty()) return self->check_endpoint(index + 1, std::move(result.error), std::move(done));
    if (!result.offer) return done(std::nullopt, {});
    std::uint32_t id = self->remember(*result.offer);
    done(std::make_pair(id, std::move(*result.offer)), {});
  };
  Transfer::start(t);
}

// ---- download and verify ---------------------------------------------------------------

namespace {

struct VerifyJob {
  PublicKey key;
  Signature signature;
  fs::path archive;
  std::string error;
};

struct InstallJob {
  fs::path archive, staging, installed;
  Layout layout;
  std::string error;
};

// Runs `work` on the job in a worker thread, then `after` on the same job in the main context of
// the thread that called this. The two never overlap, so the job needs no lock. `work` should use
// only what the job holds; Updater state belongs to `after`.
template <typename Job, typename Work, typename After>
void run_in_thread(GCancellable* cancellable, std::shared_ptr<Job> job, Work work, After after) {
  struct Carrier {
    std::shared_ptr<Job> job;
    Work work;
    After after;
  };
  auto* carrier = new Carrier{std::move(job), std::move(work), std::move(after)};
  // The cancellable is not given to the task: a started hash or unpack runs to its end (it
  // only touches the staging folder); a cancelled Updater just drops the answer.
  (void)cancellable;
  GObjectPtr<GTask> task(g_task_new(
      nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        // The carrier is freed here, once `after` has run. That is why the task data below has no
        // destroy function: it would free the carrier a second time.
        std::unique_ptr<Carrier> c(static_cast<Carrier*>(data));
        (void)result;
        c->after(*c->job);
      },
      carrier));
  g_task_set_task_data(task.get(), carrier, nullptr);
  g_task_run_in_thread(task.get(), +[](GTask* t, gpointer, gpointer data, GCancellable*) {
    auto* c = static_cast<Carrier*>(data);
    c->work(*c->job);
    g_task_return_boolean(t, TRUE);
  });
}

std::string strerror_text(int code) { return std::strerror(code); }

}  // namespace

// The checks go from cheap to costly and touch neither disk nor network until the offer, key,
// folder, signature format and address have passed. From then on `busy` is set, and each later
// outcome must clear it.
void Updater::Impl::start_download(std::uint32_t id, OnEvent on_event, Done done) {
  Pending* p = find(id);
  if (!p) return done("this update is no longer known; check again");
  if (p->state == Pending::State::Installed) return done("this update is already installed");
  // Already verified, so this succeeds at once without any events; download_and_install then goes
  // straight on to installing.
  if (p->state == Pending::State::Downloaded) return done({});
  if (busy) return done("another update is being downloaded or installed");
  // A bad key is found in the constructor but reported here, so checking for updates works without
  // one.
  if (!key) return done(key_error);
  if (!is_installed_folder(settings.installed, settings.layout))
    return done("this copy of the program runs from " + settings.installed.string() + ", not from an installed " +
                settings.layout.bundle_name + " folder, so it cannot update itself");
  std::string error;
  auto signature = parse_signature(p->offer.signature, error);
  if (!signature) return done(error);
  if (!signature->prehashed()) return done("the update signature is not a prehashed (ED) signature");
  if (!is_https(p->offer.url)) return done("the update archive's address is not an https address");

  // Another update downloaded earlier shares the staging place: it is given up.
  for (auto& [other_id, other] : pending)
    if (other.state == Pending::State::Downloaded) {
      remove_tree(other.staging);
      other.state = Pending::State::Found;
    }
  auto staging = make_staging_dir(settings.installed, settings.layout, error);
  if (!staging) return done(error);
  fs::path archive = *staging / "update.tar.gz";
  // O_EXCL refuses a file that already exists, and mode 0600 leaves it readable by its owner only.
  int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    remove_tree(*staging);
    return done("the update cannot be saved: " + strerror_text(errno));
  }

  busy = true;
  p->state = Pending::State::Downloading;
  p->staging = *staging;
  p->archive = archive;

  struct Progress {
    int fd;
    std::optional<std::uint64_t> expected;
    std::uint64_t received = 0;
  };
  // Shared by the three callbacks below. The descriptor is closed in on_done, which runs whether
  // the transfer succeeds or not.
  auto progress = std::make_shared<Progress>(Progress{fd, std::nullopt, 0});
  std::uint64_t limit = settings.max_archive_bytes;
  Transfer* t = new_transfer(p->offer.url);
  t->on_headers = [progress, limit, on_event](std::optional<std::uint64_t> length) {
    if (length && *length > limit) return std::string("the update archive is too large");
    progress->expected = length;
    on_event({DownloadEvent::Kind::Started, length, 0});
    return std::string();
  };
  t->on_chunk = [progress, limit, on_event](const std::uint8_t* data, gsize size) {
    // Tested before writing, so the file stays within the limit even when no length was announced.
    if (progress->received + size > limit) return std::string("the update archive is too large");
    // write() may take only a part: if 40000 of 65536 bytes are written, the next round offers the
    // other 25536. An interrupted call is repeated.
    for (gsize written = 0; written < size;) {
      ssize_t n = ::write(progress->fd, data + written, size - written);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return "the update could not be saved (" + strerror_text(errno) + ")";
      written += static_cast<gsize>(n);
    }
    progress->received += size;
    on_event({DownloadEvent::Kind::Progress, std::nullopt, size});
    return std::string();
  };
  std::weak_ptr<Impl> weak = weak_from_this();
  t->on_done = [weak, id, progress, on_event, done = std::move(done), sig = *signature](Transfer& transfer,
                                                                                      std::string error) mutable {
    // Closed before the weak pointer is tried, so the descriptor is released even if the Updater
    // is gone. close() can report a late write error, which counts as a failure unless there
    // already is one.
    if (::close(progress->fd) != 0 && error.empty()) error = "the update could not be saved (" + strerror_text(errno) + ")";
    auto self = weak.lock();
    if (!self) return;
    Pending* p = self->find(id);
    // Undoes the download: clears `busy`, removes the staging folder and makes the offer available
    // again before the caller hears of it, so `done` may start a new attempt.
    auto fail = [&](std::string why) {
      self->busy = false;
      if (p) {
        remove_tree(p->staging);
        p->state = Pending::State::Found;
      }
      done(std::move(why));
    };
    if (!p) return fail("this update is no longer known; check again");
    if (error.empty() && transfer.no_content) error = "the update server sent no archive";
    if (!error.empty()) return fail(std::move(error));
    // With 1000 bytes announced and 500 received, the message says "500 of 1000 bytes". Without an
    // announced length this is skipped and the signature has to reveal the loss.
    if (progress->expected && progress->received != *progress->expected)
      return fail("the download was cut short (" + std::to_string(progress->received) + " of " +
                  std::to_string(*progress->expected) + " bytes)");
    // Says that the bytes have arrived, not that they are genuine; verification starts after this,
    // and `done` brings its result.
    on_event({DownloadEvent::Kind::Finished, std::nullopt, 0});

    // The job gets copies of the key, signature and path, so the thread does not reach into Impl.
    // `busy` stays set meanwhile, which keeps another download from replacing the archive.
    auto job = std::make_shared<VerifyJob>(VerifyJob{*self->key, sig, p->archive, {}});
    run_in_thread(
        self->cancellable.get(), job, [](VerifyJob& j) { verify_file(j.key, j.signature, j.archive, j.error); },
        [weak, id, fail_done = std::move(done)](VerifyJob& j) mutable {
          auto self = weak.lock();
          if (!self) return;
          self->busy = false;
          Pending* p = self->find(id);
          if (!p) return fail_done("this update is no longer known; check again");
          if (!j.error.empty()) {
            remove_tree(p->staging);
            p->state = Pending::State::Found;
            return fail_done(j.error);
          }
          p->state = Pending::State::Downloaded;
          fail_done({});
        });
  };
  Transfer::start(t);
}

// ---- install ---------------------------------------------------------------------------

void Updater::Impl::start_install(std::uint32_t id, Done done) {
  Pending* p = find(id);
  if (!p) return done("this update is no longer known; check again");
  if (p->state == Pending::State::Installed) return done("this update is already installed");
  if (p->state != Pending::State::Downloaded) return done("this update has not been downloaded and verified yet");
  if (busy) return done("another update is being downloaded or installed");
  busy = true;
  p->state = Pending::State::Installing;
  auto job = std::make_shared<InstallJob>(InstallJob{p->archive, p->staging, settings.installed, settings.layout, {}});
  std::weak_ptr<Impl> weak = weak_from_this();
  run_in_thread(
      cancellable.get(), job,
      [](InstallJob& j) {
        // If unpacking fails, swap_in is not called and the installed program stays untouched.
        auto bundle = unpack_bundle(j.archive, j.staging, j.layout, j.error);
        if (bundle) swap_in(*bundle, j.installed, j.error);
        // After a swap the staging folder holds the old program; either way it goes.
        remove_tree(j.staging);
      },
      [weak, id, done = std::move(done)](InstallJob& j) mutable {
        auto self = weak.lock();
        if (!self) return;
        self->busy = false;
        Pending* p = self->find(id);
        // The staging folder is gone in both cases, so a failed install returns to Found and needs
        // a new download.
        if (p) p->state = j.error.empty() ? Pending::State::Installed : Pending::State::Found;
        done(j.error);
      });
}

// ---- public face -----------------------------------------------------------------------

Updater::Updater(Settings settings) : settings_(std::move(settings)), impl_(std::make_shared<Impl>()) {
  impl_->settings = settings_;
  std::string agent = settings_.user_agent.empty() ? "Talmeris/" + settings_.current_version : settings_.user_agent;
  impl_->session.reset(soup_session_new_with_options("timeout", settings_.io_timeout_seconds, "idle-timeout", 60,
                                                 "user-agent", agent.c_str(), nullptr));
  // Byte counts must be those of the archive itself.
  soup_session_remove_feature_by_type(impl_->session.get(), SOUP_TYPE_CONTENT_DECODER);
  // Text that is not a certificate leaves this null, and accept_trusted then makes no exceptions.
  if (!settings_.trusted_certificate_pem.empty())
    impl_->trusted.reset(g_tls_certificate_new_from_pem(settings_.trusted_certificate_pem.c_str(), -1, nullptr));
  impl_->key = parse_public_key(settings_.public_key, impl_->key_error);
}

// Drops the shared state, after which outstanding callbacks do not call `done`. If `done` itself
// destroys the Updater, the callback's locked pointer keeps the state alive until it returns.
Updater::~Updater() = default;

void Updater::check(CheckDone done) { impl_->check_endpoint(0, {}, std::move(done)); }

void Updater::download(std::uint32_t id, OnEvent on_event, Done done) {
  impl_->start_download(id, std::move(on_event), std::move(done));
}

void Updater::install(std::uint32_t id, Done done) { impl_->start_install(id, std::move(done)); }

// Installing starts only after the download reported success; otherwise its error goes to the same
// `done`, which therefore hears one result for both steps.
void Updater::download_and_install(std::uint32_t id, OnEvent on_event, Done done) {
  std::weak_ptr<Impl> weak = impl_;
  impl_->start_download(id, std::move(on_event), [weak, id, done = std::move(done)](std::string error) mutable {
    auto self = weak.lock();
    if (!self) return;
    if (!error.empty()) return done(std::move(error));
    self->start_install(id, std::move(done));
  });
}

// Reads the link Linux keeps to the running executable. If that fails, the path is empty and
// callers must expect it.
fs::path running_program_folder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

}  // namespace talmeris::update
