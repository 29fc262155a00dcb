#include "platform/host/web/WebView.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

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

// A viewer's stream says it is still there this often when nothing changes
// (reception paused, a still screen), so that a viewer that went away is
// noticed and its place among the few freed: a write to a closed socket
// fails at the latest on the one after.
constexpr auto kStillThere = std::chrono::seconds(1);
// What a viewer that stops reading may have outstanding: the socket's send
// buffer (the kernel doubles what is asked) and one event. A connection that
// takes or gives nothing for kIdleSeconds is dropped; a browser comes back by
// itself and is sent the whole screen again.
constexpr int kSendBuffer = 64 * 1024;
constexpr unsigned kIdleSeconds = 5;
// The largest file of the archive the gallery serves.
constexpr std::size_t kLargestFile = 64 << 20;

// What one connection may cost, whoever is at the other end. The server
// itself holds a connection's request in a pool of kConnectionMemory bytes
// and refuses (431) a header block that does not fit; of what fits, a block
// over kMostHeaderBytes or kMostHeaderLines is refused as well.
constexpr std::size_t kConnectionMemory = 32 * 1024;
constexpr std::size_t kMostHeaderBytes = 8 * 1024;
constexpr std::size_t kMostHeaderLines = 100;
constexpr std::size_t kMostBodyBytes = 4096;  // the keys of a request are a few dozen
constexpr std::size_t kEventBlock = 16 * 1024;
// Connections at once: in all, from one address, and from one address that
// have not yet sent a whole request. A request must be whole within
// kWholeRequest of its connection (or of the answer before it).
constexpr unsigned kMostConnections = 256;
constexpr unsigned kMostPerAddress = 32;
constexpr int kMostHalfOpenPerAddress = 8;
constexpr auto kWholeRequest = std::chrono::seconds(3);
// How often the server's warden looks at the clock when nothing is published.
constexpr auto kWardenTurn = std::chrono::milliseconds(100);

// The file that shows the whole chart: at full resolution where the archive
// filed one, else as painted, else the screen.
std::string WholeChartOf(const FiledChart& chart) {
  for (const char* suffix : {"-full.png", "-chart.png"}) {
    const std::string file = chart.Name + suffix;
    if (std::find(chart.Files.begin(), chart.Files.end(), file) != chart.Files.end()) return file;
  }
  return chart.Name + ".png";
}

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
  return json + "],\"picture\":" + JsonString(WholeChartOf(chart)) + "}";
}

// Each entry is at most a comma, two quotes, the # and six digits, 10 characters and the closing
// NUL, so 16 hold it. Red 255, green 130, blue 0 gives "#ff8200".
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

// Writes server-sent events, in which a blank line ends an event. The palette goes before the
// rows, so that a new viewer has the colours when the pixels arrive. A line break inside the JSON
// would cut its data line short, so each JSON text must be a single line.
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
  // A start at 23:59:50 and 15 seconds of machine time make 86390 + 15 = 86405, and the remainder
  // 5 gives 00:00:05; the day itself is dropped.
  const long since_midnight = start.Hour * 3600L + start.Minute * 60L + start.Second +
                              static_cast<long>(when / pc::kSecond);
  const long seconds = since_midnight % 86400;
  char text[16];
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return text;
}

// A name from the outside, fit to be shown in an answer: printable ASCII
// that no page or terminal takes for markup or a control, the rest as \xNN.
std::string Shown(const std::string& text) {
  std::string shown;
  for (const char c : text.substr(0, 24)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte < 127 && !std::strchr("<>&\"'\\`", c)) {
      shown += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      shown += escaped;
    }
  }
  return shown;
}

// The one part asked for by a Range header of a file of `size` bytes:
// kWhole when there is no header (or one of another unit, which is passed
// over), kPart with the first and last byte, kRefused for more than one part
// or a part outside the file.
struct ByteRange {
  enum { kWhole, kPart, kRefused } Kind = kWhole;
  std::size_t First = 0, Last = 0;
};

