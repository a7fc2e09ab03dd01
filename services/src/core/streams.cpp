#include "core/streams.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>

#include "core/util.h"

namespace talmeris {

GSource* source_over(gpointer stream, GSource* below, GCancellable* cancellable) {
  GSource* source = g_pollable_source_new_full(stream, below, cancellable);
  g_source_unref(below);
  return source;
}

namespace {

// --- the pair: closing it closes the connection below ----------------------------------------

struct TalmerisStreamPair {
  GIOStream parent_instance;
  GIOStream* base;
  GInputStream* input;
  GOutputStream* output;
};
struct TalmerisStreamPairClass {
  GIOStreamClass parent_class;
};
G_DEFINE_TYPE(TalmerisStreamPair, stream_pair, G_TYPE_IO_STREAM)

GInputStream* pair_input(GIOStream* stream) {
  return reinterpret_cast<TalmerisStreamPair*>(stream)->input;
}
GOutputStream* pair_output(GIOStream* stream) {
  return reinterpret_cast<TalmerisStreamPair*>(stream)->output;
}
gboolean pair_close(GIOStream* stream, GCancellable* cancellable, GError** error) {
  return g_io_stream_close(reinterpret_cast<TalmerisStreamPair*>(stream)->base, cancellable, error);
}
// Closed on the main loop like the connection below, not on a worker thread.
void pair_close_async(GIOStream* stream, int priority, GCancellable* cancellable,
                      GAsyncReadyCallback callback, gpointer data) {
  GTask* task = g_task_new(stream, cancellable, callback, data);
  g_io_stream_close_async(
      reinterpret_cast<TalmerisStreamPair*>(stream)->base, priority, cancellable,
      [](GObject* base, GAsyncResult* result, gpointer t) {
        GError* err = nullptr;
        auto* task = static_cast<GTask*>(t);
        if (g_io_stream_close_finish(G_IO_STREAM(base), result, &err))
          g_task_return_boolean(task, TRUE);
        else
          g_task_return_error(task, err);
        g_object_unref(task);
      },
      task);
}
gboolean pair_close_finish(GIOStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_boolean(G_TASK(result), error);
}

void stream_pair_finalize(GObject* object) {
  auto* self = reinterpret_cast<TalmerisStreamPair*>(object);
  g_object_unref(self->input);
  g_object_unref(self->output);
  g_object_unref(self->base);
  G_OBJECT_CLASS(stream_pair_parent_class)->finalize(object);
}

void stream_pair_init(TalmerisStreamPair*) {}
void stream_pair_class_init(TalmerisStreamPairClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = stream_pair_finalize;
  GIOStreamClass* io = G_IO_STREAM_CLASS(klass);
  io->get_input_stream = pair_input;
  io->get_output_stream = pair_output;
  io->close_fn = pair_close;
  io->close_async = pair_close_async;
  io->close_finish = pair_close_finish;
}

// --- answers in one write --------------------------------------------------------------------

constexpr size_t kRecord = 16384;  // the largest TLS record

// A whole HTTP answer head whose body follows at once: not an interim answer (1xx, such as a
// WebSocket upgrade) and not a chunked stream, whose chunks come when the application has them.
bool holds_back(std::string_view head) {
  if (head.size() < 16 || head.size() > kRecord / 2 || !starts_with(head, "HTTP/1.") ||
      head[9] == '1' || head.substr(head.size() - 4) != "\r\n\r\n")
    return false;
  for (size_t line = head.find("\r\n"); line + 2 < head.size(); line = head.find("\r\n", line + 2))
    if (g_ascii_strncasecmp(head.data() + line + 2, "transfer-encoding:", 18) == 0) return false;
  return true;
}

// What is held, shared by the writing side and the sources that write it later.
struct Held {
  std::mutex lock;
  std::string bytes;
  GSource* later = nullptr;  // writes what is held when the loop is idle or the socket writable
  GMainContext* context = g_main_context_ref_thread_default();
};

struct TalmerisJoinedOutput {
  GOutputStream parent_instance;
  GOutputStream* base;
  Held* held;
};
struct TalmerisJoinedOutputClass {
  GOutputStreamClass parent_class;
};
void joined_pollable_init(GPollableOutputStreamInterface* iface);
G_DEFINE_TYPE_WITH_CODE(TalmerisJoinedOutput, joined_output, G_TYPE_OUTPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_OUTPUT_STREAM, joined_pollable_init))

TalmerisJoinedOutput* joined(gpointer stream) {
  return reinterpret_cast<TalmerisJoinedOutput*>(stream);
}

gssize put(TalmerisJoinedOutput* self, const char* bytes, size_t size, bool blocking,
           GCancellable* cancellable, GError** error) {
  if (!blocking)
    return g_pollable_output_stream_write_nonblocking(G_POLLABLE_OUTPUT_STREAM(self->base), bytes,
                                                      size, cancellable, error);
  gsize written = 0;
  if (!g_output_stream_write_all(self->base, bytes, size, &written, cancellable, error)) return -1;
  return static_cast<gssize>(written);
}

void forget_later(Held& held) {
  if (!held.later) return;
  g_source_destroy(held.later);
  g_source_unref(held.later);
  held.later = nullptr;
}

gboolean write_later(gpointer stream);

// Writes what is held once `source` fires; the source keeps the stream alive until then.
void write_when(TalmerisJoinedOutput* self, GSource* source) {
  forget_later(*self->held);
  self->held->later = source;
  g_source_set_callback(source, write_later, g_object_ref(self), g_object_unref);
  g_source_attach(source, self->held->context);
}

// Sends what is held without blocking; when the socket is full, again once it is writable.
// Called with the lock held.
void drain(TalmerisJoinedOutput* self) {
  Held& held = *self->held;
  GError* err = nullptr;
  gssize sent = put(self, held.bytes.data(), held.bytes.size(), false, nullptr, &err);
  if (sent >= 0) held.bytes.erase(0, static_cast<size_t>(sent));
  if (held.bytes.empty()) {
    forget_later(held);
  } else if (g_error_matches(err, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK) || sent >= 0) {
    write_when(self, g_pollable_output_stream_create_source(G_POLLABLE_OUTPUT_STREAM(self->base),
                                                            nullptr));
  } else {
    held.bytes.clear();  // the connection is broken: its reader finds out
    forget_later(held);
  }
  g_clear_error(&err);
}

gboolean write_later(gpointer stream) {
  auto* self = joined(stream);
  std::lock_guard<std::mutex> guard(self->held->lock);
  // This source goes: drain() may put another in its place.
  g_source_unref(self->held->later);
  self->held->later = nullptr;
  drain(self);
  return G_SOURCE_REMOVE;
}

gssize joined_write(TalmerisJoinedOutput* self, const void* buffer, gsize count, bool blocking,
                    GCancellable* cancellable, GError** error) {
  const char* bytes = static_cast<const char*>(buffer);
  Held& held = *self->held;
  std::lock_guard<std::mutex> guard(held.lock);
  if (held.bytes.empty()) {
    if (!holds_back(std::string_view(bytes, count)))
      return put(self, bytes, count, blocking, cancellable, error);
    held.bytes.assign(bytes, count);
    // Nothing is held past the loop's next idle moment, whatever the library does next.
    write_when(self, g_idle_source_new());
    return static_cast<gssize>(count);
  }
  // The head first, with as much of this write as fills its record.
  const size_t head = held.bytes.size();
  std::string both = held.bytes;
  both.append(bytes, std::min(count, kRecord - std::min(kRecord, head)));
  gssize sent = put(self, both.data(), both.size(), blocking, cancellable, error);
  if (sent < 0) return -1;
  if (static_cast<size_t>(sent) < head) {
    held.bytes.erase(0, static_cast<size_t>(sent));
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK, "the socket is full");
    return -1;
  }
  held.bytes.clear();
  forget_later(held);
  if (static_cast<size_t>(sent) > head) return sent - static_cast<gssize>(head);
  return put(self, bytes, count, blocking, cancellable, error);
}

