#pragma once
// What the TCP transport reads of the Network settings, through a query the options' owner installs.
#include <cstdint>
#include <string>

namespace morvellian::net {

/// The bind address (also the default game name) and the port the hosting server listens on (0: a free
/// port the system picks).
struct TcpSettings {
	std::string bindAddress = "0.0.0.0";
	uint16_t port = 6112;
};
using TcpSettingsQuery = TcpSettings (*)();
/// Installs the settings source; without one the defaults hold. Returns the previous one.
TcpSettingsQuery SetTcpSettingsQuery(TcpSettingsQuery query);

} // namespace morvellian::net
