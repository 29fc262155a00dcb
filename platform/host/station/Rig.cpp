#include "platform/host/station/Rig.h"

#include <hamlib/rig.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace host {

namespace {

// How long the machine, switching off, lets the rig finish what it is doing.
constexpr auto kLastWords = std::chrono::seconds(3);

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

struct ModelSearch {
  std::string Wanted;  // lower case
  std::vector<std::pair<int, std::string>> Found;
};

int Compare(const struct rig_caps* caps, rig_ptr_t data) {
  auto& search = *static_cast<ModelSearch*>(data);
  const std::string model = caps->model_name ? caps->model_name : "";
  const std::string maker = caps->mfg_name ? caps->mfg_name : "";
  if (Lower(model) == search.Wanted || Lower(maker + " " + model) == search.Wanted)
    search.Found.push_back({static_cast<int>(caps->rig_model), maker + " " + model});
  return 1;  // on through the list
}

std::string KilohertzOf(double hz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f kHz", hz / 1000);
  return text;
}

std::string ModeOf(rmode_t mode, pbwidth_t width) {
  const char* name = rig_strrmode(mode);
  return std::string(name && *name ? name : "no mode") + " " + std::to_string(width) + " Hz";
}

// hamlib's words for a status, without the line end it adds.
std::string Reason(int status) {
  std::string text = rigerror2(status);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

void Say(const std::string& line) {
  std::fprintf(stderr, "rig: %s\n", line.c_str());
}

// The rig as the rig's thread holds it: opened when a tuning comes and it is
// not open, closed when it stops answering.
class RigLink {
 public:
  explicit RigLink(const RigModel& model) : model_(model) {}
  ~RigLink() { Close(); }
  RigLink(const RigLink&) = delete;
  RigLink& operator=(const RigLink&) = delete;

  TuneAnswer Tune(const Tuning& tuning) {
    TuneAnswer answer;
    if (!rig_ && !Open(answer)) return answer;
    const freq_t dial = static_cast<freq_t>(tuning.DialHz);
    // The dial first: a rig may take the mode it last had on a band when the
    // band changes.
    int status = rig_set_freq(rig_, RIG_VFO_CURR, dial);
    if (Gone(status, answer)) return answer;
    status = rig_set_mode(rig_, RIG_VFO_CURR, RIG_MODE_USB, Rig::kPassbandHz);
    if (Gone(status, answer)) return answer;
    freq_t freq = 0;
    rmode_t mode = RIG_MODE_NONE;
    pbwidth_t width = 0;
    status = rig_get_freq(rig_, RIG_VFO_CURR, &freq);
    if (Gone(status, answer)) return answer;
    if (status == RIG_OK) status = rig_get_mode(rig_, RIG_VFO_CURR, &mode, &width);
    if (Gone(status, answer)) return answer;
    answer.Answered = true;
    const std::string asked =
        KilohertzOf(dial) + " USB " + std::to_string(Rig::kPassbandHz) + " Hz";
    if (status != RIG_OK) {
      answer.Said = model_.Name + " was asked for " + asked +
                    " and cannot say what it has: " + Reason(status);
      return answer;
    }
    // A wider passband still holds the fax band; a narrower one cuts it.
    const bool dial_taken = std::abs(freq - dial) <= static_cast<double>(Rig::kDialTolerance);
    const bool mode_taken = mode == RIG_MODE_USB && (width <= 0 || width >= Rig::kPassbandHz);
    answer.Taken = dial_taken && mode_taken;
    const std::string has = KilohertzOf(freq) + " " + ModeOf(mode, width);
    answer.Said = answer.Taken
                      ? model_.Name + " has " + has
                      : model_.Name + " was asked for " + asked + " and has " + has + " instead";
    return answer;
  }

 private:
  bool Open(TuneAnswer& answer) {
    rig_ = rig_init(static_cast<rig_model_t>(model_.Number));
    if (!rig_) {
      answer.Said = "hamlib cannot drive " + model_.Name;
      return false;
    }
    if (!model_.Pathname.empty())
      rig_set_conf(rig_, rig_token_lookup(rig_, "rig_pathname"), model_.Pathname.c_str());
    if (model_.Baud > 0)
      rig_set_conf(rig_, rig_token_lookup(rig_, "serial_speed"),
                   std::to_string(model_.Baud).c_str());
    const int status = rig_open(rig_);
    if (status != RIG_OK) {
      answer.Said =
          "cannot open " + model_.Name + ": " + Reason(status) + "; tried again at the next entry";
      rig_cleanup(rig_);
      rig_ = nullptr;
      return false;
    }
    // What is read back must come from the rig, not from what hamlib last set.
    rig_set_cache_timeout_ms(rig_, HAMLIB_CACHE_ALL, 0);
    return true;
  }

  // A rig that does not answer, or answers nonsense, is closed and opened
  // again for the next tuning; a refusal (a mode it does not have) shows in
  // what it reads back.
  bool Gone(int status, TuneAnswer& answer) {
    const int code = std::abs(status);
    if (status == RIG_OK || RIG_IS_SOFT_ERRCODE(code)) return false;
    answer.Said =
        model_.Name + " stopped answering: " + Reason(status) + "; tried again at the next entry";
    Close();
    return true;
  }

  void Close() {
    if (!rig_) return;
    rig_close(rig_);
    rig_cleanup(rig_);
    rig_ = nullptr;
  }

  RigModel model_;
  RIG* rig_ = nullptr;
};

}  // namespace

struct Rig::Shared {
  RigModel Model;
  std::mutex Mutex;
  std::condition_variable Wake, Finished;
  std::optional<Tuning> Next;
  bool Stop = false, Done = false;
};

namespace {

void Work(std::shared_ptr<Rig::Shared> shared) {
  {
    RigLink link(shared->Model);
    for (;;) {
      Tuning tuning;
      {
        std::unique_lock lock(shared->Mutex);
        shared->Wake.wait(lock, [&] { return shared->Stop || shared->Next; });
        if (!shared->Next) break;
        tuning = std::move(*shared->Next);
        shared->Next.reset();
      }
      const TuneAnswer answer = link.Tune(tuning);
      if (tuning.Answered)
        tuning.Answered(answer);
      else if (!answer.Taken)
        Say(tuning.For + ": " + answer.Said);
    }
  }
  std::lock_guard lock(shared->Mutex);
  shared->Done = true;
  shared->Finished.notify_all();
}

}  // namespace

std::optional<RigModel> ResolveRig(const RigSetting& setting, bool debug, std::string& error) {
  rig_set_debug(debug ? RIG_DEBUG_TRACE : RIG_DEBUG_NONE);
  RigModel model;
  if (setting.Kind == RigKind::kOff) return std::nullopt;
  if (setting.Kind == RigKind::kRigctld) {
    // An IPv6 address goes in brackets before the port.
    const std::string host =
        setting.Host.find(':') != std::string::npos ? "[" + setting.Host + "]" : setting.Host;
    model.Number = RIG_MODEL_NETRIGCTL;
    model.Pathname = host + ":" + std::to_string(setting.Port);
    model.Name = "rigctld at " + model.Pathname;
    return model;
  }
  rig_load_all_backends();
  const std::string& wanted = setting.Model;
  const bool number =
      !wanted.empty() && wanted.size() <= 9 &&
      std::all_of(wanted.begin(), wanted.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (number) {
    const struct rig_caps* caps = rig_get_caps(static_cast<rig_model_t>(std::stoi(wanted)));
    if (!caps) {
      error = "SKYRX_RIG: hamlib has no rig model " + wanted + " (rigctl -l lists them)";
      return std::nullopt;
    }
    model.Number = std::stoi(wanted);
    model.Name = caps->model_name ? caps->model_name : wanted;
  } else {
    ModelSearch search{Lower(wanted), {}};
    rig_list_foreach(Compare, &search);
    if (search.Found.empty()) {
      error = "SKYRX_RIG: hamlib has no rig model named \"" + wanted + "\" (rigctl -l lists them)";
      return std::nullopt;
    }
    if (search.Found.size() > 1) {
      std::string names;
      for (const auto& [found, name] : search.Found)
        names += (names.empty() ? "" : ", ") + std::to_string(found) + " " + name;
      error = "SKYRX_RIG: \"" + wanted + "\" is more than one of hamlib's models (" + names +
              "): give its number";
      return std::nullopt;
    }
    model.Number = search.Found.front().first;
    model.Name = wanted;
  }
  model.Pathname = setting.Device;
  model.Baud = setting.Baud;
  if (!model.Pathname.empty()) model.Name += " on " + model.Pathname;
  return model;
}

Rig::Rig(RigModel model) : shared_(std::make_shared<Shared>()) {
  shared_->Model = std::move(model);
  thread_ = std::thread(Work, shared_);
}

Rig::~Rig() {
  std::unique_lock lock(shared_->Mutex);
  shared_->Stop = true;
  shared_->Wake.notify_all();
  // A rig that hangs (a serial port that never answers) is left to its thread,
  // which keeps its own share of what it works on.
  const bool done = shared_->Finished.wait_for(lock, kLastWords, [&] { return shared_->Done; });
  lock.unlock();
  if (done)
    thread_.join();
  else
    thread_.detach();
}

void Rig::Tune(const Tuning& tuning) {
  std::optional<Tuning> replaced;
  {
    std::lock_guard lock(shared_->Mutex);
    replaced = std::move(shared_->Next);
    shared_->Next = tuning;
    shared_->Wake.notify_all();
  }
  if (replaced && replaced->Answered)
    replaced->Answered({false, false, "a newer tuning came before the rig was reached"});
}

}  // namespace host
