#pragma once
// A ZeroTier node for the headless peers of the end-to-end tests, in place of the node library: each peer
// process is node INDEX of COUNT on the loopback interface, with the address ::ffff:127.0.0.(10 + INDEX)
// and the port PORT that all of them share. Its start creates the storage folder and then raises, from a
// thread of its own as the library's event thread would, node online, network ready and a direct path to
// every other node; a discovery datagram goes to every node's address, as the multicast group would carry
// it. A peer's link-layer address and latency follow from its index.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvellian::test {

/// The address of node `index`.
[[nodiscard]] std::array<uint8_t, 16> LoopbackZeroTierAddress(int index);

/// Installs the node for "INDEX/COUNT/PORT"; false with the error text for a malformed one.
bool InstallLoopbackZeroTierNode(std::string_view spec, std::string &error);

} // namespace morvellian::test
