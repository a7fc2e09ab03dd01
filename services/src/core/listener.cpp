#include "core/listener.h"

#include <gio/gunixsocketaddress.h>
#include <glib/gstdio.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "core/streams.h"
#include "core/util.h"

namespace talmeris {

struct Listener::Pending {
  enum class State { Waiting, Ready, Handshaking };
  Listener* owner;
  GSocketConnection* tcp;
  State state = State::Waiting;
  GSource* readable = nullptr;
  GSource* deadline = nullptr;
  GIOStream* tls = nullptr;
  GCancellable* cancel = g_cancellable_new();
};

namespace {

void forget_source(GSource*& source) {
  if (!source) return;
  g_source_destroy(source);
  g_source_unref(source);
  source = nullptr;
}

// A listening socket with a deep accept queue (the library's default of 10 drops bursts of
// connections, e.g. a thousand realtime clients arriving at once).
GSocket* loopback_socket(GSocketFamily family, int port, GError** err) {
  GSocket* sock = g_socket_new(family, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, err);
  if (!sock) return nullptr;
  if (family == G_SOCKET_FAMILY_IPV6)
    g_socket_set_option(sock, IPPROTO_IPV6, IPV6_V6ONLY, 1, nullptr);
  g_socket_set_listen_backlog(sock, 1024);
  GInetAddress* lo = g_inet_address_new_loopback(family);
  GSocketAddress* addr = g_inet_socket_address_new(lo, static_cast<guint16>(port));
  bool ok = g_socket_bind(sock, addr, TRUE, err) && g_socket_listen(sock, err);
  g_object_unref(addr);
  g_object_unref(lo);
  if (!ok) g_clear_object(&sock);
  return sock;
}

// libsoup keeps a connection open after an answer only while the server has a listener of its
// own; without one it hangs up after every answer, with no "Connection: close" to warn the
// client, whose next request on that connection then fails. So the server gets a listener that
// nobody can reach: a Unix socket in a folder of our own (0700), removed again on close.
std::string attach_private_listener(SoupServer* server) {
  GError* err = nullptr;
  gchar* dir = g_dir_make_tmp("talmeris-keepalive-XXXXXX", &err);
  if (!dir) {
    std::string msg = std::string("cannot make a private folder: ") + err->message;
    g_clear_error(&err);
    throw std::runtime_error(msg);
  }
  std::string folder = dir;
  g_free(dir);
  std::string path = folder + "/soup.sock";
  GSocket* sock =
      g_socket_new(G_SOCKET_FAMILY_UNIX, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, &err);
  GSocketAddress* addr = g_unix_socket_address_new(path.c_str());
  bool ok = sock && g_socket_bind(sock, addr, FALSE, &err) && g_socket_listen(sock, &err) &&
            soup_server_listen_socket(server, sock, SoupServerListenOptions(0), &err);
  g_object_unref(addr);
  if (sock) g_object_unref(sock);
  if (!ok) {
    std::string msg = std::string("cannot keep connections open: ") + (err ? err->message : "");
    g_clear_error(&err);
    g_remove(path.c_str());
    g_rmdir(folder.c_str());
    throw std::runtime_error(msg);
  }
  return folder;
}

// A server connection with no certificate database. The default one (what
// g_tls_server_connection_new gives) makes each connection parse the system's trusted
// authorities afresh, milliseconds of the main loop and megabytes held for the connection's
// life; a server that asks for no client certificate has nothing to verify with them.
GIOStream* server_tls(GIOStream* base, GTlsCertificate* certificate, GError** err) {
  GType type = g_tls_backend_get_server_connection_type(g_tls_backend_get_default());
  return G_IO_STREAM(g_initable_new(type, nullptr, err, "base-io-stream", base, "certificate",
                                    certificate, "database", nullptr, nullptr));
}

}  // namespace

Listener::Listener(SoupServer* server, GTlsCertificate* certificate, Limits limits)
    : server_(SOUP_SERVER(g_object_ref(server))),
      certificate_(G_TLS_CERTIFICATE(g_object_ref(certificate))),
      limits_(limits),
      // Idle until every socket is added: adding one to an accepting service cancels its pending
      // accept, and a client that connects before that cancellation is seen is accepted by it
      // and dropped at once (its TLS handshake meets a closed connection).
      service_(G_SOCKET_SERVICE(g_object_new(G_TYPE_SOCKET_SERVICE, "active", FALSE, nullptr))) {
  private_folder_ = attach_private_listener(server_);
  g_signal_connect(service_, "incoming", G_CALLBACK(on_incoming), this);
  reaper_ = schedule_every(1000, reap, this);
}

Listener::~Listener() {
  close();
  cancel_source(reaper_);
  for (Served& c : served_) g_weak_ref_clear(&c.tls);
  g_object_unref(service_);
  g_object_unref(certificate_);
  g_object_unref(server_);
}

int Listener::listen_loopback(int port, const char* role) {
  GError* err = nullptr;
  GSocket* v4 = loopback_socket(G_SOCKET_FAMILY_IPV4, port, &err);
  if (!v4 || !g_socket_listener_add_socket(G_SOCKET_LISTENER(service_), v4, nullptr, &err)) {
    std::string msg = std::string(role) + ": cannot listen on 127.0.0.1:" + std::to_string(port) +
                      ": " + (err ? err->message : "unknown error");
    g_clear_error(&err);
    if (v4) g_object_unref(v4);
    throw std::runtime_error(msg);
  }
  int bound = port;
  if (GSocketAddress* local = g_socket_get_local_address(v4, nullptr)) {
    bound = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local));
    g_object_unref(local);
  }
  g_object_unref(v4);
  // "localhost" may resolve to ::1 first; serve it there too when the machine has IPv6.
  if (GSocket* v6 = loopback_socket(G_SOCKET_FAMILY_IPV6, bound, &err)) {
    if (!g_socket_listener_add_socket(G_SOCKET_LISTENER(service_), v6, nullptr, &err))
      g_clear_error(&err);
    g_object_unref(v6);
  } else {
    g_clear_error(&err);
  }
  g_socket_service_start(service_);
  return bound;
}

