// Who may do what on the web view. Looking is open to whoever reaches it.
// Typing keys is open too while it listens on a loopback address; beyond it,
// typing needs the token (SKYRX_WEB_TOKEN) from every peer, the loopback's
// included, and with no token set nobody types.
#pragma once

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

}  // namespace host
