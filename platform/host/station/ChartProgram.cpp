#include "platform/host/station/ChartProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace host {

namespace {

// The program starts as from a shell of its own: default signals, nothing
// blocked, nothing to read (the receiver's standard input may be its audio),
// and none of the machine's files open.
struct SpawnSetup {
  posix_spawn_file_actions_t Files;
  posix_spawnattr_t Attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&Files);
    posix_spawn_file_actions_addopen(&Files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&Files, 3);
    posix_spawnattr_init(&Attributes);
    sigset_t none, every;
    sigemptyset(&none);
    sigfillset(&every);
    posix_spawnattr_setsigmask(&Attributes, &none);
    posix_spawnattr_setsigdefault(&Attributes, &every);
    posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&Attributes);
    posix_spawn_file_actions_destroy(&Files);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

bool ChartProgram::Start(const std::string& picture, const std::string& record) {
  SpawnSetup setup;
  std::vector<char*> arguments = {const_cast<char*>(program_.c_str()),
                                  const_cast<char*>(picture.c_str()),
                                  const_cast<char*>(record.c_str()), nullptr};
  pid_t pid = -1;
  // A name without a slash is looked for on the PATH, as a shell would.
  const int failed = posix_spawnp(&pid, program_.c_str(), &setup.Files, &setup.Attributes,
                                  arguments.data(), environ);
  if (failed != 0) {
    std::fprintf(stderr, "archive: cannot run %s for %s: %s\n", program_.c_str(), picture.c_str(),
                 std::strerror(failed));
    return false;
  }
  running_.push_back({pid, picture});
  return true;
}

void ChartProgram::Collect() {
  for (auto run = running_.begin(); run != running_.end();) {
    int status = 0;
    const pid_t ended = ::waitpid(run->Pid, &status, WNOHANG);
    if (ended == 0 || (ended < 0 && errno == EINTR)) {
      ++run;
      continue;
    }
    if (ended == run->Pid && WIFEXITED(status) && WEXITSTATUS(status) != 0)
      std::fprintf(stderr, "archive: %s ended with status %d for %s\n", program_.c_str(),
                   WEXITSTATUS(status), run->Picture.c_str());
    else if (ended == run->Pid && WIFSIGNALED(status))
      std::fprintf(stderr, "archive: %s was ended by signal %d for %s\n", program_.c_str(),
                   WTERMSIG(status), run->Picture.c_str());
    run = running_.erase(run);
  }
}

}  // namespace host
