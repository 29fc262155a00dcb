// Any bytes as a grab file for grabpcx. A grab of the right size is converted
// in this process, and its PCX file must hold the header, rows that decode
// back to exactly the grab, and the palette; a file of any other size must be
// refused with status 1 and no output (that end runs in a child process).
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "converter/Converter.h"
#include "tests/fuzz/FuzzGrabInput.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using fuzz_grab::Require;

Bytes ReadFile(const char* name) {
  Bytes bytes(static_cast<std::size_t>(fs::file_size(name)));
  std::FILE* file = std::fopen(name, "rb");
  Require(file && std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size());
  std::fclose(file);
  return bytes;
}

int Convert() {
  char program[] = "grabpcx";
  char input[] = "in.raw";
  char* arguments[] = {program, input, nullptr};
  return RunConverter(2, arguments);
}

// The rows of the PCX file between header and palette, decoded.
Bytes DecodeRows(const Bytes& pcx) {
  Bytes rows;
  const std::size_t end = pcx.size() - PaletteTrailer.size();
  for (std::size_t at = PcxHeader.size(); at < end;) {
    const std::uint8_t byte = pcx[at++];
    if (byte < 0xC0) {
      rows.push_back(byte);
      continue;
    }
    Require(byte > 0xC0 && at < end);
    rows.insert(rows.end(), byte - 0xC0, pcx[at++]);
  }
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The converter works in a folder of its own and its progress dots go nowhere.
  fs::current_path(fuzz_grab::MakeFolder("fuzz-grab"));
  Require(std::freopen("/dev/null", "w", stdout) != nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fs::remove("in.PCX");
  const Bytes grab = fuzz_grab::GrabOf(data, size, GrabFileSize);
  fuzz_grab::WriteFile("in.raw", grab);

  if (grab.size() != GrabFileSize) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      // The program's own end comes through exit; it is the result here, so
      // the child leaves with that status before the fuzzer's exit check.
      on_exit([](int status, void*) { _exit(status); }, nullptr);
      Convert();
      _exit(0);
    }
    int status = 0;
    pid_t waited = 0;
    do waited = waitpid(child, &status, 0);  // the fuzzer's timer may interrupt the wait
    while (waited < 0 && errno == EINTR);
    Require(waited == child);
    Require(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    Require(!fs::exists("in.PCX"));
    return 0;
  }

  Require(Convert() == 0);
  const Bytes pcx = ReadFile("in.PCX");
  Require(pcx.size() >= PcxHeader.size() + PaletteTrailer.size());
  Require(std::memcmp(pcx.data(), PcxHeader.data(), PcxHeader.size()) == 0);
  Require(std::memcmp(pcx.data() + pcx.size() - PaletteTrailer.size(), PaletteTrailer.data(),
                      PaletteTrailer.size()) == 0);
  Require(DecodeRows(pcx) == grab);
  Require(fs::file_size("in.raw") == GrabFileSize);  // the input was only read
  return 0;
}