ByteRange RangeOf(const char* header, std::size_t size) {
  ByteRange range;
  if (header == nullptr || std::strncmp(header, "bytes=", 6) != 0) return range;
  range.Kind = ByteRange::kRefused;
  const std::string bytes(header + 6);
  if (bytes.find(',') != std::string::npos) return range;
  const auto dash = bytes.find('-');
  if (dash == std::string::npos) return range;
  const auto number = [](const std::string& digits, std::size_t& value) {
    if (digits.empty() || digits.size() > 18 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      return false;
    value = std::stoull(digits);
    return true;
  };
  std::size_t first = 0, last = 0;
  const std::string from = bytes.substr(0, dash), to = bytes.substr(dash + 1);
  if (from.empty()) {
    if (!number(to, last) || last == 0 || size == 0) return range;
    first = last >= size ? 0 : size - last;
    last = size - 1;
  } else {
    if (!number(from, first) || first >= size) return range;
    if (to.empty()) {
      last = size - 1;
    } else if (!number(to, last) || last < first) {
      return range;
    }
    last = std::min(last, size - 1);
  }
  range = {ByteRange::kPart, first, last};
  return range;
}

std::string AddressText(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (address == nullptr) return text;
  if (address->sa_family == AF_INET)
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                sizeof text);
  else if (address->sa_family == AF_INET6)
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                sizeof text);
  return text;
}

std::string HeaderOf(MHD_Connection* connection, const char* name) {
  const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
  return value ? value : "";
}

// Decodes %XX in the path as any server does, except %00: no name holds a
// NUL, and one decoded would end the path early, so it stays as written.
std::size_t Unescape(void*, MHD_Connection*, char* text) {
  const auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  char* out = text;
  for (const char* in = text; *in != 0; ++in) {
    if (in[0] == '%' && hex(in[1]) >= 0 && hex(in[2]) >= 0) {
      const char decoded = static_cast<char>(hex(in[1]) * 16 + hex(in[2]));
      if (decoded != 0) {
        *out++ = decoded;
        in += 2;
        continue;
      }
    }
    *out++ = *in;
  }
  *out = 0;
  return static_cast<std::size_t>(out - text);
}

// What the server answers, headers and all.
struct Reply {
  unsigned Status = MHD_HTTP_OK;
  std::string Body;
  std::string Type = "text/plain; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> Headers;
};

Reply Line(unsigned status, const std::string& line) {
  return {status, line + "\n", "text/plain; charset=utf-8", {}};
}

void AddCommonHeaders(MHD_Response* response) {
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
  MHD_add_response_header(response, "Cache-Control", "no-store");
}

MHD_Result Queue(MHD_Connection* connection, Reply reply) {
  auto* body = new std::string(std::move(reply.Body));
  MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
      body->size(), body->data(), [](void* text) { delete static_cast<std::string*>(text); },
      body);
  if (response == nullptr) {
    delete body;
    return MHD_NO;
  }
  AddCommonHeaders(response);
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.Type.c_str());
  for (const auto& [name, value] : reply.Headers)
    MHD_add_response_header(response, name.c_str(), value.c_str());
  const MHD_Result queued = MHD_queue_response(connection, reply.Status, response);
  MHD_destroy_response(response);
  return queued;
}

// The page's policy: its script and style are files of its own, nothing inline.
constexpr const char* kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
    "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

}  // namespace

// The server: libmicrohttpd's one thread runs every connection (epoll), and
// the warden beside it wakes viewers when the machine publishes, answers the
// wrong tokens it held back when their time comes, drops connections whose
// request has not come whole in time, and writes the minute's tally of
// refused tokens. Neither ever waits on a connection.
struct WebView::Server {
  // A viewer's stream of events. It sleeps (the connection suspended) while
  // there is nothing new, and the warden wakes it.
  struct Stream {
    Server* Owner = nullptr;
    MHD_Connection* Connection = nullptr;
    std::uint64_t Seen = 0;
    std::string Pending;  // of the event being sent
    std::size_t Sent = 0;
    Clock::time_point LastSent = Clock::now();
  };
  // A connection, from its accept to its close.
  struct Peer {
    std::string Address;
    int Socket = -1;
    bool Fresh = true;  // no request yet
    std::optional<Clock::time_point> WaitingSince;  // for a whole request
    bool Shut = false;
  };
  // One request's own.
  struct Request {
    std::string Body;
    bool TooMuch = false;
    bool Held = false;  // a wrong token's answer, held back and now due
  };
  struct Held {
    MHD_Connection* Connection;
    Clock::time_point Due;
  };

  WebView& View;
  MHD_Daemon* Daemon = nullptr;
  std::thread Warden;

