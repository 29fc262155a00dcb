/*
 * Exercises the DOS file calls against a real host file system and checks both the DOS error code
 * each returns and what is left on disk. A table first pins how errno values translate; the
 * fixture tests then provoke such failures for real, in a scratch current directory that lets them
 * use bare relative names. Tests whose subject ends the process, or lowers a process-wide limit,
 * run it in a forked child and judge it by exit code and captured output. The created-file watcher
 * is state outside a single test, so its test removes it at the end.
 */
#include "platform/dos/DosFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/DosTestSupport.h"

namespace {

using dostest::RunInChild;
using FileTest = dostest::ScratchDirectory;

struct HostErrorCase {
  int HostError;
  int Expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// the first row prints as "errno 2 -> 2" on Linux instead of as raw bytes.
void PrintTo(const HostErrorCase& c, std::ostream* os) {
  *os << "errno " << c.HostError << " -> " << c.Expected;
}

class ErrorFromHostTest : public ::testing::TestWithParam<HostErrorCase> {};

TEST_P(ErrorFromHostTest, MapsToDosCode) {
  // The name has no directory part, which matters for ENOENT: here it gives 2, while a missing
  // directory in the path, also ENOENT on the host, has to come out as path not found.
  EXPECT_EQ(dos::ErrorFromHost(GetParam().HostError, "name"), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ErrorFromHostTest,
                         ::testing::Values(HostErrorCase{ENOENT, 2}, HostErrorCase{ENOTDIR, 3},
                                           HostErrorCase{EMFILE, 4}, HostErrorCase{ENFILE, 4},
                                           HostErrorCase{EACCES, 5}, HostErrorCase{EPERM, 5},
                                           HostErrorCase{EISDIR, 5}, HostErrorCase{EROFS, 5},
                                           HostErrorCase{EBADF, 6}, HostErrorCase{EEXIST, 80},
                                           HostErrorCase{ENOSPC, 101}, HostErrorCase{EDQUOT, 101},
                                           HostErrorCase{EIO, 31}, HostErrorCase{EINVAL, 31},
                                           HostErrorCase{ENAMETOOLONG, 31}));

// The same host failures as the calls meet them on a real directory tree.
TEST_F(FileTest, OpenAndCreateReportDosCodes) {
  std::filesystem::create_directory("sub");
  MakeFile("plain", "x");
  dos::Handle h;
  EXPECT_EQ(dos::Open("missing.raw", dos::OpenMode::kRead, h), dos::kFileNotFound);
  // h starts uninitialised, so this shows that a failed open itself stores -1.
  EXPECT_EQ(h, -1);
  EXPECT_EQ(dos::Open("sub/missing.raw", dos::OpenMode::kRead, h), dos::kFileNotFound);
  EXPECT_EQ(dos::Open("nodir/missing.raw", dos::OpenMode::kRead, h), dos::kPathNotFound);
  // Here the parent exists but is a plain file: the host says ENOTDIR rather than ENOENT, and DOS
  // still sees a bad path.
  EXPECT_EQ(dos::Open("plain/missing.raw", dos::OpenMode::kRead, h), dos::kPathNotFound);
  EXPECT_EQ(dos::Create("nodir/new.raw", h), dos::kPathNotFound);
  // A directory is no file on DOS, not even for reading.
  EXPECT_EQ(dos::Open("sub", dos::OpenMode::kRead, h), dos::kAccessDenied);
  // A POSIX host opens a directory for reading without an error, so the refusal cannot come from
  // errno alone.
  EXPECT_EQ(h, -1);
  EXPECT_EQ(dos::Create("sub", h), dos::kAccessDenied);
}

TEST_F(FileTest, CreateNewRefusesATakenNameAndLeavesItAlone) {
  dos::Handle h;
  ASSERT_EQ(dos::CreateNew("grab0.raw", h), dos::kNoError);
  std::size_t count;
  ASSERT_EQ(dos::Write(h, "kept", 4, count), dos::kNoError);
  ASSERT_EQ(dos::Close(h), dos::kNoError);

  EXPECT_EQ(dos::CreateNew("grab0.raw", h), dos::kFileExists);
  // h still held the number from the first creation; the failure must overwrite it so that a stale
  // handle is not used.
  EXPECT_EQ(h, -1);
  EXPECT_EQ(Contents("grab0.raw"), "kept");
}

TEST_F(FileTest, CreateCutsAnExistingFile) {
  MakeFile("grab0.raw", "old contents");
  dos::Handle h;
  ASSERT_EQ(dos::Create("grab0.raw", h), dos::kNoError);
  std::size_t count;
  ASSERT_EQ(dos::Write(h, "new", 3, count), dos::kNoError);
  EXPECT_EQ(count, 3u);
  ASSERT_EQ(dos::Close(h), dos::kNoError);
  // Without the cut, three bytes written over the twelve old ones would leave "new contents".
  EXPECT_EQ(Contents("grab0.raw"), "new");
}

TEST_F(FileTest, ReadGivesFullChunksThenTheShortLastOne) {
  MakeFile("data", std::string(10, 'a') + std::string(3, 'b'));
  dos::Handle h;
  ASSERT_EQ(dos::Open("data", dos::OpenMode::kRead, h), dos::kNoError);
  std::uint32_t size = 0;
  ASSERT_EQ(dos::FileSize(h, size), dos::kNoError);
  EXPECT_EQ(size, 13u);

  char buffer[10];
  std::size_t count = 0;
  ASSERT_EQ(dos::Read(h, buffer, 10, count), dos::kNoError);
  EXPECT_EQ(std::string(buffer, count), std::string(10, 'a'));  // size taken, position kept
  ASSERT_EQ(dos::Read(h, buffer, 10, count), dos::kNoError);
  EXPECT_EQ(std::string(buffer, count), "bbb");
  // End of file is a success with a count of 0, so a reading loop has to stop on the count and not
  // on an error.
  ASSERT_EQ(dos::Read(h, buffer, 10, count), dos::kNoError);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(dos::Close(h), dos::kNoError);
}

// An empty handler is enough to interrupt a blocked call; ignoring SIGUSR1 would not interrupt it,
// and its default action would end the process.
void Noted(int) {}

// A file that is a pipe (a FIFO, or /dev/stdin under a shell's |) gives its
// bytes a few at a time, as the writer sends them; a signal may break into
// the read while it waits. The read goes on until it has them all.
TEST_F(FileTest, ReadFromAPipeGoesOnThroughPausesAndSignals) {
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  struct sigaction noted {};
  struct sigaction before {};
  noted.sa_handler = &Noted;  // without SA_RESTART: the read returns EINTR
  sigemptyset(&noted.sa_mask);
  ::sigaction(SIGUSR1, &noted, &before);
  // Taken before the thread starts, because inside the lambda pthread_self would name the writer
  // and the signals would miss the blocked read.
  const pthread_t reader = ::pthread_self();
  std::thread writer([reader] {
    int fd = -1;
    // At most 500 tries of 10 ms, about 5 s: if the reader never opens the pipe, the writer gives
    // up and the join below still returns.
    for (int wait = 0; fd < 0 && wait < 500; ++wait) {
      fd = ::open("pipe", O_WRONLY | O_NONBLOCK);  // fails until the reader has it open
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd < 0) return;
    EXPECT_EQ(::write(fd, "first", 5), 5);
    // Ten signals over about 200 ms arrive while the reader has 5 of its 18 bytes, so returning
    // early on a short read or on EINTR would lose the rest.
    for (int signal = 0; signal < 10; ++signal) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ::pthread_kill(reader, SIGUSR1);
    }
    EXPECT_EQ(::write(fd, " and the rest", 13), 13);
    ::close(fd);
  });
  dos::Handle h;
  const int opened = dos::Open("pipe", dos::OpenMode::kRead, h);
  char buffer[32] = {};
  std::size_t count = 0;
  // Results are kept and checked only after the join: an ASSERT returning earlier would destroy a
  // joinable thread, which terminates the program. The 18 bytes asked for are exactly 5 + 13.
  const int read = opened == dos::kNoError ? dos::Read(h, buffer, 18, count) : opened;
  // The join comes before the old signal action is restored, so no late SIGUSR1 can meet the
  // default action.
  writer.join();
  ::sigaction(SIGUSR1, &before, nullptr);
  EXPECT_EQ(read, dos::kNoError);
  EXPECT_EQ(std::string(buffer, count), "first and the rest");
  EXPECT_EQ(dos::Close(h), dos::kNoError);
}

TEST_F(FileTest, ClosedOrNeverOpenedHandlesAreInvalid) {
  dos::Handle h;
  ASSERT_EQ(dos::Create("f", h), dos::kNoError);
  ASSERT_EQ(dos::Close(h), dos::kNoError);
  char byte = 0;
  std::size_t count;
  // Nothing is opened between the close and these calls, as a handle number given out again could
  // make h valid.
  EXPECT_EQ(dos::Read(h, &byte, 1, count), dos::kInvalidHandle);
  EXPECT_EQ(dos::Close(h), dos::kInvalidHandle);
  EXPECT_EQ(dos::Write(-1, &byte, 1, count), dos::kInvalidHandle);
}

TEST_F(FileTest, BackslashSeparatesDirectories) {
  std::filesystem::create_directory("sub");
  dos::Handle h;
  ASSERT_EQ(dos::Create("sub\\pic.pcx", h), dos::kNoError);
  ASSERT_EQ(dos::Close(h), dos::kNoError);
  // To a POSIX host a backslash is an ordinary name character, so an untranslated name would
  // create an oddly named file in the scratch directory and both calls above would still succeed.
  EXPECT_TRUE(std::filesystem::exists("sub/pic.pcx"));
  EXPECT_EQ(dos::Open("nodir\\x", dos::OpenMode::kRead, h), dos::kPathNotFound);
}

TEST_F(FileTest, SameFileSeesThroughOtherNames) {
  std::filesystem::create_directory("sub");
  MakeFile("sub/grab7.raw", "x");
  // Same contents as grab7.raw, so comparing bytes instead of file identity would fail the test.
  MakeFile("other.raw", "x");
  std::filesystem::create_hard_link("sub/grab7.raw", "linked.pcx");
  std::filesystem::create_symlink("sub/grab7.raw", "symlink.pcx");
  dos::Handle h;
  ASSERT_EQ(dos::Open("sub/grab7.raw", dos::OpenMode::kRead, h), dos::kNoError);
  EXPECT_TRUE(dos::SameFile(h, "sub/grab7.raw"));
  EXPECT_TRUE(dos::SameFile(h, "sub/../sub\\grab7.raw"));
  EXPECT_TRUE(dos::SameFile(h, "linked.pcx"));
  EXPECT_TRUE(dos::SameFile(h, "symlink.pcx"));
  EXPECT_FALSE(dos::SameFile(h, "other.raw"));
  EXPECT_FALSE(dos::SameFile(h, "missing.pcx"));
  EXPECT_EQ(dos::Close(h), dos::kNoError);
}

TEST_F(FileTest, RunningOutOfHandlesIsTooManyOpenFiles) {
  MakeFile("f");
  const auto child = RunInChild([] {
    // The limit is set in the child because it holds for the whole process. With 16 descriptors at
    // most, the 32 attempts must run out; handles stay open on purpose, and the exit code carries
    // the last result, with 90 kept for a failed setrlimit.
    const rlimit limit{16, 16};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) std::_Exit(90);
    dos::Handle h;
    int result = dos::kNoError;
    for (int i = 0; i < 32 && result == dos::kNoError; ++i) {
      result = dos::Open("f", dos::OpenMode::kRead, h);
    }
    std::_Exit(result);
  });
  EXPECT_EQ(child.ExitCode, dos::kTooManyOpenFiles);
}

// A full disk: the host says ENOSPC, DOS programs see 101, and the fatal rule
// turns it into the report and that exit code.
TEST_F(FileTest, FullDiskEndsTheProgramWithRuntimeError101) {
  dos::Handle h;
  // Linux lets /dev/full be opened normally and fails writes to it with ENOSPC, so the error
  // appears at the write.
  ASSERT_EQ(dos::Open("/dev/full", dos::OpenMode::kWrite, h), dos::kNoError);
  // Primed with 99 so that the 0 below proves the failed write stored a count.
  std::size_t count = 99;
  EXPECT_EQ(dos::Write(h, "abc", 3, count), dos::kDiskWriteShort);
  EXPECT_EQ(count, 0u);

  // The child inherits the open handle across the fork; its exit closes only its own copy, so the
  // parent can still close h afterwards.
  const auto child = RunInChild([h] { dos::WriteAll(h, "abc", 3, "write PIC.PCX"); });
  EXPECT_EQ(child.ExitCode, 101);
  EXPECT_EQ(child.Output, "Runtime error 101 at write PIC.PCX.\n");
  EXPECT_EQ(dos::Close(h), dos::kNoError);
}

TEST_F(FileTest, CheckIoPassesSuccessAndEndsOnFailure) {
  const auto passed = RunInChild([] { dos::CheckIo(dos::kNoError, "read grab0.raw"); });
  // The child exits with 0 only because CheckIo returned and let the body finish.
  EXPECT_EQ(passed.ExitCode, 0);
  EXPECT_EQ(passed.Output, "");

  const auto failed = RunInChild([] { dos::CheckIo(dos::kAccessDenied, "create grab0.raw"); });
  EXPECT_EQ(failed.ExitCode, 5);
  EXPECT_EQ(failed.Output, "Runtime error 5 at create grab0.raw.\n");
}

}  // namespace

