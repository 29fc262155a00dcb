// Grab files: the screen as 480 rows of 640 grey levels, no header, named
// grab<n>.raw in the current directory.
#include <string>

#include "display/Display.h"
#include "platform/dos/DosFile.h"
#include "platform/graphics/Graphics.h"

namespace {

constexpr std::uint8_t GrabSearchAttributes = 0x2F;  // all but directories

// Draws the status bar and writes the screen, with it, into the created file.
void WriteScreen(dos::Handle File, const std::string& Name) {
  DrawStatusBar();
  const std::string WriteLocation = "write " + Name;
  std::uint8_t RowBuffer[GrabWidth];
  for (int Y = 0; Y < GrabHeight; ++Y) {
    for (int X = 0; X < GrabWidth; ++X) RowBuffer[X] = static_cast<std::uint8_t>(ReadPixel(X, Y));
    dos::WriteAll(File, RowBuffer, GrabWidth, WriteLocation);
  }
  dos::CheckIo(dos::Close(File), "close " + Name);
}

}  // namespace

std::string GrabName(std::int16_t Number) {
  return "grab" + std::to_string(Number) + ".raw";
}

std::uint16_t ParseGrabNumber(const std::string& Name) {
  std::uint16_t Value = 0;
  for (std::size_t At = 4; At < Name.size() && Name[At] >= '0' && Name[At] <= '9'; ++At)
    Value = static_cast<std::uint16_t>(Value * 10 + (Name[At] - '0'));
  return Value;
}

void FindNextGrabName(ReceiveState& State) {
  State.GrabNumber = 0;
  dos::SearchRecord Search;
  if (dos::FindFirst("GRAB????.RAW", GrabSearchAttributes, Search) != dos::kNoError) {
    dos::FindClose(Search);
    State.GrabFileName = GrabName(State.GrabNumber);
    return;
  }
  do {
    const std::uint16_t Found = ParseGrabNumber(Search.Name);
    if (Found > State.GrabNumber) State.GrabNumber = static_cast<std::int16_t>(Found);
  } while (dos::FindNext(Search) == dos::kNoError);
  dos::FindClose(Search);
  State.GrabNumber += 1;
  State.GrabFileName = GrabName(State.GrabNumber);
}

// A file that turned up under the next name since the start-up search belongs
// to someone else: it is left alone and the grab takes the next free number.
void WriteGrabFile(ReceiveState& State) {
  dos::Handle File = -1;
  int Result = dos::CreateNew(State.GrabFileName, File);
  while (Result == dos::kFileExists) {
    State.GrabNumber += 1;
    State.GrabFileName = GrabName(State.GrabNumber);
    Result = dos::CreateNew(State.GrabFileName, File);
  }
  dos::CheckIo(Result, "create " + State.GrabFileName);
  WriteScreen(File, State.GrabFileName);
}
