/*
 * Starts a real rigctld as a child process, reads it back by running rigctl, and can put a line
 * proxy in front of it that swallows mode changes. The proxy serves on a thread of its own and
 * reaches rigctld through the same loopback connect that tells when a new rigctld is listening.
 * Standard error can be sent to a temporary file meanwhile, so that a test can look for what other
 * threads print. The waits for a state or a text look again and again until a steady-clock
 * deadline.
 */
#include "tests/station/DummyRig.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace station_test {

namespace {

using Clock = std::chrono::steady_clock;

// With port 0 the kernel picks a free port at bind, and getsockname then tells which.
sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Gives a connected socket that the caller must close, or -1. Close-on-exec keeps it out of the
// programs started here, which would otherwise hold the connection open.
int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = Loopback(port);
  sockaddr_in local{};
  socklen_t size = sizeof local;
  // With nothing listening, a connection from a port of the ephemeral range
  // to itself succeeds now and then: that is no rigctld.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 ||
      local.sin_port == address.sin_port) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a peer that has gone a
// false result instead of a SIGPIPE that ends the test program.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::send(fd, data, size, MSG_NOSIGNAL);
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

bool HaveHamlibPrograms() {
  return std::system("command -v rigctld >/dev/null 2>&1 && command -v rigctl >/dev/null 2>&1") ==
         0;
}

// Throws nothing when rigctld cannot be started: after five attempts pid_ is still -1 and
// Running() is false. A port given by the caller is the same in all five.
DummyRig::DummyRig(int port) {
  // A port found free may be taken by another before rigctld binds it: try another.
  for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
    port_ = port ? port : FreePort();
    const std::string port_text = std::to_string(port_);
    std::fflush(nullptr);
    const int pid = ::fork();
    if (pid == 0) {
      const int null_fd = ::open("/dev/null", O_RDWR);
      ::dup2(null_fd, STDIN_FILENO);
      ::dup2(null_fd, STDOUT_FILENO);
      ::dup2(null_fd, STDERR_FILENO);
      ::execlp("rigctld", "rigctld", "-m", "1", "-T", "127.0.0.1", "-t", port_text.c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) break;  // it could not listen there
      if (const int fd = Connect(port_); fd >= 0) {
        ::close(fd);
        // rigctld (hamlib 4.5) closes a client's socket twice as it goes, and
        // a connection accepted in that moment goes with it: let it pass.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pid_ = pid;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A rigctld still running but unreachable after ten seconds is killed and reaped before the
    // next attempt.
    if (pid_ < 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
}

DummyRig::~DummyRig() {
  Stop();
}

void DummyRig::Stop() {
  // Makes a second call harmless, as when the destructor follows Stop(). It also keeps -1 from
  // kill, which would signal every process it may.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// Each line rigctl prints is one entry, such as "7878100", "USB", "2400". The result is empty when
// rigctl prints nothing.
std::vector<std::string> DummyRig::Read() const {
  const std::string command =
      "rigctl -m 2 -r 127.0.0.1:" + std::to_string(port_) + " f m 2>/dev/null";
  std::vector<std::string> lines;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) {
      std::string text = line;
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      lines.push_back(text);
    }
    ::pclose(pipe);
  }
  return lines;
}

// Reads at least once, and returns the last reading even if it is not the wanted one, so that a
// failed test shows what the rig held.
std::vector<std::string> DummyRig::ReadOnceItHolds(const std::vector<std::string>& wanted,
                                                   double seconds) const {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  std::vector<std::string> read = Read();
  while (read != wanted && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    read = Read();
  }
  return read;
}

ModeIgnoringRig::ModeIgnoringRig(int upstream_port) : upstream_port_(upstream_port) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  socklen_t size = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener_, 4) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw std::runtime_error("cannot listen");
  port_ = ntohs(address.sin_port);
  // Started last, since Serve() uses the listening socket at once.
  thread_ = std::thread([this] { Serve(); });
}

ModeIgnoringRig::~ModeIgnoringRig() {
  stop_ = true;
  // The thread must end before its listening socket is closed. Its polls time out after 50 ms, so
  // it soon sees stop_.
  thread_.join();
  ::close(listener_);
}

// One client at a time, as hamlib's network rig has one connection. Lines
// from the client go on to rigctld but set_mode, which is answered as done;
// whatever rigctld answers goes back.
void ModeIgnoringRig::Serve() {
  while (!stop_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 50) <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const int upstream = Connect(upstream_port_);
    std::string pending;
    // Without a rigctld behind it, the client is closed unanswered and the next one is awaited.
    bool open = upstream >= 0;
    while (open && !stop_) {
      pollfd ends[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
      if (::poll(ends, 2, 50) <= 0) continue;
      char data[4096];
      if (ends[0].revents) {
        const ssize_t count = ::recv(client, data, sizeof data, 0);
        if (count <= 0) break;
        pending.append(data, static_cast<std::size_t>(count));
        // TCP keeps no line boundaries, so a read may hold several commands or part of one. From
        // "F 7878100\nM USB 2400\nf" the first line is passed on, the second is answered here, and
        // "f" stays in pending until its newline comes.
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
          const std::string line = pending.substr(0, end + 1);
          pending.erase(0, end + 1);
          // Only setting is caught, in its short and long form. A lower-case "m", which asks for
          // the mode, goes through, so the client reads back the mode rigctld still has.
          const bool set_mode = line.rfind("M ", 0) == 0 || line.rfind("\\set_mode", 0) == 0;
          open = set_mode ? WriteAll(client, "RPRT 0\n", 7)
                          : WriteAll(upstream, line.data(), line.size());
        }
      }
      if (ends[1].revents) {
        const ssize_t count = ::recv(upstream, data, sizeof data, 0);
        if (count <= 0) break;
        open = WriteAll(client, data, static_cast<std::size_t>(count));
      }
    }
    if (upstream >= 0) ::close(upstream);
    ::close(client);
  }
}

StderrFile::StderrFile() {
  path_ = (std::filesystem::temp_directory_path() / "skyrx-stderr-XXXXXX").string();
  // mkstemp writes the name it chose over the X's in path_ itself, which is then the file to read
  // and remove.
  const int fd = ::mkstemp(path_.data());
  if (fd < 0) throw std::runtime_error("mkstemp");
  // What is already buffered belongs to the old standard error and must leave before the
  // descriptor is switched.
  std::fflush(stderr);
  saved_ = ::dup(STDERR_FILENO);
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
}

StderrFile::~StderrFile() {
  // Flushed while the descriptor still leads to the file, so that no captured text comes out on
  // the restored standard error.
  std::fflush(stderr);
  ::dup2(saved_, STDERR_FILENO);
  ::close(saved_);
  std::filesystem::remove(path_);
}

// Reads the file from its beginning each time, so the text is everything since the object was
// made, and WaitFor() also finds what was written before it was called.
std::string StderrFile::Text() const {
  std::fflush(stderr);
  std::ifstream in(path_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool StderrFile::WaitFor(const std::string& what, double seconds) const {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (Text().find(what) == std::string::npos) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace station_test
