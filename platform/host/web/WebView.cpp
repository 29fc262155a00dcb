#include "platform/host/web/WebView.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/host/PlainFile.h"
#include "platform/host/audio/InputJack.h"
#include "platform/host/operator/Operator.h"
#include "platform/host/station/ChartDesk.h"
#include "platform/host/web/JsonText.h"
#include "platform/host/web/PageText.h"
#include "platform/host/web/RowPacking.h"
#include "platform/host/web/ScreenPng.h"

#ifndef SKYRX_VERSION
#define SKYRX_VERSION "?"
#endif

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// Threads for the viewers' streams, and as many again for everything else
// (the page, the gallery's pictures, keys, a refused viewer's answer).
constexpr int kServerThreads = 2 * WebView::kMostViewers;
// A viewer's stream says it is still there this often when nothing changes
// (reception paused, a still screen), so that a viewer that went away is
// noticed and its place among the few freed: a write to a closed socket
// fails at the latest on the one after.
constexpr auto kStillThere = std::chrono::seconds(1);
// What a viewer that stops reading may have outstanding: the socket's send
// buffer (the kernel doubles what is asked), and no write waits longer than
// the write timeout. Past both it is dropped; a browser comes back by itself
// and is sent the whole screen again.
constexpr int kSendBuffer = 64 * 1024;
constexpr time_t kWriteTimeoutSeconds = 5;
// The largest file of the archive the gallery serves.
constexpr std::size_t kLargestFile = 64 << 20;

std::string ChartJson(const FiledChart& chart) {
  std::string json =
      "{\"name\":" + JsonString(chart.Name) + ",\"began\":" + JsonString(chart.Began) +
      ",\"grabbed\":" + JsonString(chart.Grabbed) + ",\"station\":" + JsonString(chart.Station) +
      ",\"title\":" + JsonString(chart.Title) + ",\"ended\":" + JsonString(chart.Ended) +
      ",\"files\":[";
  for (std::size_t i = 0; i < chart.Files.size(); ++i)
    json += (i ? "," : "") + JsonString(chart.Files[i]);
  json += "],\"copies\":[";
  for (std::size_t i = 0; i < chart.CopiesKhz.size(); ++i)
    json += (i ? "," : "") + JsonNumber(chart.CopiesKhz[i], 3);
  return json + "]}";
}

std::string PaletteJson(const ShownPalette& palette) {
  std::string json = "[";
  for (std::size_t i = 0; i < palette.size(); ++i) {
    char colour[16];
    std::snprintf(colour, sizeof colour, "%s\"#%02x%02x%02x\"", i ? "," : "", palette[i].Red,
                  palette[i].Green, palette[i].Blue);
    json += colour;
  }
  return json + "]";
}

std::string EventsText(const ScreenSnapshot::Changes& changes) {
  std::string text;
  if (changes.Palette) text += "event: palette\ndata: " + PaletteJson(*changes.Palette) + "\n\n";
  if (!changes.Rows.empty()) {
    text.reserve(text.size() + changes.Rows.size() * (kPackedRowCharacters + 12) + 40);
    text += "event: rows\ndata: painted " + std::to_string(changes.PaintedMicros) + "\n";
    for (std::size_t i = 0; i < changes.Rows.size(); ++i) {
      text += "data: " + std::to_string(changes.Rows[i]) + " ";
      AppendPackedRow({changes.RowLevels.data() + i * ScreenSnapshot::kWidth,
                       std::size_t{ScreenSnapshot::kWidth}},
                      text);
      text += '\n';
    }
    text += '\n';
  }
  if (changes.Readout) text += "event: readout\ndata: " + *changes.Readout + "\n\n";
  for (const std::string& chart : changes.Charts) text += "event: chart\ndata: " + chart + "\n\n";
  return text;
}

const char* ContentTypeOf(const std::string& name) {
  auto ends = [&](const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return name.size() >= n && name.compare(name.size() - n, n, suffix) == 0;
  };
  if (ends(".png")) return "image/png";
  if (ends(".json")) return "application/json";
  return "application/octet-stream";
}

