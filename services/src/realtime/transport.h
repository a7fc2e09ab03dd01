// The byte stream under a realtime socket, watched in both directions. libsoup limits each
// WebSocket frame but not a message sent in many fragments, and keeps no bound on what waits to
// be sent to a peer that does not read; the watch adds both measures.
#pragma once
#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace talmeris {

// Reads WebSocket frame headers as bytes pass and adds up the fragments of each data message.
class FrameMeter {
 public:
  explicit FrameMeter(uint64_t max_message_bytes) : limit_(max_message_bytes) {}
  // False once a fragmented message has gone over the limit (and from then on). A message in
  // one frame is left to the library's own frame limit.
  bool feed(const unsigned char* bytes, size_t size);

 private:
  uint64_t limit_;
  unsigned char head_[14] = {};
  size_t have_ = 0;       // header bytes of the current frame so far
  uint64_t left_ = 0;     // payload bytes of the current frame still to pass
  uint64_t message_ = 0;  // payload bytes of the fragmented message so far
  bool over_ = false;
};

struct TransportCounts {
  uint64_t written = 0;  // bytes the connection below has taken
};

// Takes `base` (a stolen server connection) and answers the stream to build the WebSocket on.
// Reading fails once a fragmented message passes max_message_bytes, which closes the socket.
GIOStream* watched_transport(GIOStream* base, uint64_t max_message_bytes,
                             std::shared_ptr<TransportCounts> counts);

}  // namespace talmeris
