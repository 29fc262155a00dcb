/*
 * Gives each display test a new machine wired to the fixture's own display and speaker, with a
 * fixed clock and an empty call list. Graphics stay closed until a test calls OpenScreen. TearDown
 * closes them while the machine still exists.
 */
#include "tests/display/DisplayTestSupport.h"

#include "display/CarriedImages.h"
#include "platform/dos/Services.h"
#include "platform/graphics/Graphics.h"

namespace display_testing {

std::vector<std::string>& LineClockCalls() {
  static std::vector<std::string> calls;
  return calls;
}

void DisplayTest::SetUp() {
  pc::InstallMachine(std::make_unique<pc::Machine>(pc::ClockKind::kFast, 200000));
  Machine().SetDisplay(&display_);
  Machine().SetSpeaker(&speaker_);
  dos::SetDateAndTime(1994, 3, 5, 9, 7, 30);
  LineClockCalls().clear();
}

void DisplayTest::TearDown() {
  CloseGraphics();
  // Reading the result clears it, so an error left by one test does not reach the next.
  GraphicsResult();
  pc::RemoveMachine();
}

// A failed ASSERT returns from this function only; the calling test carries on.
void DisplayTest::OpenScreen() {
  ASSERT_EQ(RegisterDriver(VgaDriverImage, VgaDriverImageSize), graphics::kDriverVga);
  ASSERT_EQ(RegisterFont(TriplexFontImage, TriplexFontImageSize), graphics::kTriplexFont);
  OpenGraphics(graphics::kDriverVga, graphics::kModeVgaHi, "");
  ASSERT_EQ(GraphicsResult(), graphics::kOk);
}

void DisplayTest::Type(const std::string& characters) {
  for (char c : characters) Machine().keyboard().TypeCharacter(static_cast<std::uint8_t>(c));
}

void DisplayTest::TypeScanCode(std::uint8_t code) {
  Machine().keyboard().TypeScanCode(code);
}

std::vector<std::uint8_t> DisplayTest::ScreenPixels() {
  const std::uint8_t* pixels = Vga().Pixels();
  return {pixels, pixels + pc::Vga::kWidth * pc::Vga::kHeight};
}

void DisplayTest::PaintPattern() {
  // Neighbours in a row differ by 7 or 8 modulo 16, so a shift by one pixel shows.
  for (int y = 0; y < pc::Vga::kHeight; ++y)
    for (int x = 0; x < pc::Vga::kWidth; ++x) PlotPixel(x, y, (x * 7 + y * 3 + x / 5) % 16);
}

ReceiveState StartingState() {
  ReceiveState state{};
  state.Row = 200;
  state.Column = 0;
  state.LastRow = 479;
  state.BufferToggle = 1;
  state.TicksPerLine = 10;
  state.NudgeArmed = 1;
  state.GrabNumber = 0;
  state.GrabFileName = "grab0.raw";
  return state;
}

}  // namespace display_testing