// The machine's local time of day at machine time `when`, as the operator's lines give it.
std::string TimeOfDay(const LocalDateTime& start, pc::Nanos when) {
  const long since_midnight = start.Hour * 3600L + start.Minute * 60L + start.Second +
                              static_cast<long>(when / pc::kSecond);
  const long seconds = since_midnight % 86400;
  char text[16];
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return text;
}

void Answer(httplib::Response& response, int status, const std::string& line) {
  response.status = status;
  response.set_content(line + "\n", "text/plain; charset=utf-8");
}

// A name from the outside, fit to be shown in an answer.
std::string Shown(const std::string& text) {
  std::string shown;
  for (const char c : text.substr(0, 24))
    shown += static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) < 127 ? c : '?';
  return shown;
}

}  // namespace

struct WebView::Server {
  httplib::Server Http;
  std::thread Thread;
  std::mutex Mutex;
  int Viewers = 0;
};

WebView::WebView(pc::Machine& machine, WebSetting where, std::optional<std::string> token,
                 WebSources sources)
    : machine_(machine),
      where_(std::move(where)),
      typing_(TypingRuleFor(where_.Address, token)),
      token_(std::move(token)),
      sources_(std::move(sources)),
      server_(std::make_unique<Server>()) {
  httplib::Server& http = server_->Http;
  http.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  http.set_socket_options([](socket_t socket) {
    const int yes = 1, buffer = kSendBuffer;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The sockets it accepts take the listening socket's buffer size.
    ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  });
  http.set_write_timeout(kWriteTimeoutSeconds, 0);
  http.set_keep_alive_timeout(2);
  http.set_payload_max_length(4096);
  http.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                            {"Referrer-Policy", "no-referrer"},
                            {"Cache-Control", "no-store"}});
  http.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (response.body.empty())
      Answer(response, response.status, response.status == 404 ? "not here" : "refused");
  });

  http.Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Content-Security-Policy",
                        "default-src 'none'; script-src 'unsafe-inline'; style-src "
                        "'unsafe-inline'; img-src 'self' data: blob:; connect-src 'self'; "
                        "frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
    response.set_content(std::string(PageHtml()), "text/html; charset=utf-8");
  });

  http.Get("/screen.png", [this](const httplib::Request&, httplib::Response& response) {
    ScreenSnapshot::Levels levels;
    ShownPalette palette;
    snapshot_->Copy(levels, palette);
    const std::optional<std::string> png = ScreenPng(levels, palette);
    if (!png) return Answer(response, 500, "the picture could not be made");
    response.set_content(*png, "image/png");
  });

  http.Get("/events", [this](const httplib::Request&, httplib::Response& response) {
    {
      const std::lock_guard lock(server_->Mutex);
      if (server_->Viewers >= kMostViewers)
        return Answer(response, 503,
                      "too many viewers: at most " + std::to_string(kMostViewers) + " at once");
      ++server_->Viewers;
    }
    auto seen = std::make_shared<std::uint64_t>(0);
    response.set_chunked_content_provider(
        "text/event-stream",
        [this, seen](std::size_t, httplib::DataSink& sink) {
          const ScreenSnapshot::Changes changes = snapshot_->Since(
              *seen, std::chrono::duration_cast<std::chrono::milliseconds>(kStillThere));
          if (changes.Closed) return false;
          std::string text = *seen == 0 ? "retry: 3000\n\n" : "";
          text += changes.Sequence == *seen ? ": still here\n\n" : EventsText(changes);
          *seen = changes.Sequence;
          return sink.write(text.data(), text.size());
        },
        [this](bool) {
          const std::lock_guard lock(server_->Mutex);
          --server_->Viewers;
        });
  });

  http.Post("/keys", [this](const httplib::Request& request, httplib::Response& response) {
    switch (typing_) {
      case TypingRule::kViewOnly:
        return Answer(response, 403,
                      "view only: typing beyond the loopback needs SKYRX_WEB_TOKEN to be set");
      case TypingRule::kToken:
        if (!CarriesToken(request.get_header_value("Authorization"), *token_)) {
          response.set_header("WWW-Authenticate", "Bearer");
          return Answer(response, 401, "typing needs the token");
        }
        break;
      case TypingRule::kOpen:
        // Open to this machine's own users, not to a page of another site
        // in their browser, nor to a DNS name rebound to the loopback.
        if (!HostIsLoopback(request.get_header_value("Host")) ||
            FromAnotherSite(request.get_header_value("Origin"), request.get_header_value("Host")))
          return Answer(response, 403, "keys from another site are refused");
        break;
    }
    std::string bad;
    const auto keys = ParseKeyNames(request.body, bad);
    if (!keys) return Answer(response, 400, "no such key: " + Shown(bad));
    keys_.Add(*keys);
    response.status = 204;
  });

  http.Get("/charts", [this](const httplib::Request&, httplib::Response& response) {
    std::string json = "[";
    if (sources_.Archive) {
      const std::vector<FiledChart> charts = sources_.Archive->Charts();
      for (std::size_t i = 0; i < charts.size(); ++i) json += (i ? "," : "") + ChartJson(charts[i]);
    }
    response.set_content(json + "]", "application/json");
  });

  http.Get(R"(/charts/([^/]+))",
           [this](const httplib::Request& request, httplib::Response& response) {
             const std::string name = request.matches[1];
             // The archive names its files itself; a name that could lead elsewhere
             // is not asked about at all.
             const bool plain = !name.empty() && name.front() != '.' &&
                                name.find_first_of(std::string("\\/\0", 3)) == std::string::npos;
             std::optional<std::filesystem::path> path;
             if (plain && sources_.Archive) path = sources_.Archive->File(name);
             std::optional<std::string> content;
             if (path) content = ReadPlainFile(*path, kLargestFile);
             if (!content) return Answer(response, 404, "not here");
             response.set_content(*content, ContentTypeOf(name));
           });

  http.Get("/status", [this](const httplib::Request&, httplib::Response& response) {
    int viewers = 0;
    {
      const std::lock_guard lock(server_->Mutex);
      viewers = server_->Viewers;
    }
    const double running = std::chrono::duration<double>(Clock::now() - started_).count();
    const std::string state = snapshot_->Readout();
    std::string json = "{\"version\":" + JsonString(SKYRX_VERSION) +
                       ",\"running\":" + JsonNumber(running, 1) +
                       ",\"viewers\":" + std::to_string(viewers) +
                       ",\"typing\":" + JsonString(TypingRuleName(typing_));
    json += state.size() > 2 ? "," + state.substr(1) : "}";
    response.set_content(json, "application/json");
  });

  if (sources_.Archive)
    sources_.Archive->WhenFiled(
        [snapshot = snapshot_](const FiledChart& chart) { snapshot->AddChart(ChartJson(chart)); });
}

