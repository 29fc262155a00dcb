// The web view: the screen as it paints, the readout, the operator's acts,
// the keys and the archive's gallery, served to browsers (SKYRX_WEB).
//
//   GET  /            the page (no outside resources)
//   GET  /screen.png  the screen now: the levels as indices, the screen's colours
//   GET  /events      server-sent events:
//          palette  data: a JSON array of the 16 colours the levels show, "#rrggbb"
//          rows     data: a line "painted MICROS" (the host's steady clock, in
//                   microseconds, when the machine first saw the oldest of these
//                   rows painted), then a line "ROW PACKED" for each row that
//                   changed: its number and its 640 levels packed as RowPacking.h
//                   says; a viewer that joins is sent every row first
//          readout  data: the state as JSON (as /status, less what /status adds)
//          chart    data: a chart the archive has just filed, as /charts lists it
//   POST /keys        key names as SKYRX_KEYS writes them, separated by blanks;
//                     with SKYRX_WEB_TOKEN set, on every address, only with
//                     "Authorization: Bearer TOKEN" (a wrong one is answered
//                     later each time, and tallied on stderr once a minute)
//   GET  /charts      the archive, newest first, as JSON
//   GET  /charts/FILE a file the archive wrote; 404 for any other name; one
//                     range of bytes at most (416 for more than one)
//   GET  /status      the state as JSON, the version and the time running
//
//   GET  /page.js, /page.css  the page's script and style
//
// The server (libmicrohttpd) runs every connection on one thread of its own,
// with a warden beside it; what one connection may cost is bounded (see
// WebView.cpp). The machine thread publishes what it painted and the readout
// into a snapshot at its idle turns, at most ten times a second, and types
// the page's keys; it never waits for a viewer, and a viewer never changes
// the picture.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/host/Settings.h"
#include "platform/host/web/PageKeys.h"
#include "platform/host/web/ScreenSnapshot.h"
#include "platform/host/web/WebAccess.h"
#include "platform/pc/Machine.h"

namespace host {

class ChartDesk;
class InputJack;
class Operator;

// The timetable's next entry, as the page and /status show it.
struct NextChart {
  std::string Start;  // UTC, as "2026-12-25T04:30:00Z"
  int Minutes = 0;
  double Kilohertz = 0;  // as the timetable lists it
  std::string Station, Title;
  bool NoTones = false;
  bool Now = false;  // the rig is with it now, rather than next
};
// Asked on the machine thread, twice a second; none when there is no next entry.
using NextChartSource = std::function<std::optional<NextChart>()>;

// What the page shows besides the screen. Each is asked on the machine
// thread; any may be missing.
struct WebSources {
  std::function<std::string()> Readout;  // the line the window's title shows
  const Operator* Unattended = nullptr;
  const InputJack* Input = nullptr;
  ChartDesk* Archive = nullptr;
  NextChartSource Next;
  LocalDateTime Start{};  // the machine's at switch-on: the acts' times of day come from it
};

class WebView final : public pc::IdleHook {
 public:
  static constexpr int kMostViewers = 16;
  // The machine publishes at most this often, and the readout this often.
  static constexpr auto kPublishPeriod = std::chrono::milliseconds(100);
  static constexpr auto kReadoutPeriod = std::chrono::milliseconds(500);
  // The operator's acts the page lists.
  static constexpr std::size_t kActsShown = 8;

  // where.Port 0 takes any free port (for tests).
  WebView(pc::Machine& machine, WebSetting where, std::optional<std::string> token,
          WebSources sources);
  ~WebView() override;
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  // Binds the address and starts serving; false, with one line naming the
  // address and the reason, when it cannot.
  bool Listen(std::string& error);
  int Port() const { return port_; }

  void OnIdle(pc::Nanos now) override;
  pc::Nanos NextWanted(pc::Nanos now) const override;

 private:
  struct Server;

  std::string StateJson() const;

  pc::Machine& machine_;
  WebSetting where_;
  TypingRule typing_;
  std::optional<std::string> token_;
  WebSources sources_;
  // Shared with the archive's call for each chart filed, which may come on
  // its thread while the web view goes.
  std::shared_ptr<ScreenSnapshot> snapshot_ = std::make_shared<ScreenSnapshot>();
  PageKeys keys_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  int port_ = 0;

  // The machine thread's own.
  std::uint64_t seen_generation_ = ~std::uint64_t{0};
  bool painted_ = false;  // the VGA changed since it was last published
  std::chrono::steady_clock::time_point painted_at_{}, next_publish_{}, next_readout_{};

  std::unique_ptr<Server> server_;
};

}  // namespace host
