// The whole PC as the program sees it, and the one idle call where time passes.
//
// The machine owns the clock, memory, heap, port bus, processor, VGA and
// keyboard buffer, the chipset (Chipset.h) and what the host adds around them
// (the host's own record of its parts). Chips with timing of their own (timer,
// sound card, the key typist) register as timed devices; host parts (window,
// audio thread) register idle hooks. Everything runs on one thread: interrupts
// are delivered from Idle and from port accesses, when the interrupt flag allows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/pc/Clock.h"
#include "platform/pc/Cpu.h"
#include "platform/pc/DosHeap.h"
#include "platform/pc/KeyboardBuffer.h"
#include "platform/pc/Memory.h"
#include "platform/pc/PortBus.h"
#include "platform/pc/Time.h"
#include "platform/pc/Vga.h"

namespace pc {

// The screen of the host that shows the VGA (a window, or nothing).
class Display {
 public:
  virtual ~Display() = default;
  virtual bool Open() = 0;  // false when no window can be had
  virtual void Close() = 0;
};

// The PC speaker, played through the host's audio output where there is one.
class Speaker {
 public:
  virtual ~Speaker() = default;
  virtual void Tone(unsigned hertz) = 0;
  virtual void Silence() = 0;
};

// Told by the graphics library of the picture the program plots pixel by pixel
// (the receiver paints every row of a chart that way, row after row), for the
// host parts that keep what was painted.
class PlotWatch {
 public:
  virtual ~PlotWatch() = default;
  // A run of single pixels plotted left to right along row y has ended: the
  // program went on to another row or back to the left, or asked the library
  // for anything else. The row stands as it plotted it; pixels: how many.
  virtual void RowPlotted(int y, int pixels) = 0;
  // The program cleared the screen: every pixel is the background now.
  virtual void ScreenCleared() = 0;
};

// How the host waits on the real clock when something of its own can end the
// wait early (the window's events), instead of the clock's plain sleep.
class HostWaiter {
 public:
  virtual ~HostWaiter() = default;
  // Returns when machine time reaches `until`, or earlier when the host has
  // something for the machine.
  virtual void WaitUntil(Clock& clock, Nanos until) = 0;
};

struct Chipset;

// What the host builds around the PC for a run (window, speaker, the operator,
// the station). The host's record names each of its parts; the machine only
// keeps it, and switches it off before the chips.
class HostAttachment {
 public:
  virtual ~HostAttachment() = default;
};

struct CalendarDate {
  int Year = 1980, Month = 1, Day = 1;
};

class Machine {
 public:
  Machine(ClockKind clock, std::uint32_t heap_limit, HostClock& host = SteadyHostClock());
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Clock& clock() { return clock_; }
  Memory& memory() { return memory_; }
  DosHeap& heap() { return heap_; }
  PortBus& ports() { return ports_; }
  Cpu& cpu() { return cpu_; }
  Vga& vga() { return vga_; }
  KeyboardBuffer& keyboard() { return keyboard_; }

  void AddDevice(TimedDevice* device) { devices_.push_back(device); }
  void AddIdleHook(IdleHook* hook) { hooks_.push_back(hook); }

  // The chips on the board, once InstallChipset has put them there.
  void SetChipset(std::unique_ptr<Chipset> chips);
  Chipset* chipset() const { return chipset_.get(); }
  // The host's parts, kept for the rest of the run.
  void AttachHost(std::unique_ptr<HostAttachment> host) { host_ = std::move(host); }
  HostAttachment* host() const { return host_.get(); }

  void SetDisplay(Display* display) { display_ = display; }
  Display* display() const { return display_; }
  void SetSpeaker(Speaker* speaker) { speaker_ = speaker; }
  Speaker* speaker() const { return speaker_; }
  // nullptr: nobody watches.
  void SetPlotWatch(PlotWatch* watch) { plot_watch_ = watch; }
  PlotWatch* plot_watch() const { return plot_watch_; }
  // Real clock only; nullptr puts back the clock's plain sleep.
  void SetWaiter(HostWaiter* waiter) { waiter_ = waiter; }

  // When the recording behind the sound card ran out, once it has.
  std::optional<Nanos> RecordingEnd() const { return recording_end_; }
  void SetRecordingEnd(Nanos when) {
    if (!recording_end_) recording_end_ = when;
  }

  // The date DOS starts from; the BIOS tick count holds the time of day.
  CalendarDate& StartDate() { return start_date_; }
  long& DaysPassed() { return days_passed_; }

  // Brings every device up to the clock's present and delivers interrupts.
  void Synchronise();
  // The one idle call: time passes here (sleeping or jumping), host events are
  // pumped, devices catch up and interrupts are delivered.
  void Idle();
  // Waits until machine time t, idling.
  void WaitUntil(Nanos t);

 private:
  Nanos NextDeviceEvent() const;
  Nanos NextDue(Nanos now) const;
  // When the next wait ends: the next due event, or the next turn a host part
  // asked for (real clock).
  Nanos NextStop(Nanos now) const;
  // Lets time pass up to target, then brings the host, the devices and the
  // interrupts up to date.
  void AdvanceTo(Nanos target);
  // Real clock: moves machine time on towards the host's, no further than the
  // next due event or target.
  void CatchUp(Nanos target);

  Clock clock_;
  Memory memory_;
  DosHeap heap_;
  PortBus ports_;
  Cpu cpu_;
  Vga vga_;
  KeyboardBuffer keyboard_;
  std::vector<TimedDevice*> devices_;
  std::vector<IdleHook*> hooks_;
  Display* display_ = nullptr;
  Speaker* speaker_ = nullptr;
  HostWaiter* waiter_ = nullptr;
  PlotWatch* plot_watch_ = nullptr;
  std::optional<Nanos> recording_end_;
  CalendarDate start_date_;
  long days_passed_ = 0;
  bool said_behind_ = false;
  // Last, so that they go first: the host's parts hold on to the chips and the VGA.
  std::unique_ptr<Chipset> chipset_;
  std::unique_ptr<HostAttachment> host_;
};

// The one machine instance the program runs on.
Machine& TheMachine();
bool MachineInstalled();
void InstallMachine(std::unique_ptr<Machine> machine);
std::unique_ptr<Machine> RemoveMachine();

}  // namespace pc
