// What the host builds around the PC for one run, part by part. The machine
// keeps this record and switches it off before the chips; the parts go in the
// reverse of the order they are listed, so each may rely on those above it.
#pragma once

#include <memory>
#include <vector>

#include "platform/host/KeyScript.h"
#include "platform/host/TitleReadout.h"
#include "platform/host/audio/InputJack.h"
#include "platform/host/fullchart/FullChart.h"
#include "platform/host/operator/Operator.h"
#include "platform/host/sdr/Sdr.h"
#include "platform/host/station/Archive.h"
#include "platform/host/station/Rig.h"
#include "platform/host/station/Timetable.h"
#include "platform/host/web/WebView.h"
#include "platform/pc/Machine.h"

namespace host {

struct HostSide final : pc::HostAttachment {
  // The card's input, which the DSP owns; here for what it reads out.
  InputJack* Input = nullptr;
  // Unattended reception: listens at the card's input, types the receiver's keys.
  std::unique_ptr<Operator> Unattended;
  // The station's own demodulator on every sample of the card's input: the
  // full-resolution chart the archive files beside the screen's.
  std::unique_ptr<FullChart> Eye;
  std::vector<float> EyeSamples;  // the card's bytes as the eye takes them
  // SKYRX_ARCHIVE: files every grab with its whole chart and its record.
  std::unique_ptr<Archive> Filing;
  // The stations' timetable, and the rig it tunes.
  std::unique_ptr<Rig> Radio;
  // SKYRX_SDR: the SDR, which is then the rig and the card's input.
  std::unique_ptr<SdrRadio> Sdr;
  std::unique_ptr<Timetable> Schedule;
  // The window's title line, and the window and speaker themselves.
  std::unique_ptr<MachineReadout> Readout;
  std::unique_ptr<pc::Display> Window;
  std::unique_ptr<pc::Speaker> Speaker;
  // The screen, the readout, the keys and the archive in a browser (SKYRX_WEB).
  std::unique_ptr<WebView> Web;
  // Ctrl+C, SIGTERM and SIGHUP as Esc; the keys of SKYRX_KEYS.
  std::unique_ptr<pc::IdleHook> InterruptKeys;
  std::unique_ptr<KeyScript> Typist;
};

}  // namespace host
