// Stream layers put between a connection and the library that speaks over it.
#pragma once
#include <gio/gio.h>

namespace talmeris {

// A pollable source for `stream` that fires with `below` (taken), as stream layers make theirs.
GSource* source_over(gpointer stream, GSource* below, GCancellable* cancellable);

// A stream of `input` and `output` over `base` (taken): closing it closes `base`, on the
// caller's own main context when asynchronous.
GIOStream* stream_pair(GIOStream* base, GInputStream* input, GOutputStream* output);

// `tls` (taken) with the head of each HTTP answer held back until its body follows, so that
// head and body leave in one write, one TLS record and one packet instead of two. Only heads
// that announce a whole body are held (not a chunked stream, not an interim 1xx): the library
// writes such a body, or flushes, within the same turn of the loop; anything still held when the
// loop next goes idle is written then.
GIOStream* answers_in_one_write(GIOStream* tls);

}  // namespace talmeris
