#pragma once
// A network back end for tests: the messages it hands out come from a list, and what is sent or dropped is
// recorded (or every send fails).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "network/abstract_net.hpp"

namespace morvellian::test {

/// What the scripted back end saw and what it hands out.
struct Transport {
	std::deque<std::pair<uint8_t, std::vector<uint8_t>>> incoming;
	std::vector<std::pair<uint8_t, std::vector<uint8_t>>> sent;
	std::vector<std::pair<uint8_t, uint32_t>> dropped;
	bool sendFails = false;
	/// The turns: the capabilities reported, how many are under way, the turns sent, and the status and
	/// turn bytes of each slot handed out by a receive (which fails while `turnsThere` is false).
	net::NetCaps caps { 36, 0, 512, 0, 4, 1000000, 0, 10, 1 };
	uint32_t turnsInTransit = 0;
	std::vector<uint32_t> sentTurns;
	bool turnsThere = false;
	std::array<uint32_t, 4> turnStatus {};
	std::array<std::vector<uint8_t>, 4> turnBytes {};
	int turnReceives = 0;
	/// Runs inside each query of the turns in transit (on the thread that sends turns).
	std::function<void()> beforeTurnsInTransit;
};

/// A back end whose messages come from a list and whose sends are recorded (or fail).
class ScriptedNet final : public net::abstract_net {
public:
	explicit ScriptedNet(Transport &transport)
	    : transport_(transport)
	{
	}
	int create(std::string) override { return 0; }
	int join(std::string) override { return 0; }
	bool ReceiveMessage(uint8_t *sender, void **data, std::size_t *size) override
	{
		if (transport_.incoming.empty())
			return false;
		current_ = std::move(transport_.incoming.front());
		transport_.incoming.pop_front();
		*sender = current_.first;
		*data = current_.second.data();
		*size = current_.second.size();
		return true;
	}
	bool SNetSendMessage(uint8_t playerId, const void *data, std::size_t size) override
	{
		if (transport_.sendFails)
			return false;
		const auto *bytes = static_cast<const uint8_t *>(data);
		transport_.sent.emplace_back(playerId, std::vector<uint8_t>(bytes, bytes + size));
		return true;
	}
	bool SNetReceiveTurns(char **data, std::size_t *size, uint32_t *status) override
	{
		++transport_.turnReceives;
		for (std::size_t i = 0; i < 4; ++i) {
			status[i] = transport_.turnStatus[i];
			size[i] = transport_.turnBytes[i].size();
			data[i] = transport_.turnBytes[i].empty() ? nullptr : reinterpret_cast<char *>(transport_.turnBytes[i].data());
		}
		return transport_.turnsThere;
	}
	bool SNetSendTurn(char *data, std::size_t size) override
	{
		uint32_t turn = 0;
		std::memcpy(&turn, data, std::min(size, sizeof(turn)));
		transport_.sentTurns.push_back(turn);
		return true;
	}
	bool GetProviderCaps(net::NetCaps *caps) override
	{
		*caps = transport_.caps;
		return true;
	}
	bool SNetRegisterEventHandler(uint8_t, net::NetEventHandler) override { return true; }
	bool UnregisterEventHandler(uint8_t) override { return true; }
	bool LeaveGame(uint32_t) override { return true; }
	bool SNetDropPlayer(uint8_t playerId, uint32_t flags) override
	{
		transport_.dropped.emplace_back(playerId, flags);
		return true;
	}
	bool GetOwnerTurnsWaiting(uint32_t *turns) override
	{
		*turns = 0;
		return true;
	}
	bool SNetGetTurnsInTransit(uint32_t *turns) override
	{
		if (transport_.beforeTurnsInTransit)
			transport_.beforeTurnsInTransit();
		*turns = transport_.turnsInTransit;
		return true;
	}
	void SetupGameInfo(std::vector<uint8_t>) override { }
	std::string MakeDefaultGameName() override { return "scripted"; }
	void Poll() override { }
	void SetupPassword(std::string) override { }
	void ClearPassword() override { }
	net::NetLatencies GetLatencies(uint8_t) override { return {}; }

private:
	Transport &transport_;
	std::pair<uint8_t, std::vector<uint8_t>> current_;
};

} // namespace morvellian::test