  std::mutex Mutex;  // guards what follows
  bool Closing = false;
  int Viewers = 0;
  std::vector<Stream*> Asleep;
  std::vector<Held> HeldBack;
  std::unordered_map<MHD_Connection*, Peer> Peers;
  TokenGuesses Guesses;

  explicit Server(WebView& view) : View(view) {}

  // What a GET of `path` is answered; none for a path that is not here.
  std::optional<Reply> Answer(const std::string& path, MHD_Connection* connection);

  static MHD_Result Accept(void* self, const sockaddr* address, socklen_t) {
    Server& server = *static_cast<Server*>(self);
    const std::string from = AddressText(address);
    const std::lock_guard lock(server.Mutex);
    int half_open = 0;
    for (const auto& [connection, peer] : server.Peers)
      half_open += peer.Fresh && peer.Address == from;
    return half_open < kMostHalfOpenPerAddress ? MHD_YES : MHD_NO;
  }

  static void Notify(void* self, MHD_Connection* connection, void**,
                     MHD_ConnectionNotificationCode code) {
    Server& server = *static_cast<Server*>(self);
    const std::lock_guard lock(server.Mutex);
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
      server.Peers.erase(connection);
      return;
    }
    Peer peer;
    const MHD_ConnectionInfo* address =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    peer.Address = AddressText(address ? address->client_addr : nullptr);
    const MHD_ConnectionInfo* socket =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    peer.Socket = socket ? socket->connect_fd : -1;
    peer.WaitingSince = Clock::now();
    server.Peers[connection] = peer;
  }

  static void Completed(void* self, MHD_Connection* connection, void** state,
                        MHD_RequestTerminationCode) {
    delete static_cast<Request*>(*state);
    *state = nullptr;
    Server& server = *static_cast<Server*>(self);
    const std::lock_guard lock(server.Mutex);
    // Kept alive, the connection has as long again for its next request.
    if (auto peer = server.Peers.find(connection); peer != server.Peers.end())
      peer->second.WaitingSince = Clock::now();
  }

  // The request is whole: its connection is no longer waited for.
  void Whole(MHD_Connection* connection) {
    const std::lock_guard lock(Mutex);
    if (auto peer = Peers.find(connection); peer != Peers.end()) {
      peer->second.WaitingSince.reset();
      peer->second.Fresh = false;
    }
  }

  std::string AddressOf(MHD_Connection* connection) {
    const std::lock_guard lock(Mutex);
    const auto peer = Peers.find(connection);
    return peer == Peers.end() ? "?" : peer->second.Address;
  }

  static MHD_Result Handle(void* self, MHD_Connection* connection, const char* url,
                           const char* method, const char*, const char* upload,
                           std::size_t* upload_size, void** state) {
    Server& server = *static_cast<Server*>(self);
    const std::string path = url, verb = method;
    auto* request = static_cast<Request*>(*state);
    if (request == nullptr) {
      // The header block is in: bound it before anything else looks at it.
      *state = request = new Request;
      std::size_t bytes = 0;
      const int lines = MHD_get_connection_values(
          connection, MHD_HEADER_KIND,
          [](void* sum, MHD_ValueKind, const char* key, const char* value) {
            *static_cast<std::size_t*>(sum) +=
                std::strlen(key) + (value ? std::strlen(value) : 0) + 4;
            return MHD_YES;
          },
          &bytes);
      if (lines < 0 || static_cast<std::size_t>(lines) > kMostHeaderLines ||
          bytes > kMostHeaderBytes) {
        server.Whole(connection);
        return Queue(connection, Line(MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE,
                                      "the request's headers are too large"));
      }
      if (verb == "POST" && path == "/keys") {
        // Said too long (or in a form no number has) before any of it comes.
        const std::string length = HeaderOf(connection, MHD_HTTP_HEADER_CONTENT_LENGTH);
        const bool too_long = length.size() > 9 ||
                              length.find_first_not_of("0123456789") != std::string::npos ||
                              (!length.empty() && std::stoul(length) > kMostBodyBytes);
        if (too_long) {
          server.Whole(connection);
          return Queue(connection, Line(MHD_HTTP_CONTENT_TOO_LARGE, "too much for keys"));
        }
        return MHD_YES;  // the body follows
      }
    }
    if (*upload_size != 0) {
      // A body sent in chunks says its length only as it comes: what goes
      // past the bound is passed over, and the answer comes at its end (or
      // the connection is dropped when it has not ended in time).
      if (request->Body.size() + *upload_size > kMostBodyBytes) request->TooMuch = true;
      if (!request->TooMuch) request->Body.append(upload, *upload_size);
      *upload_size = 0;
      return MHD_YES;
    }
    server.Whole(connection);
    if (request->TooMuch)
      return Queue(connection, Line(MHD_HTTP_CONTENT_TOO_LARGE, "too much for keys"));
    const bool get = verb == "GET" || verb == "HEAD";
    if (get && path == "/events") return server.Events(connection);
    if (verb == "POST" && path == "/keys") return server.Keys(connection, *request);
    std::optional<Reply> reply;
    if (get) reply = server.Answer(path, connection);
    if (!reply) reply = Line(MHD_HTTP_NOT_FOUND, "not here");
    return Queue(connection, std::move(*reply));
  }

  MHD_Result Events(MHD_Connection* connection) {
    {
      const std::lock_guard lock(Mutex);
      if (Viewers >= kMostViewers || Closing)
        return Queue(connection,
                     Line(MHD_HTTP_SERVICE_UNAVAILABLE, "too many viewers: at most " +
                                                            std::to_string(kMostViewers) +
                                                            " at once"));
      ++Viewers;
    }
    auto* stream = new Stream;
    stream->Owner = this;
    stream->Connection = connection;
    MHD_Response* response = MHD_create_response_from_callback(
        MHD_SIZE_UNKNOWN, kEventBlock, &Server::Read, stream, &Server::StreamEnded);
    if (response == nullptr) {
      StreamEnded(stream);
      return MHD_NO;
    }
    AddCommonHeaders(response);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/event-stream");
    const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return queued;
  }

  static ssize_t Read(void* cls, std::uint64_t, char* buffer, std::size_t most) {
    Stream& stream = *static_cast<Stream*>(cls);
    Server& server = *stream.Owner;
    ScreenSnapshot& snapshot = *server.View.snapshot_;
    while (stream.Sent == stream.Pending.size()) {
      stream.Pending.clear();
      stream.Sent = 0;
      const ScreenSnapshot::Changes changes = snapshot.Since(stream.Seen, {});
      if (changes.Closed) return MHD_CONTENT_READER_END_OF_STREAM;
      const Clock::time_point now = Clock::now();
      if (changes.Sequence != stream.Seen) {
        if (stream.Seen == 0) stream.Pending = "retry: 3000\n\n";
        stream.Pending += EventsText(changes);
        stream.Seen = changes.Sequence;
      } else if (now - stream.LastSent >= kStillThere) {
        stream.Pending = ": still here\n\n";
      } else {
        const std::lock_guard lock(server.Mutex);
        if (server.Closing) return MHD_CONTENT_READER_END_OF_STREAM;
        // Asleep only if nothing came meanwhile: the warden looks under the same lock.
        if (snapshot.Sequence() != stream.Seen) continue;
        server.Asleep.push_back(&stream);
        MHD_suspend_connection(stream.Connection);
        return 0;
      }
      stream.LastSent = now;
    }
    const std::size_t n = std::min(most, stream.Pending.size() - stream.Sent);
    std::memcpy(buffer, stream.Pending.data() + stream.Sent, n);
    stream.Sent += n;
    return static_cast<ssize_t>(n);
  }

  static void StreamEnded(void* cls) {
    auto* stream = static_cast<Stream*>(cls);
    Server& server = *stream->Owner;
    {
      const std::lock_guard lock(server.Mutex);
      --server.Viewers;
      std::erase(server.Asleep, stream);
    }
    delete stream;
  }

  MHD_Result Keys(MHD_Connection* connection, Request& request) {
    const WebView& view = View;
    switch (view.typing_) {
      case TypingRule::kViewOnly:
        return Queue(connection,
                     Line(MHD_HTTP_FORBIDDEN,
                          "view only: typing beyond the loopback needs SKYRX_WEB_TOKEN to be set"));
      case TypingRule::kToken: {
        const std::string authorization = HeaderOf(connection, MHD_HTTP_HEADER_AUTHORIZATION);
        const std::string address = AddressOf(connection);
        if (!CarriesToken(authorization, *view.token_)) {
          if (!authorization.empty() && !request.Held) {
            // A guess: answered later, and later again for each one more.
            const std::lock_guard lock(Mutex);
            const Clock::time_point now = Clock::now();
            const Clock::duration wait = Guesses.Refused(address, now);
            if (!Closing) {
              request.Held = true;
              HeldBack.push_back({connection, now + wait});
              MHD_suspend_connection(connection);
              return MHD_YES;
            }
          }
          Reply refused = Line(MHD_HTTP_UNAUTHORIZED, "typing needs the token");
          refused.Headers.emplace_back(MHD_HTTP_HEADER_WWW_AUTHENTICATE, "Bearer");
          return Queue(connection, std::move(refused));
        }
        const std::lock_guard lock(Mutex);
        Guesses.Taken(address);
        break;
      }
      case TypingRule::kOpen:
        // Open to this machine's own users, not to a page of another site
        // in their browser, nor to a DNS name rebound to the loopback.
        if (!HostIsLoopback(HeaderOf(connection, MHD_HTTP_HEADER_HOST)) ||
            FromAnotherSite(HeaderOf(connection, MHD_HTTP_HEADER_ORIGIN),
                            HeaderOf(connection, MHD_HTTP_HEADER_HOST)))
          return Queue(connection, Line(MHD_HTTP_FORBIDDEN, "keys from another site are refused"));
        break;
    }
    std::string bad;
    const auto keys = ParseKeyNames(request.Body, bad);
    if (!keys) return Queue(connection, Line(MHD_HTTP_BAD_REQUEST, "no such key: " + Shown(bad)));
    View.keys_.Add(*keys);
    Reply typed{MHD_HTTP_NO_CONTENT, "", "text/plain; charset=utf-8", {}};
    return Queue(connection, std::move(typed));
  }

  // The warden's turns, until the web view goes.
  void Watch() {
    ScreenSnapshot& snapshot = *View.snapshot_;
    std::uint64_t known = 0;
    for (;;) {
      known = snapshot.WaitNewer(known, kWardenTurn);
      const std::lock_guard lock(Mutex);
      if (Closing) return;
      const Clock::time_point now = Clock::now();
      const std::uint64_t published = snapshot.Sequence();
      std::erase_if(Asleep, [&](Stream* stream) {
        if (stream->Seen == published && now - stream->LastSent < kStillThere) return false;
        MHD_resume_connection(stream->Connection);
        return true;
      });
      std::erase_if(HeldBack, [&](const Held& held) {
        if (now < held.Due) return false;
        MHD_resume_connection(held.Connection);
        return true;
      });
      for (auto& [connection, peer] : Peers) {
        if (peer.Shut || !peer.WaitingSince || now - *peer.WaitingSince < kWholeRequest) continue;
        // The server's own loop sees the end and closes it.
        ::shutdown(peer.Socket, SHUT_RDWR);
        peer.Shut = true;
      }
      if (const auto tally = Guesses.Tally(now)) std::fprintf(stderr, "%s\n", tally->c_str());
    }
  }

  void Stop() {
    {
      const std::lock_guard lock(Mutex);
      Closing = true;
      // Nothing may stay suspended when the server stops.
      for (Stream* stream : Asleep) MHD_resume_connection(stream->Connection);
      for (const Held& held : HeldBack) MHD_resume_connection(held.Connection);
      Asleep.clear();
      HeldBack.clear();
    }
    if (Warden.joinable()) Warden.join();
    if (Daemon) MHD_stop_daemon(Daemon);
    Daemon = nullptr;
    const std::lock_guard lock(Mutex);
    if (const auto tally = Guesses.Tally(Clock::now(), true))
      std::fprintf(stderr, "%s\n", tally->c_str());
  }
};

