// The accepting side of an HTTPS role, kept out of libsoup's hands so that slow or silent
// clients cannot hold it: a connection's TLS handshake only starts once the client has sent
// something, a few run at a time (each blocks a worker thread), each under a deadline; a
// connection that stays idle past its limit is closed, and one whose peer has gone away is
// closed when the library has not noticed (it leaves such sockets in CLOSE_WAIT for good).
// Both are found by a sweep over the kernel's view of each connection: a read timeout on the
// socket would leave the library's connection stuck, neither reading nor closed.
#pragma once
#include <libsoup/soup.h>

#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace talmeris {

class Listener {
 public:
  struct Limits {
    // From accept to the client's first bytes, then again for the handshake itself: generous,
    // since a busy client sends its hello late and a busy machine queues handshake threads.
    double handshake_timeout_s = 30;
    double idle_timeout_s = 75;   // no byte either way for this long closes a connection
    size_t max_handshaking = 32;  // handshakes in progress at once; the rest wait in line
    size_t max_waiting = 1024;    // accepted, not yet handshaken; past it the oldest goes
  };

  Listener(SoupServer* server, GTlsCertificate* certificate, Limits limits);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Listens on 127.0.0.1 (and ::1 where the machine has IPv6) and answers the bound port.
  int listen_loopback(int port, const char* role);
  // Stops accepting and drops connections still handshaking.
  void close();

 private:
  struct Pending;
  static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*,
                              gpointer self);
  static gboolean on_readable(GSocket*, GIOCondition, gpointer pending);
  static gboolean on_deadline(gpointer pending);
  static void on_handshake(GObject* source, GAsyncResult* result, gpointer pending);
  static gboolean reap(gpointer self);

  void set_deadline(Pending* p);
  void start_handshakes();
  void drop(Pending* p);
  void finish(Pending* p, bool handshaken);

  SoupServer* server_;
  GTlsCertificate* certificate_;
  Limits limits_;
  GSocketService* service_;
  std::deque<Pending*> waiting_;  // silent so far, oldest first
  std::deque<Pending*> ready_;    // sent their first bytes, in line for a handshake
  size_t handshaking_ = 0;
  std::vector<Pending*> all_;
  // Connections handed to the server, watched while it holds them. Weakly: one the library lets
  // go of without closing it (a peer that reset it) is freed then, descriptor and all; a weak
  // reference because that last release may happen on one of the library's worker threads.
  struct Served {
    GWeakRef tls;
    GSocketConnection* tcp;  // the TLS stream's base, alive as long as the stream
    bool peer_gone = false;  // seen closed by the peer at the last sweep
  };
  std::list<Served> served_;  // a list: a GWeakRef stays where it was set
  GSource* reaper_ = nullptr;
  std::string private_folder_;  // holds the server's own, unreachable listener
};

}  // namespace talmeris