void Listener::close() {
  if (!private_folder_.empty()) {
    g_remove((private_folder_ + "/soup.sock").c_str());
    g_rmdir(private_folder_.c_str());
    private_folder_.clear();
  }
  g_socket_service_stop(service_);
  g_socket_listener_close(G_SOCKET_LISTENER(service_));
  for (Pending* p : std::vector<Pending*>(all_)) {
    if (p->state != Pending::State::Handshaking) {
      drop(p);
      continue;
    }
    // Its handshake ends on a worker thread; the callback frees it without us.
    p->owner = nullptr;
    forget_source(p->deadline);
    g_cancellable_cancel(p->cancel);
  }
  all_.clear();
  waiting_.clear();
  ready_.clear();
  handshaking_ = 0;
}

gboolean Listener::on_incoming(GSocketService*, GSocketConnection* connection, GObject*,
                               gpointer self) {
  auto* l = static_cast<Listener*>(self);
  if (l->waiting_.size() + l->ready_.size() >= l->limits_.max_waiting)
    l->drop(l->waiting_.empty() ? l->ready_.front() : l->waiting_.front());
  auto* p = new Pending{l, G_SOCKET_CONNECTION(g_object_ref(connection))};
  GSocket* sock = g_socket_connection_get_socket(connection);
  g_socket_set_option(sock, IPPROTO_TCP, TCP_NODELAY, 1, nullptr);
  // Silent clients cost a poll entry only: no thread is given to them before they speak.
  p->readable = g_socket_create_source(sock, G_IO_IN, nullptr);
  g_source_set_callback(p->readable, G_SOURCE_FUNC(on_readable), p, nullptr);
  g_source_attach(p->readable, g_main_context_get_thread_default());
  l->set_deadline(p);
  l->all_.push_back(p);
  l->waiting_.push_back(p);
  return TRUE;
}

gboolean Listener::on_readable(GSocket*, GIOCondition, gpointer pending) {
  auto* p = static_cast<Pending*>(pending);
  Listener* l = p->owner;
  forget_source(p->readable);
  // Time spent in line is ours, not the client's: its clock starts again with the handshake.
  forget_source(p->deadline);
  l->waiting_.erase(std::find(l->waiting_.begin(), l->waiting_.end(), p));
  p->state = Pending::State::Ready;
  l->ready_.push_back(p);
  l->start_handshakes();
  return G_SOURCE_REMOVE;
}

void Listener::set_deadline(Pending* p) {
  p->deadline = g_timeout_source_new(static_cast<guint>(limits_.handshake_timeout_s * 1000));
  g_source_set_callback(p->deadline, on_deadline, p, nullptr);
  g_source_attach(p->deadline, g_main_context_get_thread_default());
}

gboolean Listener::on_deadline(gpointer pending) {
  auto* p = static_cast<Pending*>(pending);
  if (p->state == Pending::State::Handshaking) {
    forget_source(p->deadline);
    g_cancellable_cancel(p->cancel);  // on_handshake finishes it
  } else {
    p->owner->drop(p);
  }
  return G_SOURCE_REMOVE;
}

