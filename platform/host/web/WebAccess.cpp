/*
 * Decides who may type from text alone: the listening address and the token give a rule, and a
 * request's headers are then checked as that rule asks. HostIsLoopback and FromAnotherSite serve
 * the open rule, CarriesToken the token rule. Nothing here keeps state, and no name is looked up.
 */
#include "platform/host/web/WebAccess.h"

#include <arpa/inet.h>

#include <cstdint>

namespace host {

bool IsLoopbackAddress(std::string_view address) {
  if (address == "localhost" || address == "::1") return true;
  in_addr v4{};
  const std::string text(address);
  return inet_pton(AF_INET, text.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

TypingRule TypingRuleFor(std::string_view address, const std::optional<std::string>& token) {
  if (IsLoopbackAddress(address)) return TypingRule::kOpen;
  return token ? TypingRule::kToken : TypingRule::kViewOnly;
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
  // The shorter text is padded with zeros below, so without this a text that differs only by
  // trailing NULs would pass as equal.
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
  // The scheme's name is matched without regard to case, so "bearer" passes; the space after it is
  // required.
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    const char c = authorization[i];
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
    // What follows the scheme is compared with its port, so the same host name on another port
    // counts as another site.
    if (origin.substr(0, scheme.size()) == scheme) return origin.substr(scheme.size()) != host;
  }
  return true;  // "null" and anything else a browser sends for a page of no site
}

bool HostIsLoopback(std::string_view host) {
  std::string_view name = host;
  // [::1]:8080 gives ::1 and localhost:8080 gives localhost; an IPv6 address counts only in
  // brackets.
  if (!name.empty() && name.front() == '[') {
    const auto close = name.find(']');
    if (close == std::string_view::npos) return false;
    name = name.substr(1, close - 1);
  } else if (const auto colon = name.rfind(':'); colon != std::string_view::npos) {
    name = name.substr(0, colon);
  }
  return IsLoopbackAddress(name);
}

}  // namespace host
