// A fast machine with a stand-in display and speaker, and the calls the
// display room made of the line clock.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/ReceiveState.h"
#include "platform/pc/Machine.h"

namespace display_testing {

// The calls of the line clock's stand-ins, in order.
std::vector<std::string>& LineClockCalls();

class FakeDisplay : public pc::Display {
 public:
  bool CanOpen = true;
  int Opens = 0, Closes = 0;
  bool Open() override {
    ++Opens;
    return CanOpen;
  }
  void Close() override { ++Closes; }
};

class FakeSpeaker : public pc::Speaker {
 public:
  std::vector<unsigned> Heard;  // 0 for silence
  std::function<void(unsigned)> OnTone;
  void Tone(unsigned hertz) override {
    Heard.push_back(hertz);
    if (OnTone) OnTone(hertz);
  }
  void Silence() override { Heard.push_back(0); }
};

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  pc::Machine& Machine() { return pc::TheMachine(); }
  pc::Vga& Vga() { return pc::TheMachine().vga(); }
  // Registers the carried driver and font and opens graphics.
  void OpenScreen();
  void Type(const std::string& characters);
  void TypeScanCode(std::uint8_t code);
  // Every pixel, row by row.
  std::vector<std::uint8_t> ScreenPixels();
  void PaintPattern();  // a busy picture, different in every pixel of a row

  FakeDisplay display_;
  FakeSpeaker speaker_;
};

// A receive state as the loop has it when reception starts.
ReceiveState StartingState();

}  // namespace display_testing
