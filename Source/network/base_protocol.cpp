/*
 * Packs and unpacks the payload of an info reply and holds the name query behind its player names.
 * The answering peer writes and the searching peer reads by the same offsets: game info at 0, name
 * fields from 40, game name from 168 to the end.
 */
#include "network/base_protocol.hpp"

namespace morvellian::net {

namespace {

PeerNameQuery NameQuery = nullptr;

uint32_t ReadU32(std::span<const uint8_t> bytes)
{
	// The first byte is the lowest whatever the machine's byte order: hex 28 00 00 00 reads as 40.
	return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 | static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

} // namespace

PeerNameQuery SetPeerNameQuery(PeerNameQuery query)
{
	const PeerNameQuery previous = NameQuery;
	NameQuery = query;
	return previous;
}

std::string PeerPlayerName(uint8_t playerId)
{
	return NameQuery != nullptr ? NameQuery(playerId) : std::string();
}

std::vector<uint8_t> BuildInfoReply(std::span<const uint8_t> gameInfo, const std::array<std::string, PeerTableSize> &names, std::string_view gameName)
{
	std::vector<uint8_t> payload(InfoReplyMinimumSize, 0);
	std::copy_n(gameInfo.begin(), std::min(gameInfo.size(), GameInfoSize), payload.begin());
	for (size_t player = 0; player < PeerTableSize; player++) {
		const std::string &name = names[player];
		// A name over 32 bytes is cut and fills its field without a closing zero. Player 2's field
		// starts at 40 + 2 * 32 = 104.
		std::copy_n(name.begin(), std::min(name.size(), PlayerNameFieldSize), payload.begin() + static_cast<std::ptrdiff_t>(GameInfoSize + player * PlayerNameFieldSize));
	}
	payload.insert(payload.end(), gameName.begin(), gameName.end());
	return payload;
}

std::optional<InfoReply> ReadInfoReply(std::span<const uint8_t> payload)
{
	// The length test goes first because ReadU32 takes its four bytes unchecked.
	if (payload.size() < InfoReplyMinimumSize || ReadU32(payload) != GameInfoSize)
		return std::nullopt;
	InfoReply reply;
	std::copy_n(payload.begin(), GameInfoSize, reply.gameInfo.begin());
	for (size_t player = 0; player < PeerTableSize; player++) {
		const std::span<const uint8_t> field = payload.subspan(GameInfoSize + player * PlayerNameFieldSize, PlayerNameFieldSize);
		const auto end = std::find(field.begin(), field.end(), 0);
		// Empty fields are skipped, so a position in playerNames is not a player id.
		if (end != field.begin())
			reply.playerNames.emplace_back(field.begin(), end);
	}
	const std::span<const uint8_t> name = payload.subspan(InfoReplyMinimumSize);
	reply.gameName.assign(name.begin(), name.end());
	return reply;
}

} // namespace morvellian::net
