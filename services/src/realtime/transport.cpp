/*
 * Wraps a connection's input and output in GIO streams that forward to it and watch what passes.
 * Bytes read go through a FrameMeter, which follows the WebSocket framing without changing the
 * data, and a fragmented message over the limit turns the read into an error. Bytes written add to
 * a TransportCounts shared with the caller. The blocking and the pollable calls use the same
 * metered() and counted() helpers, so both routes are watched.
 */
#include "realtime/transport.h"

#include <algorithm>

#include "core/streams.h"

namespace talmeris {

// Keeps its place between calls, so a header or payload may be split across reads at any byte. It
// alternates between collecting a header in head_ and skipping the payload bytes counted by left_.
// Once over_ is set, no more bytes are looked at.
bool FrameMeter::feed(const unsigned char* bytes, size_t size) {
  while (size > 0 && !over_) {
    if (left_ > 0) {
      uint64_t skip = std::min<uint64_t>(left_, size);
      left_ -= skip;
      bytes += skip;
      size -= skip;
      continue;
    }
    head_[have_++] = *bytes++;
    --size;
    if (have_ < 2) continue;
    const unsigned len7 = head_[1] & 0x7f;
    // The second byte fixes the header's size: 2 bytes, plus 2 or 8 for an extended length, plus 4
    // for a mask. A masked frame with a len7 of 126 needs 2 + 2 + 4 = 8; the most is 2 + 8 + 4 =
    // 14, the size of head_.
    const size_t need = 2 + (len7 == 126 ? 2 : len7 == 127 ? 8 : 0) + ((head_[1] & 0x80) ? 4 : 0);
    if (have_ < need) continue;
    uint64_t len = len7;
    if (len7 >= 126) {
      len = 0;
      // Extended lengths are big-endian: bytes 0x01 0x00 after a len7 of 126 give 256.
      for (size_t i = 2; i < (len7 == 126 ? 4u : 10u); ++i) len = (len << 8) | head_[i];
    }
    const bool fin = head_[0] & 0x80;
    const unsigned opcode = head_[0] & 0x0f;
    // Control frames (opcode 8 and up) may come between fragments and must not disturb message_. A
    // final continuation has opcode 0, so it is counted even when the fragments before it were
    // empty.
    if (opcode < 8 && !(fin && message_ == 0 && opcode != 0)) {  // a fragment of a data message
      // Judged from the header, before the payload is passed over. Subtracting avoids a sum that
      // could wrap on a huge len, and message_ never exceeds limit_ here. With a limit of 65536, a
      // fragment of 40000 leaves 25536, so a next one of 30000 sets over_.
      if (len > limit_ - message_) over_ = true;
      message_ = fin ? 0 : message_ + len;
    }
    left_ = len;
    have_ = 0;
  }
  return !over_;
}

namespace {

// --- input: passes bytes through the meter ------------------------------------------------

struct TalmerisWatchedInput {
  GInputStream parent_instance;
  GInputStream* base;
  // A raw pointer because GObject hands out zeroed memory and runs no C++ constructor;
  // watched_input_finalize() deletes it.
  FrameMeter* meter;
};
struct TalmerisWatchedInputClass {
  GInputStreamClass parent_class;
};
void watched_input_pollable_init(GPollableInputStreamInterface* iface);
G_DEFINE_TYPE_WITH_CODE(TalmerisWatchedInput, watched_input, G_TYPE_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM,
                                              watched_input_pollable_init))

gssize metered(TalmerisWatchedInput* self, gssize n, const void* buffer, GError** error) {
  // End of stream (0) and errors (-1) pass through untouched, the error already set by the base.
  // Only bytes actually read are metered, not the buffer's size.
  if (n > 0 && !self->meter->feed(static_cast<const unsigned char*>(buffer), n)) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_MESSAGE_TOO_LARGE,
                        "message larger than the realtime limit");
    return -1;
  }
  return n;
}

gssize watched_input_read(GInputStream* stream, void* buffer, gsize count,
                          GCancellable* cancellable, GError** error) {
  auto* self = reinterpret_cast<TalmerisWatchedInput*>(stream);
  return metered(self, g_input_stream_read(self->base, buffer, count, cancellable, error), buffer,
                 error);
}

// Closing the wrapper leaves the base open; the wrapper only gives up its reference when
// finalized.
gboolean closes_nothing(GInputStream*, GCancellable*, GError**) { return TRUE; }

gssize watched_input_read_nonblocking(GPollableInputStream* stream, void* buffer, gsize count,
                                      GError** error) {
  auto* self = reinterpret_cast<TalmerisWatchedInput*>(stream);
  return metered(self,
                 g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(self->base),
                                                          buffer, count, nullptr, error),
                 buffer, error);
}

// The wrapper buffers nothing, so it is readable exactly when the base is.
gboolean watched_input_readable(GPollableInputStream* stream) {
  auto* self = reinterpret_cast<TalmerisWatchedInput*>(stream);
  return g_pollable_input_stream_is_readable(G_POLLABLE_INPUT_STREAM(self->base));
}

GSource* watched_input_source(GPollableInputStream* stream, GCancellable* cancellable) {
  auto* self = reinterpret_cast<TalmerisWatchedInput*>(stream);
  return source_over(
      stream,
      g_pollable_input_stream_create_source(G_POLLABLE_INPUT_STREAM(self->base), cancellable),
      cancellable);
}