gssize joined_write_fn(GOutputStream* stream, const void* buffer, gsize count,
                       GCancellable* cancellable, GError** error) {
  return joined_write(joined(stream), buffer, count, true, cancellable, error);
}

gssize joined_write_nonblocking(GPollableOutputStream* stream, const void* buffer, gsize count,
                                GError** error) {
  return joined_write(joined(stream), buffer, count, false, nullptr, error);
}

// The library flushes once an answer's body is written. On the loop's own thread the head goes
// without blocking (a full socket takes it later); elsewhere (a worker's asynchronous close) it
// may block as that thread expects.
gboolean joined_flush(GOutputStream* stream, GCancellable* cancellable, GError** error) {
  auto* self = joined(stream);
  {
    std::lock_guard<std::mutex> guard(self->held->lock);
    Held& held = *self->held;
    if (!held.bytes.empty()) {
      if (g_main_context_is_owner(held.context)) {
        drain(self);
      } else {
        if (put(self, held.bytes.data(), held.bytes.size(), true, cancellable, error) < 0)
          return FALSE;
        held.bytes.clear();
        forget_later(held);
      }
    }
  }
  return g_output_stream_flush(self->base, cancellable, error);
}

gboolean joined_close(GOutputStream* stream, GCancellable*, GError**) {
  auto* self = joined(stream);
  std::lock_guard<std::mutex> guard(self->held->lock);
  self->held->bytes.clear();
  forget_later(*self->held);
  return TRUE;
}

