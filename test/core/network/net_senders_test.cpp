/*
 * Checks the sender methods by reading back what they leave in the queue and in the message
 * buffers. Senders that use the repeat check compare a command with the last one remembered, and
 * ResetLastSentCommand starts a new tick by forgetting it. Clearing the queue does not clear that
 * memory, so a test that needs a fresh start must do both.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

#include "multiplayer/multiplayer_services.hpp"

namespace morvellian {
namespace {

/// The commands the senders queued, by id and tile.
std::vector<std::tuple<int, int, int>> Sent(const MultiplayerServices &services)
{
	std::vector<std::tuple<int, int, int>> sent;
	for (const NetCommand &command : services.queuedCommands)
		sent.emplace_back(command.id, command.x, command.y);
	return sent;
}

// Walks through the suppression rule with one services object, so the remembered command carries
// over from step to step.
TEST(NetSendersTest, RepeatedCheckedCommandsGoOutOncePerTick)
{
	MultiplayerServices services;
	services.SendLocationCommand(true, CmdWalk, 5, 6);
	services.SendLocationCommand(true, CmdWalk, 5, 6);
	EXPECT_EQ(Sent(services), (std::vector<std::tuple<int, int, int>> { { CmdWalk, 5, 6 } })) << "the same walk within one tick";
	services.ResetLastSentCommand();
	services.SendLocationCommand(true, CmdWalk, 5, 6);
	// Only the latest command is remembered, so this other tile makes the walk back to 5, 6 count
	// as new. One walk before the reset and three after it give 4.
	services.SendLocationCommand(true, CmdWalk, 7, 6);
	services.SendLocationCommand(true, CmdWalk, 5, 6);
	EXPECT_EQ(Sent(services).size(), 4u) << "the next tick, and a different tile in between, send again";

	services.queuedCommands.clear();
	services.SendParam1Command(true, CmdAttackMonster, 12);
	services.SendParam1Command(true, CmdAttackMonster, 12);
	services.SendParam1Command(true, CmdAttackMonster, 13);
	services.SendParam4Command(true, CmdSpellAtMonster, 12, 3, 0, 0);
	services.SendParam4Command(true, CmdSpellAtMonster, 12, 3, 0, 0);
	// The attacks on 12 and 13 and one spell remain; the repeat of the first attack and that of
	// the spell are held back.
	EXPECT_EQ(services.queuedCommands.size(), 3u);

	// Ids outside the compared set are never suppressed.
	services.queuedCommands.clear();
	// Two rounds of four commands, all of which must arrive, hence 8.
	for (int i = 0; i < 2; ++i) {
		services.SendNetCommand(true, CmdManaShieldOn);
		services.SendParam4Command(true, CmdNewLevel, 2, 5);
		services.SendLocationParam2Command(false, CmdPlayerLocation, 9, 9, 1, 0);
		services.SendParam1Command(true, CmdSetStrength, 40);
	}
	EXPECT_EQ(services.queuedCommands.size(), 8u);

	// The two-parameter sender skips the check even for a compared id.
	services.queuedCommands.clear();
	// Forgets the earlier commands, so both sends below start from a clean memory.
	services.ResetLastSentCommand();
	services.SendParam2Command(true, CmdAttackMonster, 12, 0);
	services.SendParam2Command(true, CmdAttackMonster, 12, 0);
	EXPECT_EQ(services.queuedCommands.size(), 2u);
}

// The forms differ only in how many parameters they take, and all queue the same kind of command.
// Parameters not given must read as 0, and so must the tile in the form without a location.
TEST(NetSendersTest, EachLocationFormCarriesItsParametersAndZerosTheRest)
{
	MultiplayerServices services;
	services.SendLocationCommand(false, CmdPlayerLocation, 1, 2);
	services.SendLocationParam1Command(false, CmdPlayerLocation, 1, 2, 3);
	services.SendLocationParam2Command(false, CmdPlayerLocation, 1, 2, 3, 4);
	services.SendLocationParam3Command(false, CmdPlayerLocation, 1, 2, 3, 4, 5);
	services.SendLocationParam4Command(false, CmdPlayerLocation, 1, 2, 3, 4, 5, 6);
	services.SendParam2Command(false, CmdSpellLevel, 7, 8);
	std::vector<std::vector<int32_t>> sent;
	for (const NetCommand &command : services.queuedCommands)
		sent.push_back({ command.id, command.x, command.y, command.params[0], command.params[1], command.params[2], command.params[3] });
	const std::vector<std::vector<int32_t>> expected {
		{ CmdPlayerLocation, 1, 2, 0, 0, 0, 0 },
		{ CmdPlayerLocation, 1, 2, 3, 0, 0, 0 },
		{ CmdPlayerLocation, 1, 2, 3, 4, 0, 0 },
		{ CmdPlayerLocation, 1, 2, 3, 4, 5, 0 },
		{ CmdPlayerLocation, 1, 2, 3, 4, 5, 6 },
		{ CmdSpellLevel, 0, 0, 7, 8, 0, 0 },
	};
	EXPECT_EQ(sent, expected);
}

/// The records waiting in a message buffer, one after another.
std::vector<uint8_t> Buffered(NetMessageBuffer &buffer)
{
	std::vector<uint8_t> bytes;
	// Room for a full buffer, so one call empties it. Reading therefore consumes the records.
	std::size_t room = NetMessageBuffer::Capacity;
	buffer.TakeInto(bytes, room);
	return bytes;
}

// The damage takes four bytes after the 16-bit monster number 199, giving seven bytes per blow.
// Passing false puts both records in the low-priority buffer and leaves the other one empty.
TEST(NetSendersTest, MonsterDamageGoesOutWholeInItsOwnRecordEveryTime)
{
	MultiplayerServices services;
	for (int i = 0; i < 2; ++i)
		services.SendMonsterDamage(false, 199, 0x01020304);
	EXPECT_EQ(Buffered(services.lowPriorityMessages), (std::vector<uint8_t> { 32, 199, 0, 4, 3, 2, 1, 32, 199, 0, 4, 3, 2, 1 }))
	    << "the 32-bit damage is not cut to a 16-bit parameter, and a second blow is not taken for a repeat";
	EXPECT_EQ(services.highPriorityMessages.used(), 0u);
}

} // namespace
} // namespace morvellian
