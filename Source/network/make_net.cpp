/*
 * Picks and builds the back end for a provider. Offline games get a loopback directly, while the
 * other kinds get a cdwrap that is handed a maker function instead of a finished back end. A kind
 * without a transport falls back to a class that refuses to create or join and leaves the reason
 * in the SDL error.
 */
#include <SDL.h>

#include "network/base.hpp"
#include "network/base_protocol.hpp"
#include "network/cdwrap.hpp"
#include "network/loopback.hpp"
#include "network/net_abort.hpp"
#include "network/network.hpp"
#include "network/protocol_zt.hpp"
#include "network/tcp_client.hpp"
#include "network/zerotier_node.hpp"

namespace morvellian::net {

namespace {

/// The stand-in for a transport this build does not have yet: it can neither host nor join.
template <NetProvider Provider>
class missing_transport final : public base {
public:
	int create(std::string addrstr) override { return Refuse(addrstr); }
	int join(std::string addrstr) override { return Refuse(addrstr); }
	std::string MakeDefaultGameName() override { return {}; }
	NetResult<void> PollTransport() override { return {}; }
	NetResult<void> send(packet &pkt) override
	{
		(void)pkt;
		return std::unexpected(NetError("not connected", NetErrorMalformed));
	}
	bool IsHost() override { return false; }

private:
	static int Refuse(const std::string &addrstr)
	{
		(void)addrstr;
		// The text goes in as an argument of "%s", so a percent sign in it is not read as a
		// format.
		SDL_SetError("%s", UnavailableProviderText(Provider).c_str());
		// SNetCreateGame and JoinNetworkGame take -1 as failure and return false.
		return -1;
	}
};

std::unique_ptr<abstract_net> MakeTcpClient()
{
	return std::make_unique<tcp_client>();
}

template <NetProvider Provider>
std::unique_ptr<abstract_net> MakeMissingTransport()
{
	return std::make_unique<missing_transport<Provider>>();
}

/// The serverless peer protocol over the ZeroTier transport, or the refusal when no node library is installed.
std::unique_ptr<abstract_net> MakeZeroTierNet()
{
	if (!HasZeroTierNodeLibrary())
		return MakeMissingTransport<NetProvider::ZeroTier>();
	return std::make_unique<base_protocol<protocol_zt>>();
}

NetMaker PublicLobbyMaker = MakeMissingTransport<NetProvider::PublicLobby>;

} // namespace

NetMaker SetPublicLobbyMaker(NetMaker maker)
{
	const NetMaker previous = PublicLobbyMaker;
	// Null restores the refusing maker, so PublicLobbyMaker can be called without a null check.
	PublicLobbyMaker = maker != nullptr ? maker : MakeMissingTransport<NetProvider::PublicLobby>;
	return previous;
}

std::unique_ptr<abstract_net> abstract_net::MakeNet(NetProvider provider)
{
	switch (provider) {
	case NetProvider::ZeroTier: return std::make_unique<cdwrap>(MakeZeroTierNet);
	case NetProvider::Tcp: return std::make_unique<cdwrap>(MakeTcpClient);
	case NetProvider::Offline: return std::make_unique<loopback>();
	// The maker is read at this point, so SetPublicLobbyMaker has to run before the lobby back end
	// is made.
	case NetProvider::PublicLobby: return std::make_unique<cdwrap>(PublicLobbyMaker);
	}
	// Reached only with a value outside the four enumerators.
	AbortNet("morvellian::net::abstract_net::MakeNet");
}

} // namespace morvellian::net
