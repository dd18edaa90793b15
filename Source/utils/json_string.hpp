#pragma once
// JSON string literals written by hand: the companion bridge's replies and the lobby's request bodies.
#include <string>
#include <string_view>

namespace morvellian {

/// Appends the text as a JSON string literal: quotes and backslashes escaped, bytes below 32 left out.
void AppendJsonString(std::string &out, std::string_view text);
[[nodiscard]] std::string QuoteJsonString(std::string_view text);

} // namespace morvellian