gboolean joined_can_poll(GPollableOutputStream* stream) {
  return g_pollable_output_stream_can_poll(G_POLLABLE_OUTPUT_STREAM(joined(stream)->base));
}

gboolean joined_writable(GPollableOutputStream* stream) {
  return g_pollable_output_stream_is_writable(G_POLLABLE_OUTPUT_STREAM(joined(stream)->base));
}

GSource* joined_source(GPollableOutputStream* stream, GCancellable* cancellable) {
  return source_over(stream,
                     g_pollable_output_stream_create_source(
                         G_POLLABLE_OUTPUT_STREAM(joined(stream)->base), cancellable),
                     cancellable);
}

void joined_pollable_init(GPollableOutputStreamInterface* iface) {
  iface->can_poll = joined_can_poll;
  iface->is_writable = joined_writable;
  iface->create_source = joined_source;
  iface->write_nonblocking = joined_write_nonblocking;
}

void joined_output_finalize(GObject* object) {
  auto* self = joined(object);
  forget_later(*self->held);  // none is left: each holds a reference
  g_main_context_unref(self->held->context);
  delete self->held;
  g_object_unref(self->base);
  G_OBJECT_CLASS(joined_output_parent_class)->finalize(object);
}

void joined_output_init(TalmerisJoinedOutput*) {}
void joined_output_class_init(TalmerisJoinedOutputClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = joined_output_finalize;
  G_OUTPUT_STREAM_CLASS(klass)->write_fn = joined_write_fn;
  G_OUTPUT_STREAM_CLASS(klass)->flush = joined_flush;
  G_OUTPUT_STREAM_CLASS(klass)->close_fn = joined_close;
}

}  // namespace

GIOStream* stream_pair(GIOStream* base, GInputStream* input, GOutputStream* output) {
  auto* pair = static_cast<TalmerisStreamPair*>(g_object_new(stream_pair_get_type(), nullptr));
  pair->base = base;
  pair->input = input;
  pair->output = output;
  return G_IO_STREAM(pair);
}

GIOStream* answers_in_one_write(GIOStream* tls) {
  auto* out = static_cast<TalmerisJoinedOutput*>(g_object_new(joined_output_get_type(), nullptr));
  out->base = G_OUTPUT_STREAM(g_object_ref(g_io_stream_get_output_stream(tls)));
  out->held = new Held;
  return stream_pair(tls, G_INPUT_STREAM(g_object_ref(g_io_stream_get_input_stream(tls))),
                     G_OUTPUT_STREAM(out));
}

}  // namespace talmeris
