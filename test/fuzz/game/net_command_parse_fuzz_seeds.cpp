// Writes the seed inputs of the command dispatch fuzz target: one message of every command kind of the
// player, item, world, portal, quest, join and chat commands, each from player slot 1 (the first byte),
// built with the game's own record writers.
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "missiles/town_portals.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "multiplayer/net_command.hpp"
#include "object_actions/object_actions.hpp"

namespace {

using namespace morvellian;

void Write(const std::filesystem::path &dir, const std::string &name, const std::vector<uint8_t> &record)
{
	std::ofstream out(dir / name, std::ios::binary);
	out.put(1);
	out.write(reinterpret_cast<const char *>(record.data()), static_cast<std::streamsize>(record.size()));
}

std::vector<uint8_t> GroundItem(uint8_t id, const NetItem &item)
{
	std::vector<uint8_t> record { id, 0, 1, 1, 5, 40, 41, 0, 0, 0, 0 };
	record.insert(record.end(), item.begin(), item.end());
	return record;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 2)
		return 2;
	const std::filesystem::path dir = argv[1];
	std::filesystem::create_directories(dir);
	NetItem sword {};
	sword[0] = 1;
	sword[4] = 101;
	// Every id whose record is tile and parameters, with parameters in range.
	for (uint8_t id = FirstNetCommandId; id <= LastNetCommandId; ++id) {
		const std::vector<uint8_t> record = EncodeCommandRecord(id, 40, 41, { 1, 1, 0, 0 });
		if (!record.empty())
			Write(dir, "id" + std::to_string(id), record);
	}
	Write(dir, "player-damage", { CmdPlayerDamage, 0, 64, 0, 0, 0, 0 });
	Write(dir, "monster-damage", EncodeCommandRecord(CmdMonsterDamage, 0, 0, { 0, 64, 0, 0 }));
	// An odd monster slot puts its packed delta record's hit points off a four-byte boundary.
	Write(dir, "monster-damage-odd", EncodeCommandRecord(CmdMonsterDamage, 0, 0, { 1, 64, 0, 0 }));
	Write(dir, "portal", EncodeCommandRecord(CmdActivatePortal, 40, 41, { 5, 1, 0, 0 }));
	Write(dir, "portal-closed", { CmdDeactivatePortal });
	for (const uint8_t id : { CmdPutItem, CmdSpawnItem, CmdNewFloorItem, CmdSyncPutItem })
		Write(dir, "item-at" + std::to_string(id), EncodeItemAtCommand(id, 40, 41, sword));
	for (const uint8_t id : { CmdEquipmentChange, CmdInventoryChange, CmdBeltChange })
		Write(dir, "belongings" + std::to_string(id), EncodeItemAtCommand(id, 0, 0, sword));
	for (const uint8_t id : { CmdRequestGetItem, CmdRequestAutoGetItem, CmdGetItem, CmdAutoGetItem, CmdDiscardGroundItem })
		Write(dir, "ground-item" + std::to_string(id), GroundItem(id, sword));
	Write(dir, "quest", EncodeQuestCommand(3, 2, true, 1, 0, 0));
	Write(dir, "summon", EncodeSummonCommand({ 40, 41, 0, 1, 5, 1234, 1, 2 }));
	// A golem cast whose parameter carries more than the spell level in its low byte.
	Write(dir, "golem-cast", EncodeCommandRecord(CmdSpawnGolem, 40, 41, { 0x0203, 0, 0, 0 }));
	// The world events and the object reports with their single-byte and tile records.
	for (const uint8_t id : { CmdLevel24WallOpened, CmdSecondTownEntranceOpened, CmdFirstTownEntranceOpened })
		Write(dir, "world-event" + std::to_string(id), { id });
	for (const uint8_t id : { CmdOpenDoor, CmdCloseDoor, CmdOperateObject, CmdBreakObject })
		Write(dir, "object-report" + std::to_string(id), EncodeCommandRecord(id, 40, 41, {}));
	Write(dir, "chat", { ChatMessage, 'h', 'i', 0 });
	Write(dir, "player-info", { CmdSendPlayerInfo, 0, 0, 4, 0, 1, 2, 3, 4 });
	return 0;
}
