/*
 * Settles whether a request may type. The rule is chosen once, from the listening address and the
 * token, when WebView is built; its key handler then applies it to each request. Under the token
 * rule that means CarriesToken, with a failure noted by Refused and a success by Taken; under the
 * open rule the Host and Origin headers are checked instead. TokenGuesses has no lock of its own,
 * so WebView calls it with the server's mutex held.
 */
#include "platform/host/web/WebAccess.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace host {

bool IsLoopbackAddress(std::string_view address) {
  if (address == "localhost" || address == "::1") return true;
  in_addr v4{};
  // inet_pton needs a terminated string, which a string_view does not promise.
  const std::string text(address);
  return inet_pton(AF_INET, text.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

TypingRule TypingRuleFor(std::string_view address, const std::optional<std::string>& token) {
  if (token) return TypingRule::kToken;
  return IsLoopbackAddress(address) ? TypingRule::kOpen : TypingRule::kViewOnly;
}

const char* TypingRuleName(TypingRule rule) {
  switch (rule) {
    case TypingRule::kOpen:
      return "open";
    case TypingRule::kToken:
      return "token";
    case TypingRule::kViewOnly:
      return "view only";
  }
  return "view only";
}

bool SameSecret(std::string_view given, std::string_view secret) {
  // Every character of the longer is looked at, and the lengths count in the
  // same sum, so the time tells nothing of where they part.
  const std::size_t length = given.size() > secret.size() ? given.size() : secret.size();
  // The shorter text is padded with zeros below, so without this a text and the same text with a
  // NUL after it would match. Bits are only ever added, so a difference once found stays.
  unsigned difference = given.size() == secret.size() ? 0 : 1;
  for (std::size_t i = 0; i < length; ++i) {
    const auto a = static_cast<unsigned char>(i < given.size() ? given[i] : 0);
    const auto b = static_cast<unsigned char>(i < secret.size() ? secret[i] : 0);
    difference |= static_cast<unsigned>(a ^ b);
  }
  return difference == 0;
}

bool CarriesToken(std::string_view authorization, std::string_view token) {
  constexpr std::string_view kScheme = "Bearer ";
  if (authorization.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    const char c = authorization[i];
    // The scheme matches in either case, so "BEARER abc" passes as well.
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    const char want = kScheme[i] >= 'A' && kScheme[i] <= 'Z'
                          ? static_cast<char>(kScheme[i] - 'A' + 'a')
                          : kScheme[i];
    if (lower != want) return false;
  }
  std::string_view given = authorization.substr(kScheme.size());
  while (!given.empty() && given.front() == ' ') given.remove_prefix(1);
  while (!given.empty() && given.back() == ' ') given.remove_suffix(1);
  return SameSecret(given, token);
}

bool FromAnotherSite(std::string_view origin, std::string_view host) {
  if (origin.empty()) return false;
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (origin.substr(0, scheme.size()) == scheme) return origin.substr(scheme.size()) != host;
  }
  return true;  // "null" and anything else a browser sends for a page of no site
}

bool HostIsLoopback(std::string_view host) {
  std::string_view name = host;
  // An IPv6 host has colons of its own, so its end is the bracket: "[::1]:8080" gives "::1".
  if (!name.empty() && name.front() == '[') {
    const auto close = name.find(']');
    if (close == std::string_view::npos) return false;
    name = name.substr(1, close - 1);
  } else if (const auto colon = name.rfind(':'); colon != std::string_view::npos) {
    name = name.substr(0, colon);
  }
  return IsLoopbackAddress(name);
}

TokenGuesses::Clock::duration TokenGuesses::Refused(const std::string& address,
                                                    Clock::time_point now) {
  // The period runs from the first refusal since the last line, not from a fixed clock.
  if (tallied_ == 0) tally_began_ = now;
  ++tallied_;
  ++tally_[address];
  auto found = guessers_.find(address);
  if (found == guessers_.end()) {
    if (guessers_.size() >= kMostAddresses) {
      const auto quietest = std::min_element(
          guessers_.begin(), guessers_.end(),
          [](const auto& a, const auto& b) { return a.second.Last < b.second.Last; });
      // An address dropped here starts again from the first delay if it returns.
      guessers_.erase(quietest);
    }
    found = guessers_.emplace(address, Guesser{}).first;
  }
  Guesser& guesser = found->second;
  if (guesser.Wrong > 0 && now - guesser.Last > kForgotten) guesser.Wrong = 0;
  guesser.Last = now;
  // The count before this guess sets the delay: 50 ms, 100 ms, 200 ms, up to 6.4 s for the eighth,
  // then 10 s. The cap of 20 keeps the shift in range however long the row.
  const int doublings = std::min(guesser.Wrong++, 20);
  const Clock::duration delay = kFirstDelay * (1L << doublings);
  return std::min<Clock::duration>(delay, kLongestDelay);
}

void TokenGuesses::Taken(const std::string& address) {
  // Only the row of wrong tokens is dropped; refusals already tallied are still reported.
  guessers_.erase(address);
}

std::optional<std::string> TokenGuesses::Tally(Clock::time_point now, bool now_or_never) {
  if (tallied_ == 0 || (!now_or_never && now - tally_began_ < kTallyPeriod)) return std::nullopt;
  std::vector<std::pair<long, std::string>> most;
  for (const auto& [address, count] : tally_) most.emplace_back(count, address);
  std::sort(most.begin(), most.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  constexpr std::size_t kNamed = 5;
  std::string line = "skyrx: the web view refused " + std::to_string(tallied_) + " wrong token" +
                     (tallied_ == 1 ? "" : "s") + " in the last minute, from ";
  for (std::size_t i = 0; i < most.size() && i < kNamed; ++i)
    line += (i ? ", " : "") + most[i].second + " (" + std::to_string(most[i].first) + ")";
  if (most.size() > kNamed)
    line += " and " + std::to_string(most.size() - kNamed) + " more addresses";
  // The guessers stay, so delays go on growing from one line to the next.
  tally_.clear();
  tallied_ = 0;
  return line;
}

}  // namespace host