WebView::~WebView() {
  if (sources_.Archive) sources_.Archive->WhenFiled({});
  snapshot_->Close();
  server_->Http.stop();
  if (server_->Thread.joinable()) server_->Thread.join();
}

bool WebView::Listen(std::string& error) {
  httplib::Server& http = server_->Http;
  errno = 0;
  if (where_.Port == 0) {
    port_ = http.bind_to_any_port(where_.Address);
  } else if (http.bind_to_port(where_.Address, where_.Port)) {
    port_ = where_.Port;
  }
  if (port_ <= 0) {
    const std::string why = errno ? std::strerror(errno) : "not an address of this machine";
    const std::string shown =
        where_.Address.find(':') != std::string::npos ? "[" + where_.Address + "]" : where_.Address;
    error = "skyrx: the web view cannot listen on " + shown + ":" + std::to_string(where_.Port) +
            " (" + why + ")";
    return false;
  }
  server_->Thread = std::thread([&http] { http.listen_after_bind(); });
  return true;
}

std::string WebView::StateJson() const {
  std::string json = "{\"readout\":" + JsonString(sources_.Readout ? sources_.Readout() : "");
  if (const Operator* listener = sources_.Unattended) {
    json += ",\"operator\":" + JsonString(listener->Readout()) + ",\"acts\":[";
    const auto& acts = listener->Acts();
    const std::size_t first = acts.size() > kActsShown ? acts.size() - kActsShown : 0;
    for (std::size_t i = first; i < acts.size(); ++i)
      json += (i > first ? "," : "") +
              JsonString(TimeOfDay(sources_.Start, acts[i].When) + " " + acts[i].What);
    json += "]";
  } else {
    json += ",\"operator\":null,\"acts\":[]";
  }
  std::optional<NextChart> next;
  if (sources_.Next) next = sources_.Next();
  if (next) {
    json += ",\"next\":{\"start\":" + JsonString(next->Start) +
            ",\"minutes\":" + std::to_string(next->Minutes) +
            ",\"khz\":" + JsonNumber(next->Kilohertz, 1) +
            ",\"station\":" + JsonString(next->Station) + ",\"title\":" + JsonString(next->Title) +
            ",\"notones\":" + (next->NoTones ? "true" : "false") +
            ",\"now\":" + (next->Now ? "true" : "false") + "}";
  } else {
    json += ",\"next\":null";
  }
  const InputReport report = sources_.Input ? sources_.Input->Report() : InputReport{};
  json += std::string(",\"input\":{\"heard\":") + (report.Heard ? "true" : "false") +
          ",\"live\":" + (report.Live ? "true" : "false") +
          ",\"rateErrorPpm\":" + JsonNumber(report.RateErrorPpm, 1) +
          ",\"silenceSeconds\":" + JsonNumber(report.SilenceSeconds, 3) + "}";
  // An SDR's channels, each with its level and how far off tune it sits.
  json += ",\"channels\":[";
  for (std::size_t i = 0; i < report.Copies.size(); ++i) {
    const HeardCopy& copy = report.Copies[i];
    json += std::string(i ? "," : "") +
            "{\"khz\":" + JsonNumber(static_cast<double>(copy.FrequencyHz) / 1000, 3) +
            ",\"levelDbfs\":" + JsonNumber(copy.LevelDbfs, 1) + ",\"tuningOffsetHz\":" +
            (copy.TonesKnown ? JsonNumber(copy.OffsetHz, 0) : std::string("null")) +
            ",\"strongestShare\":" + JsonNumber(copy.StrongestShare, 3) + "}";
  }
  json += "]";
  json += std::string(",\"archive\":") + (sources_.Archive ? "true" : "false") + "}";
  return json;
}

void WebView::OnIdle(pc::Nanos /*now*/) {
  keys_.TypeInto(machine_.keyboard());
  const pc::Vga& vga = machine_.vga();
  const Clock::time_point now = Clock::now();
  if (vga.Generation() != seen_generation_) {
    seen_generation_ = vga.Generation();
    if (!painted_) {
      painted_ = true;
      painted_at_ = now;
    }
  }
  if (painted_ && now >= next_publish_ && snapshot_->Publish(vga, painted_at_)) {
    painted_ = false;
    next_publish_ = now + kPublishPeriod;
  }
  if (now >= next_readout_ && snapshot_->PublishReadout(StateJson()))
    next_readout_ = now + kReadoutPeriod;
}

pc::Nanos WebView::NextWanted(pc::Nanos now) const {
  if (keys_.Waiting()) return now;
  Clock::time_point next = next_readout_;
  if (painted_ || machine_.vga().Generation() != seen_generation_)
    next = std::min(next, next_publish_);
  const auto until = std::chrono::duration_cast<std::chrono::nanoseconds>(next - Clock::now());
  return now + std::max<pc::Nanos>(until.count(), 0);
}

}  // namespace host