void Listener::start_handshakes() {
  while (handshaking_ < limits_.max_handshaking && !ready_.empty()) {
    Pending* p = ready_.front();
    ready_.pop_front();
    GError* err = nullptr;
    GIOStream* tls = server_tls(G_IO_STREAM(p->tcp), certificate_, &err);
    if (!tls) {
      g_clear_error(&err);
      drop(p);
      continue;
    }
    p->tls = tls;
    // As libsoup itself sets up its connections: peers may close without a TLS goodbye.
    g_tls_connection_set_require_close_notify(G_TLS_CONNECTION(tls), FALSE);
    const gchar* protocols[] = {"http/1.1", "http/1.0", nullptr};
    g_tls_connection_set_advertised_protocols(G_TLS_CONNECTION(tls), protocols);
    p->state = Pending::State::Handshaking;
    set_deadline(p);
    ++handshaking_;
    g_tls_connection_handshake_async(G_TLS_CONNECTION(tls), G_PRIORITY_DEFAULT, p->cancel,
                                     on_handshake, p);
  }
}

void Listener::on_handshake(GObject* source, GAsyncResult* result, gpointer pending) {
  auto* p = static_cast<Pending*>(pending);
  bool ok = g_tls_connection_handshake_finish(G_TLS_CONNECTION(source), result, nullptr);
  Listener* l = p->owner;
  if (!l) {
    g_object_unref(p->tls);
    g_object_unref(p->tcp);
    g_object_unref(p->cancel);
    delete p;
    return;
  }
  --l->handshaking_;
  l->finish(p, ok);
  l->start_handshakes();
}

void Listener::finish(Pending* p, bool handshaken) {
  if (handshaken) {
    GSocketAddress* local = g_socket_connection_get_local_address(p->tcp, nullptr);
    GSocketAddress* remote = g_socket_connection_get_remote_address(p->tcp, nullptr);
    GIOStream* joined = answers_in_one_write(G_IO_STREAM(g_object_ref(p->tls)));
    bool accepted =
        local && remote && soup_server_accept_iostream(server_, joined, local, remote, nullptr);
    g_object_unref(joined);
    if (local) g_object_unref(local);
    if (remote) g_object_unref(remote);
    if (accepted) {
      // The server holds the connection now; we only watch it.
      Served& c = served_.emplace_back();
      g_weak_ref_init(&c.tls, p->tls);
      c.tcp = p->tcp;
      g_object_unref(p->tls);
      g_object_unref(p->tcp);
      p->tls = nullptr;
      p->tcp = nullptr;
    }
  }
  drop(p);
}

gboolean Listener::reap(gpointer self) {
  auto* l = static_cast<Listener*>(self);
  for (auto it = l->served_.begin(); it != l->served_.end();) {
    auto* tls = static_cast<GIOStream*>(g_weak_ref_get(&it->tls));
    if (!tls) {
      g_weak_ref_clear(&it->tls);
      it = l->served_.erase(it);
      continue;
    }
    Served& c = *it++;
    GSocket* sock = g_socket_connection_get_socket(c.tcp);
    tcp_info info{};
    socklen_t size = sizeof info;
    bool known = !g_socket_is_closed(sock) &&
                 getsockopt(g_socket_get_fd(sock), IPPROTO_TCP, TCP_INFO, &info, &size) == 0;
    bool gone = known && info.tcpi_state == TCP_CLOSE_WAIT;
    bool reset = known && info.tcpi_state == TCP_CLOSE;  // nothing left to read or write
    bool idle = known && std::min(info.tcpi_last_data_recv, info.tcpi_last_data_sent) >=
                             l->limits_.idle_timeout_s * 1000;
    // A sweep's grace lets the server close it itself when it is reading.
    if ((gone && c.peer_gone) || reset || idle) g_io_stream_close(tls, nullptr, nullptr);
    c.peer_gone = gone;
    g_object_unref(tls);  // may free it: its entry goes at the next sweep
  }
  return G_SOURCE_CONTINUE;
}

void Listener::drop(Pending* p) {
  forget_source(p->readable);
  forget_source(p->deadline);
  auto out = [p](auto& list) {
    auto it = std::find(list.begin(), list.end(), p);
    if (it != list.end()) list.erase(it);
  };
  out(waiting_);
  out(ready_);
  out(all_);
  if (p->tls) {
    g_io_stream_close(p->tls, nullptr, nullptr);
    g_object_unref(p->tls);
  }
  if (p->tcp) {
    g_io_stream_close(G_IO_STREAM(p->tcp), nullptr, nullptr);
    g_object_unref(p->tcp);
  }
  g_object_unref(p->cancel);
  delete p;
}

}  // namespace talmeris
