// Who may do what on the web view. Looking is open to whoever reaches it.
// With a token set (SKYRX_WEB_TOKEN), typing needs it from every peer on every
// address, the loopback included: that is the bind behind an ssh tunnel or a
// proxy, where every peer looks local. Without one, typing is open on a
// loopback address and shut beyond it.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace host {

enum class TypingRule { kOpen, kToken, kViewOnly };

// 127.0.0.0/8, ::1 and localhost.
bool IsLoopbackAddress(std::string_view address);
TypingRule TypingRuleFor(std::string_view address, const std::optional<std::string>& token);
const char* TypingRuleName(TypingRule rule);  // "open", "token", "view only"

// Whether the request's Authorization header carries the token ("Bearer
// TOKEN"). The comparison takes as long whatever the first wrong character.
bool CarriesToken(std::string_view authorization, std::string_view token);
bool SameSecret(std::string_view given, std::string_view secret);

// A browser's request from a page of another site (an Origin that is not
// this server's own, as the Host header names it). Without an Origin it is
// no browser's cross-site request.
bool FromAnotherSite(std::string_view origin, std::string_view host);
// The Host header names this machine by a loopback name; a name that merely
// resolves to the loopback (a rebound DNS name) does not count.
bool HostIsLoopback(std::string_view host);

// Wrong tokens, by the address they came from: each one more from an address
// is answered later than the last (a guesser gets a handful a minute, a
// person who mistyped hardly notices), and what was refused is told once a
// minute. A right token from an address forgives it.
class TokenGuesses {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kFirstDelay = std::chrono::milliseconds(50);
  static constexpr auto kLongestDelay = std::chrono::seconds(10);
  // An address quiet this long starts again from the first delay.
  static constexpr auto kForgotten = std::chrono::minutes(10);
  static constexpr auto kTallyPeriod = std::chrono::minutes(1);
  // Addresses remembered at most; the longest quiet is forgotten first.
  static constexpr std::size_t kMostAddresses = 4096;

  // A wrong token from `address` at `now`: how long its answer waits.
  Clock::duration Refused(const std::string& address, Clock::time_point now);
  void Taken(const std::string& address);
  // The line to write when a minute of refusals is over (or, with `now_or_never`,
  // whatever was refused since the last line); none when nothing was.
  std::optional<std::string> Tally(Clock::time_point now, bool now_or_never = false);

 private:
  struct Guesser {
    int Wrong = 0;  // in a row
    Clock::time_point Last{};
  };
  std::map<std::string, Guesser> guessers_;
  std::map<std::string, long> tally_;  // this minute's, by address
  long tallied_ = 0;
  Clock::time_point tally_began_{};
};

}  // namespace host