WebView::WebView(pc::Machine& machine, WebSetting where, std::optional<std::string> token,
                 WebSources sources)
    : machine_(machine),
      where_(std::move(where)),
      typing_(TypingRuleFor(where_.Address, token)),
      token_(std::move(token)),
      sources_(std::move(sources)),
      server_(std::make_unique<Server>(*this)) {
  if (sources_.Archive)
    sources_.Archive->WhenFiled(
        [snapshot = snapshot_](const FiledChart& chart) { snapshot->AddChart(ChartJson(chart)); });
}

WebView::~WebView() {
  if (sources_.Archive) sources_.Archive->WhenFiled({});
  snapshot_->Close();
  server_->Stop();
}

bool WebView::Listen(std::string& error) {
  const std::string shown =
      where_.Address.find(':') != std::string::npos ? "[" + where_.Address + "]" : where_.Address;
  const auto fail = [&](const std::string& why) {
    error = "skyrx: the web view cannot listen on " + shown + ":" + std::to_string(where_.Port) +
            " (" + why + ")";
    return false;
  };
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(where_.Port);
  if (::getaddrinfo(where_.Address.c_str(), port.c_str(), &hints, &found) != 0 || !found)
    return fail("not an address of this machine");
  int listening = -1, why = 0;
  for (const addrinfo* at = found; at && listening < 0; at = at->ai_next) {
    listening = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
    if (listening < 0) {
      why = errno;
      continue;
    }
    const int yes = 1, buffer = kSendBuffer;
    ::setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The sockets it accepts take the listening socket's buffer size.
    ::setsockopt(listening, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    if (::bind(listening, at->ai_addr, at->ai_addrlen) != 0 || ::listen(listening, 64) != 0) {
      why = errno;
      ::close(listening);
      listening = -1;
    }
  }
  ::freeaddrinfo(found);
  if (listening < 0) return fail(std::strerror(why));
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  ::getsockname(listening, reinterpret_cast<sockaddr*>(&bound), &size);
  port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);

  Server& server = *server_;
  server.Daemon = MHD_start_daemon(
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, 0,
      &Server::Accept, &server, &Server::Handle, &server,  //
      MHD_OPTION_LISTEN_SOCKET, listening,                  //
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
      MHD_OPTION_CONNECTION_LIMIT, kMostConnections,          //
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, kMostPerAddress,    //
      MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,            //
      MHD_OPTION_NOTIFY_CONNECTION, &Server::Notify, &server,  //
      MHD_OPTION_NOTIFY_COMPLETED, &Server::Completed, &server,
      MHD_OPTION_UNESCAPE_CALLBACK, &Unescape, nullptr,  //
      MHD_OPTION_END);
  if (server.Daemon == nullptr) {
    ::close(listening);
    port_ = 0;
    return fail("the HTTP server would not start");
  }
  server.Warden = std::thread([&server] { server.Watch(); });
  return true;
}

