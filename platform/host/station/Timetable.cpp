/*
 * Works through a daily list of charts on machine time: it has the radio tuned ahead of each
 * entry, clears the screen when no start tone will, labels the chart for the desk and types the
 * grab when no stop tone has done it. An entry goes from waiting to held to grabbing and back,
 * though a grab made by the stop tone skips the grabbing phase. RunUntil drives this, taking one
 * step after another while NextEventTime is due, and Written reports a finished grab from outside.
 * At most one entry is held, and next_ is the one to be tuned after it. Publish copies the visible
 * state under a lock for Now and Readout.
 */
#include "platform/host/station/Timetable.h"

#include <algorithm>
#include <cstdio>

namespace host {

namespace {

constexpr std::int64_t kDay = 24 * 60 * 60;
constexpr std::uint8_t kClear = 'c', kGrab = 'g';

std::string TimeOfDay(std::int64_t utc) {
  // % keeps the sign of its left side, so the day is added and the remainder taken again: -1 gives
  // 86399, shown as 23:59:59.
  const std::int64_t seconds = (utc % kDay + kDay) % kDay;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

// Minutes are cut off, not rounded: 119 gives "119 s" and 179 gives "2 min".
std::string Duration(std::int64_t seconds) {
  if (seconds < 120) return std::to_string(seconds) + " s";
  return std::to_string(seconds / 60) + " min";
}

}  // namespace

Timetable::Timetable(pc::Machine& machine, std::vector<TimetableEntry> entries, LocalDateTime start,
                     TimetableTimes times, TimetableOperator listener, ChartDesk* desk, Tuner* rig)
    : machine_(machine),
      entries_(std::move(entries)),
      station_(machine.clock(), start),
      times_(times),
      listener_(std::move(listener)),
      desk_(desk),
      rig_(rig) {
  // After takes index order for time order, so the entries must be sorted; those with equal starts
  // keep the order given. The list must not be empty, since the slot arithmetic reads entry 0
  // without asking.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const auto& a, const auto& b) { return a.StartMinute < b.StartMinute; });
  // An entry already under way at the start is picked up, and TakeNext then treats it as late.
  next_ = FirstEndingAfter(station_.UtcSeconds(machine.clock().Now()));
  // Clears from before this moment are taken as dealt with, or the first tuning would be preceded
  // by a grab.
  clears_seen_ = clears_at_grab_ = listener_.Clears();
  Publish();
}

std::int64_t Timetable::EndUtc(const Slot& slot) const {
  return slot.StartUtc + std::int64_t{EntryOf(slot).Minutes} * 60;
}

// The slot's own start gives back its midnight: an entry at minute 270 began 16200 seconds after
// it. After the last entry comes entry 0 a day later, so a list of one entry follows itself.
Timetable::Slot Timetable::After(const Slot& slot) const {
  const std::int64_t midnight = slot.StartUtc - std::int64_t{EntryOf(slot).StartMinute} * 60;
  if (slot.Entry + 1 < entries_.size())
    return {slot.Entry + 1, midnight + std::int64_t{entries_[slot.Entry + 1].StartMinute} * 60};
  return {0, midnight + kDay + std::int64_t{entries_[0].StartMinute} * 60};
}

Timetable::Slot Timetable::FirstEndingAfter(std::int64_t utc) const {
  // From yesterday: an entry of yesterday may run past midnight.
  const std::int64_t yesterday = (utc / kDay - 1) * kDay;
  // An entry at 23:50 lasting 20 minutes still runs at 00:05, so beginning with today's entries
  // would miss it. An entry ending exactly at utc counts as over.
  Slot slot{0, yesterday + std::int64_t{entries_[0].StartMinute} * 60};
  while (EndUtc(slot) <= utc) slot = After(slot);
  return slot;
}

pc::Nanos Timetable::TuneTime(const Slot& slot) const {
  return MachineTime(slot.StartUtc - times_.LeadSeconds);
}

// A chart that began gets the whole overrun for its stop tone. One not heard is grabbed at its
// end, or later if the next tuning leaves room, but never past the overrun. With an end at 05:00
// and 120 s of overrun, a next tuning at 04:59 gives 05:00, one at 05:01 gives 05:01 and one at
// 05:10 gives 05:02. Needs a held entry.
pc::Nanos Timetable::GrabTime() const {
  const pc::Nanos overrun = MachineTime(EndUtc(held_->At) + times_.OverrunSeconds);
  if (held_->Begun) return overrun;
  return std::min(overrun, std::max(MachineTime(EndUtc(held_->At)), TuneTime(next_)));
}

// Every time returned here must be used up by the Step it causes, through a flag, a new phase or a
// later next_; otherwise the loop in RunUntil would not end.
pc::Nanos Timetable::NextEventTime() const {
  if (woken_) return *woken_;
  switch (phase_) {
    case Phase::kWaiting:
      return TuneTime(next_);
    case Phase::kHeld: {
      pc::Nanos next = pc::kNever;
      if (!held_->Begun && !held_->Started) next = MachineTime(held_->At.StartUtc);
      if (!held_->Grabbed) next = std::min(next, GrabTime());
      if (!wait_told_) next = std::min(next, TuneTime(next_));
      return next;
    }
    case Phase::kGrabbing:
      return grab_typed_at_ + kGrabWait;
  }
  return pc::kNever;
}

void Timetable::RunUntil(pc::Nanos now) {
  // A key held back by Press goes first, once the receiver has emptied the buffer.
  if (waiting_key_ && !machine_.keyboard().KeyAvailable()) {
    const std::uint8_t key = *waiting_key_;
    waiting_key_.reset();
    Press(key);
  }
  // Clears are counted before any step, so that a start tone already heard decides whether the
  // entry has begun when its start or grab falls due.
  NoticeClears(now);
  while (NextEventTime() <= now) Step(now);
  Publish();
}

void Timetable::Step(pc::Nanos now) {
  // The wake-up set by Written serves once. It can bring a step before the phase's own time, which
  // is why each case below compares the times again.
  woken_.reset();
  switch (phase_) {
    case Phase::kWaiting:
      if (now >= TuneTime(next_)) TakeNext(now);
      break;
    case Phase::kHeld:
      if (!held_->Begun && !held_->Started && now >= MachineTime(held_->At.StartUtc)) {
        // Marks the start as handled even if nothing else happens, so that it is not due again.
        held_->Started = true;
        if (EntryOf(held_->At).NoTones) {
          Begin(now, "sends no tones: screen cleared at its start");
        } else if (!held_->AfterCut) {
          // The rest of a chart grabbed before tuning may still be coming:
          // then its stop tone is that chart's, and the entry waits for its own.
          held_->Due = true;
          if (desk_) {
            // Marked here as well, so that Release takes the label back from the desk.
            held_->Labelled = true;
            desk_->Due(LabelOf(*held_));
          }
        }
        break;
      }
      if (!held_->Grabbed && now >= GrabTime()) {
        GrabHeld(now);
        break;
      }
      if (!wait_told_ && now >= TuneTime(next_)) {
        wait_told_ = true;
        Report(now, Named(next_) + " waits: the rig stays with " + Named(held_->At) +
                        " until its chart is grabbed");
      }
      break;
    case Phase::kGrabbing:
      if (now >= grab_typed_at_ + kGrabWait) {
        Report(now, "g typed but no grab file written; going on");
        // Without this the same clears would still look like an ungrabbed chart, and TakeNext
        // would type another grab for it.
        clears_at_grab_ = clears_seen_;
        Release();
      }
      break;
  }
}

// Compares the listener's running count with the last one seen, so several clears between two
// calls are noticed as one. Outside the held phase only the count is kept, for TakeNext to
// compare.
void Timetable::NoticeClears(pc::Nanos now) {
  const std::uint64_t clears = listener_.Clears();
  if (clears == clears_seen_) return;
  clears_seen_ = clears;
  if (phase_ != Phase::kHeld) return;
  if (now >= MachineTime(EndUtc(held_->At))) {
    // A start tone after the entry's end is another chart's: the entry's own,
    // if it came, was cleared before anyone grabbed it.
    Report(now, Named(held_->At) + (held_->Begun ? ": its chart was cleared by a start tone "
                                                   "after its end before it was grabbed"
                                                 : " was not heard before a start tone after "
                                                   "its end"));
    Release();
    return;
  }
  // A start tone before the entry's end counts as its own, even one that comes during the lead.
  held_->Begun = true;
  Label(held_->Late);
}

// Does one of three things: grabs an unlisted chart first and leaves next_ alone, drops an entry
// whose time has passed, or holds the entry and has the radio tuned.
void Timetable::TakeNext(pc::Nanos now) {
  if (clears_seen_ > clears_at_grab_) {
    // The operator is receiving a chart the timetable does not list.
    Report(now, "the chart on the screen is grabbed before the rig is tuned for " + Named(next_));
    // Remembered across the grab; the entry held afterwards carries it as AfterCut, so a stop tone
    // heard before its own start tone is not taken for its own.
    cut_ = true;
    Press(kGrab);
    phase_ = Phase::kGrabbing;
    grab_typed_at_ = now;
    return;
  }
  const Slot slot = next_;
  // Moved on before the check for a missed entry, so that a missed one is not tried again.
  // GrabTime also relies on next_ being the entry after the held one.
  next_ = After(next_);
  const bool waited = wait_told_;
  wait_told_ = false;
  const bool after_cut = cut_;
  cut_ = false;
  if (now >= MachineTime(EndUtc(slot))) {
    Report(now, Named(slot) + " missed: the chart before it was still being received");
    return;
  }
  const TimetableEntry& entry = EntryOf(slot);
  // The list gives the station's frequency and the rig needs the dial: with an offset of -1900 Hz,
  // 7880000 becomes 7878100.
  const std::int64_t dial = entry.FrequencyHz + times_.DialOffsetHz;
  // Late by the clock's seconds: a host that wakes the machine a moment after
  // the start it asked for (no lead) has not missed the start tone.
  const bool late = station_.UtcSeconds(now) > slot.StartUtc;
  held_ = Held{slot, late};
  held_->AfterCut = after_cut;
  // Shared, because the rig may answer after this entry has been released.
  held_->Tuning = std::make_shared<TuningNote>(dial, rig_ != nullptr);
  phase_ = Phase::kHeld;
  std::string late_by;
  if (late) {
    // Its start tone has gone by: the chart runs from now, and its stop tone
    // grabs it all the same.
    const std::int64_t after = station_.UtcSeconds(now) - slot.StartUtc;
    late_by = ", " + Duration(after) + " after its start" +
              (waited ? " (the chart before it was still being received)" : "");
  }
  const std::string asked = KilohertzText(dial) + " kHz USB";
  if (rig_) {
    // One line once the rig has answered, saying what it did.
    const std::string line = Line(now, Named(slot) + ": rig to " + asked);
    // The callback runs on the rig's thread, so it captures copies and the shared note and touches
    // no member of the timetable.
    rig_->Tune({dial,
                entry.Station + " " + entry.Title + " at " + ClockText(entry.StartMinute) + " UTC",
                [line, late_by, note = held_->Tuning](const TuneAnswer& answer) {
                  note->Answer(answer.Answered, answer.Said);
                  const std::string outcome = answer.Taken      ? ""
                                              : answer.Answered ? ": " + answer.Said
                                                                : " failed: " + answer.Said;
                  std::fprintf(stderr, "%s%s%s\n", line.c_str(), outcome.c_str(), late_by.c_str());
                },
                entry.FrequenciesHz});
  } else {
    Report(now, Named(slot) + ": tune the radio to " + asked + late_by);
  }
  // An entry tuned in time now waits for its start tone or its start time; a late one has to be
  // begun here.
  if (!late) return;
  listener_.Arm();
  Begin(now, "late: screen cleared");
}

// Stands in for the start tone: types the clear and marks the held entry as begun, which gives it
// the full overrun before a grab.
void Timetable::Begin(pc::Nanos now, const std::string& why) {
  Press(kClear);
  held_->Begun = true;
  Label(held_->Late);
  Report(now, Named(held_->At) + " " + why);
}

void Timetable::GrabHeld(pc::Nanos now) {
  const std::int64_t by = station_.UtcSeconds(now);
  if (held_->Begun) {
    Report(now, Named(held_->At) + ": no stop tone by " + TimeOfDay(by) + ", grab typed");
  } else {
    // Its slot ends unheard: the screen holds what came, and is filed as the entry's.
    Label(held_->Late);
    Report(now, Named(held_->At) + " not heard by " + TimeOfDay(by) + ": grab typed all the same");
  }
  held_->Grabbed = true;
  Press(kGrab);
  phase_ = Phase::kGrabbing;
  // The wait for the file counts from here, even if Press had to hold the key back.
  grab_typed_at_ = now;
}

// Handles any grab file, whether or not the timetable typed the key. In the waiting phase it only
// brings the counts up to date and wakes the next step.
void Timetable::Written(const std::string& name) {
  const pc::Nanos now = machine_.clock().Now();
  // Has to come before the count is copied: a start tone not yet noticed may be what begins the
  // held entry, and decides below whether this grab is its own.
  NoticeClears(now);
  clears_at_grab_ = clears_seen_;
  if (phase_ == Phase::kGrabbing) Report(now, name + " written");
  // A grab before the held entry's chart began (the end of the chart before
  // it, on its frequency, during the lead) is not the entry's; one after its
  // start is, start tone heard or not.
  if (phase_ == Phase::kGrabbing || (phase_ == Phase::kHeld && (held_->Begun || held_->Due)))
    Release();
  // Makes the next step due at once, so an entry that waited for this grab is tuned without delay.
  woken_ = now;
  Publish();
}

void Timetable::Release() {
  // Only an entry that gave the desk a label takes it back.
  if (held_ && held_->Labelled && desk_) desk_->Label(std::nullopt);
  held_.reset();
  phase_ = Phase::kWaiting;
}

void Timetable::Press(std::uint8_t key) {
  // The receiver takes the last of the keys typed within a line: one typed
  // over another's would be lost, so it waits for the buffer to empty.
  if (machine_.keyboard().KeyAvailable()) {
    // There is room for one waiting key, and a newer one replaces it.
    waiting_key_ = key;
    return;
  }
  // The desk is told only when the key is really typed; a key held back passes through here again
  // from RunUntil.
  if (key == kGrab && desk_) desk_->Expect(ChartEnd::kTimetable);
  machine_.keyboard().TypeCharacter(key);
}

void Timetable::Label(bool late) {
  if (!desk_ || !held_) return;
  held_->Labelled = true;
  ChartLabel label = LabelOf(*held_);
  label.Late = late;
  desk_->Label(std::move(label));
}

ChartLabel Timetable::LabelOf(const Held& held) const {
  const TimetableEntry& entry = EntryOf(held.At);
  return ChartLabel{entry.Station, entry.Title, held.At.StartUtc, held.Late, held.Tuning};
}

ScheduledChart Timetable::Shown(const Slot& slot, bool late) const {
  const TimetableEntry& entry = EntryOf(slot);
  return {entry.Station,     entry.Title,
          slot.StartUtc,     EndUtc(slot),
          entry.FrequencyHz, entry.FrequencyHz + times_.DialOffsetHz,
          entry.NoTones,     late};
}

std::string Timetable::Named(const Slot& slot) const {
  const TimetableEntry& entry = EntryOf(slot);
  return entry.Station + " " + entry.Title + " (" + ClockText(entry.StartMinute) + " UTC, " +
         std::to_string(entry.Minutes) + " min, " + KilohertzText(entry.FrequencyHz) + " kHz)";
}

// Kept apart from Report because the rig's callback prints such a line later, with the outcome
// added.
std::string Timetable::Line(pc::Nanos now, const std::string& what) const {
  return "timetable at " + TimeOfDay(station_.UtcSeconds(now)) + " UTC: " + what;
}

void Timetable::Report(pc::Nanos now, const std::string& what) const {
  std::fprintf(stderr, "%s\n", Line(now, what).c_str());
}

void Timetable::Publish() {
  TimetableNow shown;
  if (held_) shown.Current = Shown(held_->At, held_->Late);
  shown.Next = Shown(next_, false);
  // The copy is built before the lock is taken, so readers wait only for the move.
  std::lock_guard lock(shown_mutex_);
  shown_ = std::move(shown);
}

TimetableNow Timetable::Now() const {
  std::lock_guard lock(shown_mutex_);
  return shown_;
}

std::string Timetable::Readout() const {
  const TimetableNow shown = Now();
  auto text = [](const ScheduledChart& chart) {
    // The start's minute of the day comes from its seconds past midnight: 16200 gives 270, which
    // is 04:30.
    return chart.Station + " " + chart.Title + " " +
           ClockText(static_cast<int>(chart.StartUtc % kDay / 60)) + " UTC, " +
           KilohertzText(chart.FrequencyHz) + " kHz";
  };
  if (shown.Current) return "timetable: " + text(*shown.Current);
  // Next can be read without a check because Publish fills it each time, first in the constructor.
  return "timetable: next " + text(*shown.Next);
}

}  // namespace host
