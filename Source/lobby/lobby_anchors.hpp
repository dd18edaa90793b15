#pragma once
// The built-in trust anchors of the lobby's TLS connections: public root certificates as PEM texts, taken
// from the build machine's CA bundle when the build is configured.
#include <span>
#include <string_view>

namespace morvellian::lobby {

[[nodiscard]] std::span<const std::string_view> BuiltInLobbyAnchors();

} // namespace morvellian::lobby