namespace {

// The machine hears of the files the program made, once each, when they are
// closed; files it only opened, and creations that failed, are not news.
TEST_F(FileTest, TheWatcherHearsOfEveryCreatedFileWhenItIsClosed) {
  std::vector<std::string> closed;
  dos::WatchCreatedFiles([&](const std::string& name) { closed.push_back(name); });
  dos::Handle made = -1, fresh = -1, again = -1, read = -1;
  ASSERT_EQ(dos::Create("made.raw", made), dos::kNoError);
  ASSERT_EQ(dos::CreateNew("fresh.raw", fresh), dos::kNoError);
  EXPECT_EQ(dos::CreateNew("fresh.raw", again), dos::kFileExists);
  EXPECT_TRUE(closed.empty());
  // Closed in the opposite order to their creation, so the expected list tells closing order from
  // creation order.
  EXPECT_EQ(dos::Close(fresh), dos::kNoError);
  EXPECT_EQ(dos::Close(made), dos::kNoError);
  // Opening a file made earlier must not report it again, even if the new handle reuses a number
  // that belonged to a created file.
  ASSERT_EQ(dos::Open("made.raw", dos::OpenMode::kRead, read), dos::kNoError);
  EXPECT_EQ(dos::Close(read), dos::kNoError);
  EXPECT_EQ(closed, (std::vector<std::string>{"fresh.raw", "made.raw"}));
  // The watcher holds a reference to the local vector, so it must be replaced before the vector
  // goes out of scope, or a later close could write to a dead object.
  dos::WatchCreatedFiles({});
}

}  // namespace
