#include "platform/host/audio/PulseCapture.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdlib>
#include <utility>

namespace host {

namespace {

constexpr std::uint32_t kRate = 48000;
// The server hands over what its source took at least this often, and the
// reader's thread wakes once for each; PULSE_LATENCY_MSEC overrides it.
constexpr pc::Nanos kDelivery = 50 * pc::kMillisecond;

pc::Nanos DeliveryPeriod() {
  if (const char* pulse = std::getenv("PULSE_LATENCY_MSEC"))
    if (const long ms = std::atol(pulse); ms > 0) return ms * pc::kMillisecond;
  return kDelivery;
}

struct Source {
  std::string Name;
  std::string Description;
  bool Monitor = false;  // of a sink
  std::string Master;    // the source a filter (a remapped source, say) takes its frames from
};

// A monitor, or a filter on one: its frames come as the server renders them.
bool MirrorsOutput(const std::vector<Source>& sources, const std::string& name) {
  std::string at = name;
  for (std::size_t hops = 0; hops <= sources.size(); ++hops) {
    const Source* found = nullptr;
    for (const Source& source : sources)
      if (source.Name == at) found = &source;
    if (!found) return false;
    if (found->Monitor) return true;
    at = found->Master;
  }
  return false;
}

// A connection to the server: libpulse's thread and a context on it. Calls
// from other threads hold the thread's lock.
class PulseConnection {
 public:
  // nullptr when no server answers, or there is no libpulse.
  static std::unique_ptr<PulseConnection> Connect() {
    pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
    if (!loop) return nullptr;
    auto connection = std::unique_ptr<PulseConnection>(new PulseConnection(loop));
    return connection->Connected() ? std::move(connection) : nullptr;
  }

  ~PulseConnection() {
    if (started_) pa_threaded_mainloop_stop(loop_);
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    pa_threaded_mainloop_free(loop_);
  }
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  class Lock {
   public:
    explicit Lock(const PulseConnection& connection) : loop_(connection.loop_) {
      pa_threaded_mainloop_lock(loop_);
    }
    ~Lock() { pa_threaded_mainloop_unlock(loop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  pa_context* Context() const { return context_; }
  // With the lock held: let go of it until a callback signals.
  void Wait() const { pa_threaded_mainloop_wait(loop_); }
  void Signal() const { pa_threaded_mainloop_signal(loop_, 0); }
  // The server went away.
  bool Failed() const { return failed_.load(std::memory_order_acquire); }

  std::vector<Source> Sources() {
    struct Listing {
      PulseConnection* Connection;
      std::vector<Source> Sources;
    } listing{this, {}};
    Lock lock(*this);
    pa_operation* operation = pa_context_get_source_info_list(
        context_,
        [](pa_context*, const pa_source_info* info, int end, void* data) {
          auto& listing = *static_cast<Listing*>(data);
          if (end == 0 && info) {
            const char* master = pa_proplist_gets(info->proplist, "device.master_device");
            listing.Sources.push_back(
                {info->name ? info->name : "", info->description ? info->description : "",
                 info->monitor_of_sink != PA_INVALID_INDEX, master ? master : ""});
          }
          listing.Connection->Signal();
        },
        &listing);
    if (!operation) return {};
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) Wait();
    pa_operation_unref(operation);
    return std::move(listing.Sources);
  }

  // The server's name for its default source; empty when it has none.
  std::string DefaultSource() {
    struct Asking {
      PulseConnection* Connection;
      std::string Name;
    } asking{this, {}};
    Lock lock(*this);
    pa_operation* operation = pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* info, void* data) {
          auto& asking = *static_cast<Asking*>(data);
          if (info && info->default_source_name) asking.Name = info->default_source_name;
          asking.Connection->Signal();
        },
        &asking);
    if (!operation) return {};
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) Wait();
    pa_operation_unref(operation);
    return asking.Name;
  }

 private:
  explicit PulseConnection(pa_threaded_mainloop* loop) : loop_(loop) {
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "skyrx");
  }

  bool Connected() {
    if (!context_) return false;
    pa_context_set_state_callback(context_, &PulseConnection::StateChanged, this);
    // A server that is not running is not started for us: SDL's capture is
    // there for a host without one.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    if (pa_threaded_mainloop_start(loop_) < 0) return false;
    started_ = true;
    Lock lock(*this);
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) return true;
      if (!PA_CONTEXT_IS_GOOD(state)) return false;
      Wait();
    }
  }

  // libpulse's thread.
  static void StateChanged(pa_context* context, void* self) {
    auto& connection = *static_cast<PulseConnection*>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
      connection.failed_.store(true, std::memory_order_release);
    connection.Signal();
  }

  pa_threaded_mainloop* loop_;
  pa_context* context_ = nullptr;
  bool started_ = false;
  std::atomic<bool> failed_{false};
};

class PulseCaptureDevice final : public CaptureDevice {
 public:
  PulseCaptureDevice(std::string name, pc::HostClock& clock)
      : name_(std::move(name)), clock_(clock) {}
  ~PulseCaptureDevice() override {
    Close();
    connection_.reset();
  }