void watched_input_pollable_init(GPollableInputStreamInterface* iface) {
  iface->is_readable = watched_input_readable;
  iface->create_source = watched_input_source;
  iface->read_nonblocking = watched_input_read_nonblocking;
}

void watched_input_finalize(GObject* object) {
  auto* self = reinterpret_cast<TalmerisWatchedInput*>(object);
  g_object_unref(self->base);
  delete self->meter;
  G_OBJECT_CLASS(watched_input_parent_class)->finalize(object);
}

// Nothing to set up: the fields stay zero until watched_transport() fills them.
void watched_input_init(TalmerisWatchedInput*) {}
void watched_input_class_init(TalmerisWatchedInputClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = watched_input_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = watched_input_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = closes_nothing;
}

// --- output: counts what the connection below takes ----------------------------------------

struct TalmerisWatchedOutput {
  GOutputStream parent_instance;
  GOutputStream* base;
  std::shared_ptr<TransportCounts>* counts;
};
struct TalmerisWatchedOutputClass {
  GOutputStreamClass parent_class;
};
void watched_output_pollable_init(GPollableOutputStreamInterface* iface);
G_DEFINE_TYPE_WITH_CODE(TalmerisWatchedOutput, watched_output, G_TYPE_OUTPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_OUTPUT_STREAM,
                                              watched_output_pollable_init))

gssize counted(TalmerisWatchedOutput* self, gssize n) {
  // A short write counts only what was taken: 600 of 1000 bytes adds 600, and the rest is added
  // when it is written later.
  if (n > 0) (*self->counts)->written += n;
  return n;
}

gssize watched_output_write(GOutputStream* stream, const void* buffer, gsize count,
                            GCancellable* cancellable, GError** error) {
  auto* self = reinterpret_cast<TalmerisWatchedOutput*>(stream);
  return counted(self, g_output_stream_write(self->base, buffer, count, cancellable, error));
}

// Passed on because a flush would otherwise stop here and leave bytes waiting in a base that
// buffers.
gboolean watched_output_flush(GOutputStream* stream, GCancellable* cancellable, GError** error) {
  return g_output_stream_flush(reinterpret_cast<TalmerisWatchedOutput*>(stream)->base, cancellable,
                               error);
}

gboolean output_closes_nothing(GOutputStream*, GCancellable*, GError**) { return TRUE; }

gssize watched_output_write_nonblocking(GPollableOutputStream* stream, const void* buffer,
                                        gsize count, GError** error) {
  auto* self = reinterpret_cast<TalmerisWatchedOutput*>(stream);
  return counted(self, g_pollable_output_stream_write_nonblocking(
                           G_POLLABLE_OUTPUT_STREAM(self->base), buffer, count, nullptr, error));
}

gboolean watched_output_writable(GPollableOutputStream* stream) {
  auto* self = reinterpret_cast<TalmerisWatchedOutput*>(stream);
  return g_pollable_output_stream_is_writable(G_POLLABLE_OUTPUT_STREAM(self->base));
}

GSource* watched_output_source(GPollableOutputStream* stream, GCancellable* cancellable) {
  auto* self = reinterpret_cast<TalmerisWatchedOutput*>(stream);
  return source_over(
      stream,
      g_pollable_output_stream_create_source(G_POLLABLE_OUTPUT_STREAM(self->base), cancellable),
      cancellable);
}

void watched_output_pollable_init(GPollableOutputStreamInterface* iface) {
  iface->is_writable = watched_output_writable;
  iface->create_source = watched_output_source;
  iface->write_nonblocking = watched_output_write_nonblocking;
}

void watched_output_finalize(GObject* object) {
  auto* self = reinterpret_cast<TalmerisWatchedOutput*>(object);
  g_object_unref(self->base);
  // Drops this stream's share only; the counts live on while another holder has them.
  delete self->counts;
  G_OBJECT_CLASS(watched_output_parent_class)->finalize(object);
}

void watched_output_init(TalmerisWatchedOutput*) {}
void watched_output_class_init(TalmerisWatchedOutputClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = watched_output_finalize;
  G_OUTPUT_STREAM_CLASS(klass)->write_fn = watched_output_write;
  G_OUTPUT_STREAM_CLASS(klass)->flush = watched_output_flush;
  G_OUTPUT_STREAM_CLASS(klass)->close_fn = output_closes_nothing;
}

}  // namespace

GIOStream* watched_transport(GIOStream* base, uint64_t max_message_bytes,
                             std::shared_ptr<TransportCounts> counts) {
  auto* in = static_cast<TalmerisWatchedInput*>(g_object_new(watched_input_get_type(), nullptr));
  // g_io_stream_get_input_stream() only lends its result, so a reference is taken here for
  // finalize to release.
  in->base = G_INPUT_STREAM(g_object_ref(g_io_stream_get_input_stream(base)));
  in->meter = new FrameMeter(max_message_bytes);
  auto* out = static_cast<TalmerisWatchedOutput*>(g_object_new(watched_output_get_type(), nullptr));
  out->base = G_OUTPUT_STREAM(g_object_ref(g_io_stream_get_output_stream(base)));
  out->counts = new std::shared_ptr<TransportCounts>(std::move(counts));
  return stream_pair(base, G_INPUT_STREAM(in), G_OUTPUT_STREAM(out));
}

}  // namespace talmeris
