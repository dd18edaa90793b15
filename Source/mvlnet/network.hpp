#pragma once
// The network object of a multiplayer game and the calls that leave and end it.
//
// A transport provides a `NetworkProvider`; the session holds at most one, under the network mutex.
// So far this holds what the fatal-error path needs: leaving the game and destroying the provider.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace morvellian {

class NetworkProvider {
public:
	virtual ~NetworkProvider() = default;
	/// The provider's display name, as used in log lines.
	[[nodiscard]] virtual std::string_view DisplayName() const = 0;
	/// The name of the game being played.
	[[nodiscard]] virtual std::string_view GameName() const = 0;
	/// Leaves the game with the reason; true on success.
	virtual bool LeaveGame(uint32_t reason) = 0;
};

/// Makes the provider the current network object, destroying the previous one; a fatal error then leaves
/// the game and destroys the object.
void SetNetworkProvider(std::unique_ptr<NetworkProvider> provider);

/// Leaves the game through the network object: true when there is none; the first leave is logged as
/// "Leaving {provider} multiplayer game '{GAME}' (reason: {text})".
bool LeaveNetworkGame(uint32_t reason);

/// Destroys the network object (nothing when there is none); returns true.
bool DestroyNetworkProvider();

/// The text of a leave reason: "normal exit" (3), "Vhorak defeated", "connection timeout" or "code 0x...".
std::string LeaveReasonText(uint32_t reason);

} // namespace morvellian