  // False, with the reason, when the server has no such source; no_server
  // when there is no server. A connection that still stands is used again.
  bool Open(std::string& reason, bool& no_server) {
    if (connection_ && connection_->Failed()) connection_.reset();
    if (!connection_) connection_ = PulseConnection::Connect();
    no_server = !connection_;
    if (no_server) {
      reason = "no PulseAudio server answers";
      return false;
    }
    source_.clear();
    const std::vector<Source> sources = connection_->Sources();
    if (name_.empty()) {
      monitor_ = MirrorsOutput(sources, connection_->DefaultSource());
      return true;
    }
    // A source by its description, as the list shows it, or by the server's
    // own name for it, as `pactl list short sources` does.
    for (const Source& source : sources)
      if (source.Description == name_ || source.Name == name_) {
        source_ = source.Name;
        monitor_ = MirrorsOutput(sources, source.Name);
        return true;
      }
    reason = "the PulseAudio server has no such source";
    return false;
  }

  double Rate() const override { return kRate; }

  pc::Nanos ReportedLatency() const override {
    // A delivery holds what the source took since the last one.
    return 2 * DeliveryPeriod();
  }

  bool Monitor() const override { return monitor_; }

  void Start(std::shared_ptr<CaptureSink> sink) override {
    sink_ = std::move(sink);
    started_ = true;
    lost_.store(false, std::memory_order_release);
    if (!connection_) return;  // lost already: it is opened again
    PulseConnection::Lock lock(*connection_);
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, kRate, 1};
    stream_ = pa_stream_new(connection_->Context(), "capture", &format, nullptr);
    if (!stream_) {
      lost_.store(true, std::memory_order_release);
      return;
    }
    pa_stream_set_state_callback(stream_, &PulseCaptureDevice::StateChanged, this);
    pa_stream_set_read_callback(stream_, &PulseCaptureDevice::Readable, this);
    const auto fragment = static_cast<std::uint32_t>(DeliveryPeriod() * kRate / pc::kSecond) *
                          static_cast<std::uint32_t>(sizeof(float));
    const std::uint32_t any = static_cast<std::uint32_t>(-1);
    const pa_buffer_attr attributes{any, any, any, any, fragment};
    // The source runs with deliveries of that size. A named device stays the
    // one it is, and goes when it is unplugged; the default follows the server.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY |
                                                      (source_.empty() ? 0 : PA_STREAM_DONT_MOVE));
    if (pa_stream_connect_record(stream_, source_.empty() ? nullptr : source_.c_str(), &attributes,
                                 flags) < 0)
      lost_.store(true, std::memory_order_release);
  }

  // The stream goes; the connection stays while the server does, so that a
  // device that is tried again every tenth of a second costs a question of
  // the server, not a connection.
  void Close() override {
    if (connection_) {
      PulseConnection::Lock lock(*connection_);
      if (stream_) {
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
      }
    }
    if (connection_ && connection_->Failed()) connection_.reset();
    started_ = false;
  }

  bool Lost() const override {
    return started_ &&
           (!connection_ || connection_->Failed() || lost_.load(std::memory_order_acquire));
  }

  bool Reopen() override {
    Close();
    std::string reason;
    bool no_server = false;
    return Open(reason, no_server);
  }

 private:
  // libpulse's thread, with its lock held.
  static void StateChanged(pa_stream* stream, void* self) {
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
      static_cast<PulseCaptureDevice*>(self)->lost_.store(true, std::memory_order_release);
  }

  static void Readable(pa_stream* stream, std::size_t, void* self) {
    auto& device = *static_cast<PulseCaptureDevice*>(self);
    while (pa_stream_readable_size(stream) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
      // No data: a hole the server left, frames it never took.
      device.sink_->Deliver(static_cast<const float*>(data), bytes / sizeof(float),
                            device.clock_.Now());
      pa_stream_drop(stream);
    }
  }

  std::string name_;
  pc::HostClock& clock_;
  std::unique_ptr<PulseConnection> connection_;
  std::string source_;  // the server's name for it; empty for the default
  bool monitor_ = false;
  pa_stream* stream_ = nullptr;
  std::shared_ptr<CaptureSink> sink_;
  bool started_ = false;
  std::atomic<bool> lost_{false};
};

}  // namespace

bool ListPulseCaptureDevices(std::vector<ListedDevice>& devices) {
  const auto connection = PulseConnection::Connect();
  if (!connection) return false;
  for (const Source& source : connection->Sources())
    devices.push_back({source.Description, source.Name, source.Monitor});
  return true;
}

bool PulseSourceMirrorsOutput(const std::string& name) {
  const auto connection = PulseConnection::Connect();
  if (!connection) return false;
  const std::vector<Source> sources = connection->Sources();
  if (name.empty()) return MirrorsOutput(sources, connection->DefaultSource());
  for (const Source& source : sources)
    if (source.Description == name || source.Name == name)
      return MirrorsOutput(sources, source.Name);
  return false;
}

std::unique_ptr<CaptureDevice> OpenPulseCaptureDevice(const std::string& name, pc::HostClock& clock,
                                                      std::string& reason, bool& no_server) {
  auto device = std::make_unique<PulseCaptureDevice>(name, clock);
  if (device->Open(reason, no_server)) return device;
  return nullptr;
}

}  // namespace host
