// DOS file services: handles, DOS error codes, the directory search and the
// run-time error report. Everything here is plain host I/O underneath; the
// product code sees only what a DOS program saw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace dos {

// DOS error numbers as the run-time reports them.
enum ErrorCode : int {
  kNoError = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kNoMoreFiles = 18,      // FindNext after the last match
  kFileExists = 80,       // create-new on a name that is taken
  kGeneralFailure = 31,   // any host failure without a closer DOS meaning
  kDiskWriteShort = 101,  // a write stored fewer bytes than it was given (disk full)
};

using Handle = int;  // -1 when not open

enum class OpenMode { kRead, kWrite, kReadWrite };

// Each call returns 0 on success or a DOS error code; nothing here ends the program.
int Open(const std::string& name, OpenMode mode, Handle& handle);
int Create(const std::string& name, Handle& handle);     // new, or existing cut to 0
int CreateNew(const std::string& name, Handle& handle);  // fails with kFileExists if taken
int Read(Handle handle, void* buffer, std::size_t size, std::size_t& count);
int Write(Handle handle, const void* buffer, std::size_t size, std::size_t& count);
int Close(Handle handle);
// Told the name of every file the program created, when it closes it: the
// machine shows it, as a drive's light did.
void WatchCreatedFiles(std::function<void(const std::string& name)> closed);
int FileSize(Handle handle, std::uint32_t& size);  // read position is kept

// Names take '\\' and '/' alike as the directory separator.
// Whether name, if it exists, is the very file open under handle (however it is
// reached: another spelling, a link). False when name does not exist.
bool SameFile(Handle handle, const std::string& name);

// The DOS code for a failed host call on name; name only tells a missing
// directory part (3) from a missing file (2).
int ErrorFromHost(int hostError, const std::string& name);

// Directory search over the current directory (or the one a directory part of
// the pattern names), names matched without regard to case against an 8.3
// pattern with '?' and '*'; host names that are not 8.3 names never match.
// Attribute bits as DOS has them: hidden is a name starting with '.',
// read-only a file without write permission, system anything that is neither
// file nor directory.
enum Attribute : std::uint8_t {
  kReadOnly = 0x01,
  kHidden = 0x02,
  kSystem = 0x04,
  kVolumeLabel = 0x08,
  kDirectory = 0x10,
  kArchive = 0x20,
};

struct SearchRecord {
  std::string Name;  // as stored on the disk
  std::uint8_t Attributes = 0;
  std::uint32_t Size = 0;
  // search state, owned by FindFirst/FindNext
  std::string Pattern;
  std::uint8_t Mask = 0;
  std::size_t Next = 0;
  void* Directory = nullptr;
};

// 0 when a name was found. FindFirst: kFileNotFound when nothing matches,
// kPathNotFound when the directory is missing. FindNext: kNoMoreFiles; the
// search releases its state by itself when it runs out.
int FindFirst(const std::string& pattern, std::uint8_t attributeMask, SearchRecord& record);
int FindNext(SearchRecord& record);
void FindClose(SearchRecord& record);

// The fatal run-time report: "Runtime error <code> at <location>." on standard
// output, then the program ends with that code. Nothing else runs first.
[[noreturn]] void RunTimeError(int code, const std::string& location);

// The fatal I/O rule in one place: a failure ends the program through
// RunTimeError; a short write counts as kDiskWriteShort. Location names the
// operation and the file, for example "write grab0.raw".
void CheckIo(int result, const std::string& location);
void WriteAll(Handle handle, const void* buffer, std::size_t size, const std::string& location);

}  // namespace dos