std::optional<Reply> WebView::Server::Answer(const std::string& path, MHD_Connection* connection) {
  if (path == "/") {
    Reply page{MHD_HTTP_OK, std::string(PageHtml()), "text/html; charset=utf-8", {}};
    page.Headers.emplace_back("Content-Security-Policy", kPagePolicy);
    return page;
  }
  if (path == "/page.js") return Reply{MHD_HTTP_OK, std::string(PageScript()), "text/javascript; charset=utf-8", {}};
  if (path == "/page.css") return Reply{MHD_HTTP_OK, std::string(PageStyle()), "text/css; charset=utf-8", {}};
  if (path == "/screen.png") {
    ScreenSnapshot::Levels levels;
    ShownPalette palette;
    View.snapshot_->Copy(levels, palette);
    const std::optional<std::string> png = ScreenPng(levels, palette);
    if (!png) return Line(MHD_HTTP_INTERNAL_SERVER_ERROR, "the picture could not be made");
    return Reply{MHD_HTTP_OK, *png, "image/png", {}};
  }
  if (path == "/charts") {
    std::string json = "[";
    if (View.sources_.Archive) {
      const std::vector<FiledChart> charts = View.sources_.Archive->Charts();
      for (std::size_t i = 0; i < charts.size(); ++i) json += (i ? "," : "") + ChartJson(charts[i]);
    }
    return Reply{MHD_HTTP_OK, json + "]", "application/json", {}};
  }
  if (path.rfind("/charts/", 0) == 0) {
    const std::string name = path.substr(8);
    // The archive names its files itself; a name that could lead elsewhere
    // is not asked about at all.
    const bool plain = !name.empty() && name.front() != '.' &&
                       name.find_first_of(std::string("\\/\0", 3)) == std::string::npos;
    std::optional<std::filesystem::path> file;
    if (plain && View.sources_.Archive) file = View.sources_.Archive->File(name);
    if (!file) return std::nullopt;
    const char* asked =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_RANGE);
    // Parts of a file are refused before the file is read (a plain file
    // only: what ReadPlainFile would not read is not here).
    std::error_code failed;
    const auto kind = std::filesystem::symlink_status(*file, failed).type();
    if (failed || kind != std::filesystem::file_type::regular) return std::nullopt;
    if (asked && std::strncmp(asked, "bytes=", 6) == 0 && std::strchr(asked, ',') != nullptr) {
      const auto bytes = std::filesystem::file_size(*file, failed);
      Reply refused = Line(MHD_HTTP_RANGE_NOT_SATISFIABLE, "one range of bytes, within the file");
      if (!failed)
        refused.Headers.emplace_back(MHD_HTTP_HEADER_CONTENT_RANGE,
                                     "bytes */" + std::to_string(bytes));
      return refused;
    }
    std::optional<std::string> content = ReadPlainFile(*file, kLargestFile);
    if (!content) return std::nullopt;
    const ByteRange range = RangeOf(asked, content->size());
    const std::string size = std::to_string(content->size());
    if (range.Kind == ByteRange::kRefused) {
      Reply refused = Line(MHD_HTTP_RANGE_NOT_SATISFIABLE, "one range of bytes, within the file");
      refused.Headers.emplace_back(MHD_HTTP_HEADER_CONTENT_RANGE, "bytes */" + size);
      return refused;
    }
    Reply reply{MHD_HTTP_OK, {}, ContentTypeOf(name), {{MHD_HTTP_HEADER_ACCEPT_RANGES, "bytes"}}};
    if (range.Kind == ByteRange::kPart) {
      reply.Status = MHD_HTTP_PARTIAL_CONTENT;
      reply.Body = content->substr(range.First, range.Last - range.First + 1);
      reply.Headers.emplace_back(MHD_HTTP_HEADER_CONTENT_RANGE,
                                 "bytes " + std::to_string(range.First) + "-" +
                                     std::to_string(range.Last) + "/" + size);
    } else {
      reply.Body = std::move(*content);
    }
    return reply;
  }
  if (path == "/status") {
    int viewers = 0;
    {
      const std::lock_guard lock(Mutex);
      viewers = Viewers;
    }
    const double running = std::chrono::duration<double>(Clock::now() - View.started_).count();
    const std::string state = View.snapshot_->Readout();
    std::string json = "{\"version\":" + JsonString(SKYRX_VERSION) +
                       ",\"running\":" + JsonNumber(running, 1) +
                       ",\"viewers\":" + std::to_string(viewers) +
                       ",\"typing\":" + JsonString(TypingRuleName(View.typing_));
    json += state.size() > 2 ? "," + state.substr(1) : "}";
    return Reply{MHD_HTTP_OK, json, "application/json", {}};
  }
  return std::nullopt;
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
  // The page asks before a key that would spoil a chart coming in.
  const bool receiving =
      (sources_.Unattended && sources_.Unattended->Receiving()) || (next && next->Now);
  json += std::string(",\"receiving\":") + (receiving ? "true" : "false");
  json += std::string(",\"archive\":") + (sources_.Archive ? "true" : "false") + "}";
  return json;
}

