// The receiver's screen and keyboard: graphics set-up, the screens around the
// picture, the keyboard commands and the grab files.
#pragma once

#include <cstdint>
#include <string>

#include "receiver/ReceiveState.h"

void InitGraphics();
void ApplyGreyPalette();

void ShowWelcomeScreen();
void DrawGridAndHint();
void DrawStatusBar();
void ShowHelpPopup(std::int16_t X, std::int16_t Y);

void HandleKeys(ReceiveState& State);

void FindNextGrabName(ReceiveState& State);
std::uint16_t ParseGrabNumber(const std::string& Name);
void WriteGrabFile(const std::string& Name);
std::string GrabName(std::int16_t Number);
