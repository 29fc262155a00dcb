// libpulse is loaded when the host first looks for a PulseAudio server (a
// capture device, the device list), not when the program starts: a run with a
// recording needs none of it, and a host without it captures through SDL2.
// Every libpulse function the host calls is defined here and goes on to the
// library's own.
#include <pulse/pulseaudio.h>

#include "platform/host/audio/LoadedLibrary.h"

namespace {

// The local static is built on the first call, once even if two threads arrive together. Building
// it only keeps the file name; nothing is loaded until Load runs.
host::LoadedLibrary& Library() {
  static host::LoadedLibrary library("libpulse.so.0");
  return library;
}

}  // namespace

// The library's own function of the same name, looked up once.
#define SKYRX_REAL(name)                                           \
  static const auto real = Library().Real<decltype(&name)>(#name); \
  return real

extern "C" {

// The first call: nullptr when there is no libpulse, and nothing else is called.
pa_threaded_mainloop* pa_threaded_mainloop_new(void) {
  // The outcome sticks: a later call returns at once, and a failed load is not tried again. Real
  // ends the program while no library is loaded, so this check must come before the lookup below.
  if (!Library().Load()) return nullptr;
  // The macro ends in "return real", so the argument list written after it completes the call. A
  // function the library lacks ends the program at its first use, not at load time.
  SKYRX_REAL(pa_threaded_mainloop_new)();
}

// Returning a void call from a void function is valid C++, so one macro serves every signature.
void pa_threaded_mainloop_free(pa_threaded_mainloop* m) {
  SKYRX_REAL(pa_threaded_mainloop_free)(m);
}

int pa_threaded_mainloop_start(pa_threaded_mainloop* m) {
  SKYRX_REAL(pa_threaded_mainloop_start)(m);
}

void pa_threaded_mainloop_stop(pa_threaded_mainloop* m) {
  SKYRX_REAL(pa_threaded_mainloop_stop)(m);
}

void pa_threaded_mainloop_lock(pa_threaded_mainloop* m) {
  SKYRX_REAL(pa_threaded_mainloop_lock)(m);
}

void pa_threaded_mainloop_unlock(pa_threaded_mainloop* m) {
  SKYRX_REAL(pa_threaded_mainloop_unlock)(m);
}

// The caller holds the lock, which is let go during the wait and held again on return. A signal
// does not say what changed, so callers test their condition again in a loop.
void pa_threaded_mainloop_wait(pa_threaded_mainloop* m) {
  SKYRX_REAL(pa_threaded_mainloop_wait)(m);
}

void pa_threaded_mainloop_signal(pa_threaded_mainloop* m, int wait_for_accept) {
  SKYRX_REAL(pa_threaded_mainloop_signal)(m, wait_for_accept);
}

pa_mainloop_api* pa_threaded_mainloop_get_api(pa_threaded_mainloop* m) {
  SKYRX_REAL(pa_threaded_mainloop_get_api)(m);
}

pa_context* pa_context_new(pa_mainloop_api* mainloop, const char* name) {
  SKYRX_REAL(pa_context_new)(mainloop, name);
}

int pa_context_connect(pa_context* c, const char* server, pa_context_flags_t flags,
                       const pa_spawn_api* api) {
  SKYRX_REAL(pa_context_connect)(c, server, flags, api);
}

void pa_context_disconnect(pa_context* c) {
  SKYRX_REAL(pa_context_disconnect)(c);
}

void pa_context_unref(pa_context* c) {
  SKYRX_REAL(pa_context_unref)(c);
}

pa_context_state_t pa_context_get_state(const pa_context* c) {
  SKYRX_REAL(pa_context_get_state)(c);
}

void pa_context_set_state_callback(pa_context* c, pa_context_notify_cb_t cb, void* userdata) {
  SKYRX_REAL(pa_context_set_state_callback)(c, cb, userdata);
}

int pa_context_errno(const pa_context* c) {
  SKYRX_REAL(pa_context_errno)(c);
}

// The callback runs later on libpulse's thread, once per source and once more to end the list, so
// userdata must outlive the operation.
pa_operation* pa_context_get_source_info_list(pa_context* c, pa_source_info_cb_t cb,
                                              void* userdata) {
  SKYRX_REAL(pa_context_get_source_info_list)(c, cb, userdata);
}

pa_operation* pa_context_get_server_info(pa_context* c, pa_server_info_cb_t cb, void* userdata) {
  SKYRX_REAL(pa_context_get_server_info)(c, cb, userdata);
}

// The string belongs to the property list, so a caller that keeps it must copy it.
const char* pa_proplist_gets(const pa_proplist* p, const char* key) {
  SKYRX_REAL(pa_proplist_gets)(p, key);
}

pa_operation_state_t pa_operation_get_state(const pa_operation* o) {
  SKYRX_REAL(pa_operation_get_state)(o);
}

void pa_operation_unref(pa_operation* o) {
  SKYRX_REAL(pa_operation_unref)(o);
}

pa_stream* pa_stream_new(pa_context* c, const char* name, const pa_sample_spec* ss,
                         const pa_channel_map* map) {
  SKYRX_REAL(pa_stream_new)(c, name, ss, map);
}

// At the default 50 ms, PulseCaptureDevice asks for fragments of 2400 frames, 9600 bytes of mono
// float.
int pa_stream_connect_record(pa_stream* s, const char* dev, const pa_buffer_attr* attr,
                             pa_stream_flags_t flags) {
  SKYRX_REAL(pa_stream_connect_record)(s, dev, attr, flags);
}

int pa_stream_disconnect(pa_stream* s) {
  SKYRX_REAL(pa_stream_disconnect)(s);
}

void pa_stream_unref(pa_stream* s) {
  SKYRX_REAL(pa_stream_unref)(s);
}

// A null cb removes the callback, as Close does before it lets the stream go.
void pa_stream_set_read_callback(pa_stream* p, pa_stream_request_cb_t cb, void* userdata) {
  SKYRX_REAL(pa_stream_set_read_callback)(p, cb, userdata);
}

void pa_stream_set_state_callback(pa_stream* s, pa_stream_notify_cb_t cb, void* userdata) {
  SKYRX_REAL(pa_stream_set_state_callback)(s, cb, userdata);
}

pa_stream_state_t pa_stream_get_state(const pa_stream* p) {
  SKYRX_REAL(pa_stream_get_state)(p);
}

// Null data with a nonzero size is a hole, which must still be dropped; size zero means nothing to
// read or drop.
int pa_stream_peek(pa_stream* p, const void** data, size_t* nbytes) {
  SKYRX_REAL(pa_stream_peek)(p, data, nbytes);
}

// This ends the life of the pointer peek gave, so the frames must be used or copied before it.
int pa_stream_drop(pa_stream* p) {
  SKYRX_REAL(pa_stream_drop)(p);
}

size_t pa_stream_readable_size(const pa_stream* p) {
  SKYRX_REAL(pa_stream_readable_size)(p);
}

const pa_buffer_attr* pa_stream_get_buffer_attr(pa_stream* s) {
  SKYRX_REAL(pa_stream_get_buffer_attr)(s);
}

const char* pa_strerror(int error) {
  SKYRX_REAL(pa_strerror)(error);
}

}  // extern "C"