void WebView::OnIdle(pc::Nanos /*now*/) {
  keys_.TypeInto(machine_.keyboard());
  const pc::Vga& vga = machine_.vga();
  const Clock::time_point now = Clock::now();
  // The time kept is that of the first change not yet published; later changes before the
  // publication leave it, so that the delay is measured from the oldest.
  if (vga.Generation() != seen_generation_) {
    seen_generation_ = vga.Generation();
    if (!painted_) {
      painted_ = true;
      painted_at_ = now;
    }
  }
  // When a viewer holds the snapshot, painted_ and next_publish_ stay as they are, and the next
  // idle turn tries again with the same time.
  if (painted_ && now >= next_publish_ && snapshot_->Publish(vga, painted_at_)) {
    painted_ = false;
    next_publish_ = now + kPublishPeriod;
  }
  if (now >= next_readout_ && snapshot_->PublishReadout(StateJson()))
    next_readout_ = now + kReadoutPeriod;
}

pc::Nanos WebView::NextWanted(pc::Nanos now) const {
  if (keys_.Waiting()) return now + PageKeys::kTurn;
  Clock::time_point next = next_readout_;
  if (painted_ || machine_.vga().Generation() != seen_generation_)
    next = std::min(next, next_publish_);
  const auto until = std::chrono::duration_cast<std::chrono::nanoseconds>(next - Clock::now());
  return now + std::max<pc::Nanos>(until.count(), 0);
}

}  // namespace host
