/*
 * Keeps the current provider and its leave-logged flag behind one mutex. SetNetworkProvider also
 * registers the leave and destroy calls as fatal-error hooks; both return true when no provider is
 * left. Leaving keeps the object, and only destroying or replacing it lets it go.
 */
#include "mvlnet/network.hpp"

#include <cctype>
#include <mutex>

#include <fmt/format.h>

#include "engine/fatal_error.hpp"
#include "utils/log.hpp"
#include "utils/sdl_mutex.hpp"

namespace morvellian {

namespace {

SdlMutex &NetworkMutex()
{
	static SdlMutex mutex;
	return mutex;
}

std::unique_ptr<NetworkProvider> networkObject;
bool leaveAnnounced = false;

} // namespace

std::string LeaveReasonText(uint32_t reason)
{
	switch (reason) {
	case 3:
		return "normal exit";
	case 0x40000004:
		return "Vhorak defeated";
	case 0x40000006:
		return "connection timeout";
	default:
		// Padded to eight digits: 5 gives "code 0x00000005".
		return fmt::format("code 0x{:08X}", reason);
	}
}

void SetNetworkProvider(std::unique_ptr<NetworkProvider> provider)
{
	{
		std::lock_guard lock(NetworkMutex());
		networkObject = std::move(provider);
		leaveAnnounced = false;
	}
	// From now on there is a network game for the fatal-error path to leave.
	SetFatalErrorNetworkHooks(LeaveNetworkGame, DestroyNetworkProvider);
}

bool LeaveNetworkGame(uint32_t reason)
{
	std::lock_guard lock(NetworkMutex());
	if (networkObject == nullptr)
		return true;
	// Only the log line is limited to once per provider; LeaveGame is called each time.
	if (!leaveAnnounced) {
		std::string gameName(networkObject->GameName());
		for (char &c : gameName)
			c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
		LogInfo("Leaving {} multiplayer game '{}' (reason: {})", networkObject->DisplayName(), gameName, LeaveReasonText(reason));
		leaveAnnounced = true;
	}
	return networkObject->LeaveGame(reason);
}

bool DestroyNetworkProvider()
{
	// Declared outside the locked block, so the provider's destructor runs after the mutex is
	// released.
	std::unique_ptr<NetworkProvider> object;
	{
		std::lock_guard lock(NetworkMutex());
		object = std::move(networkObject);
	}
	return true;
}

} // namespace morvellian
