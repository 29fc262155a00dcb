// The receiver's screen and keyboard: graphics set-up, the screens around the
// picture, the keyboard commands and the grab files.
#pragma once

#include <cstdint>
#include <string>

#include "common/ReceiveState.h"

// Registers the carried driver and font and opens 640 x 480 16-colour graphics;
// a failure writes its line and ends the program with status 1.
void InitGraphics();
void ApplyGreyPalette();

extern const char* const MonthNames[12];
extern const char* const HelpLines[8];

void ShowWelcomeScreen();
void DrawGridAndHint();
void DrawStatusBar();
void ShowHelpPopup(std::int16_t X, std::int16_t Y);

void HandleKeys(ReceiveState& State);

// A grab file is the screen: 480 rows of 640 grey levels, top row first.
inline constexpr int GrabWidth = 640;
inline constexpr int GrabHeight = 480;

void FindNextGrabName(ReceiveState& State);
std::uint16_t ParseGrabNumber(const std::string& Name);
// Writes the grab under GrabFileName, never over an existing file: when that
// name has been taken since the start-up search, GrabNumber and GrabFileName
// move on to the next free name, and the state then holds the name written.
void WriteGrabFile(ReceiveState& State);
std::string GrabName(std::int16_t Number);
