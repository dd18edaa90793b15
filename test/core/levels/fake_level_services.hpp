/*
 * Answers the level code from public fields and keeps its requests in lists the test can read.
 * Most queries look up a value the test has set, while setters write to the same fields, so a
 * later query sees the change. Spawn calls append to lists that the occupancy queries search,
 * which lets a spawned object or monster block its tile. The constructor and destructor swap the
 * global services, so fakes that overlap must end in the reverse order of their creation.
 */
#pragma once
// A LevelServices fake for the level tests: quests, the game's kind and the local player are set by the
// test; spawned objects and monsters, level changes, commands and messages are recorded. It installs
// itself for its lifetime.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "levels/level_services.hpp"

namespace morvellian {

class FakeLevelServices : public LevelServices {
public:
	FakeLevelServices() { previous_ = SetLevelServices(this); }
	~FakeLevelServices() override { SetLevelServices(previous_); }

	bool IsMultiplayerGame() override { return multiplayer; }
	bool IsExpansionGame() override { return expansion; }
	bool IsSurvivorsMode() override { return survivors; }
	bool LacksFullQuests() override { return lacksFullQuests; }

	// Availability is a set of its own: giving a quest a state or a level does not make it
	// available here.
	bool QuestAvailableHere(int quest) override { return availableQuests.contains(quest); }
	// A quest the test has not set reads as 0. The contains() check keeps the lookup from adding
	// an entry to the map.
	int QuestState(int quest) override { return questStates.contains(quest) ? questStates[quest] : 0; }
	void SetQuestState(int quest, int state) override { questStates[quest] = state; }
	int QuestLevel(int quest) override { return questLevels.contains(quest) ? questLevels[quest] : 0; }
	uint8_t QuestSetLevel(int quest) override { return questSetLevels.contains(quest) ? questSetLevels[quest] : 0; }
	int SetLevelEntryDepth() override { return setLevelEntryDepth; }
	Point QuestPosition(int quest) override { return questPositions.contains(quest) ? questPositions[quest] : Point {}; }
	void SetQuestPosition(int quest, Point tile) override { questPositions[quest] = tile; }
	// Unlike the lookups above, reading a variable that is not set adds it to the map with the
	// value 0.
	uint8_t QuestVariable(int quest, int index) override { return questVariables[{ quest, index }]; }
	void SetQuestVariable(int quest, int index, uint8_t value) override { questVariables[{ quest, index }] = value; }

	// Returns a copy, so the caller can't change the test's player through it.
	LocalPlayerState LocalPlayer() override { return player; }
	// Only records the request; no level is generated or entered.
	void StartNewLevel(int kind, int level) override { levelChanges.push_back({ kind, level }); }
	void PlayerSpeak(int speech) override { speeches.push_back(speech); }

	// Commands with and without a tile share one list, which keeps their order; one without a tile
	// gets a default Point. Quest commands go to a separate list, so their order relative to these
	// is not recorded.
	void SendNetCommand(bool highPriority, uint8_t command) override { commands.push_back({ highPriority, command, {} }); }
	void SendQuestCommand(bool highPriority, int quest) override { questCommands.push_back({ highPriority, quest }); }
	void SendLocationCommand(bool highPriority, uint8_t command, Point tile) override { commands.push_back({ highPriority, command, tile }); }
	void QueueGameMessage(int message, int durationMs) override { messages.push_back({ message, durationMs }); }
	void PlaySfx(int effect) override { sounds.push_back(effect); }

	Point CursorTile() override { return cursor; }
	void SetCursorTile(Point tile) override { cursor = tile; }
	uint8_t ActiveInputDevice() override { return inputDevice; }

	uint8_t PieceFlags(uint16_t piece) override
	{
		// Bit 0 marks a solid piece and bit 7 a wall object piece. A piece in both sets gives
		// 0x81, one in neither gives 0.
		return static_cast<uint8_t>((solidPieces.contains(piece) ? 1 : 0) | (wallObjectPieces.contains(piece) ? 0x80 : 0));
	}

	std::vector<LevelMonsterTypeInfo> LevelMonsterTypes() override { return monsterTypes; }
	void SpawnMonster(Point tile, int direction, int type) override { monsters.push_back({ tile, direction, type }); }
	// Searches the spawned monsters only. Skeletons from SpawnSkeletonAt are kept in their own
	// list and are not found here.
	bool HasMonsterAt(Point tile) override { return AnyAt(monsters, tile); }
	void SpawnSkeletonAt(Point tile) override { skeletons.push_back(tile); }

	int SpawnObject(int type, Point tile) override
	{
		// The object's id is its index in the list: the first spawned object is 0, the second 1.
		// Removing entries from the list would make ids already handed out wrong.
		objects.push_back({ type, tile });
		return static_cast<int>(objects.size()) - 1;
	}
	bool IsObjectAtTile(Point tile) override { return AnyAt(objects, tile); }
	void MarkBookstandRead(int object) override { readBookstands.push_back(object); }
	void LinkObjectToMapArea(Point tile, Point first, Point last, int linkId) override { objectLinks.push_back({ tile, first, last, linkId }); }

	bool HasFloorItemAt(Point tile) override { return AnyAt(items, tile); }
	void SpawnRandomItemAt(Point tile, bool onlyGood) override { items.push_back({ tile, onlyGood ? "good" : "random" }); }
	void SpawnGoldAt(Point tile) override { items.push_back({ tile, "gold" }); }
	// Counts the calls; the gold entries in the items list stay as they are.
	void HalveLastGoldPile() override { ++halvedGold; }

	// The defaulted comparison lets a test compare a whole list of records with an expected one.
	struct LevelChange {
		int kind;
		int level;
		bool operator==(const LevelChange &) const = default;
	};
	struct Command {
		bool highPriority;
		uint8_t command;
		Point tile;
		bool operator==(const Command &) const = default;
	};
	struct Message {
		int id;
		int durationMs;
		bool operator==(const Message &) const = default;
	};
	// Has no comparison operator, so tests compare its members one by one.
	struct SpawnedMonster {
		Point tile;
		int direction;
		int type;
	};
	struct SpawnedObject {
		int type;
		Point tile;
		bool operator==(const SpawnedObject &) const = default;
	};
	struct ObjectLink {
		Point tile;
		Point first;
		Point last;
		int id;
		bool operator==(const ObjectLink &) const = default;
	};
	struct SpawnedItem {
		Point tile;
		std::string kind;
	};

	// These fields are the test's input. The defaults describe a single player game without the
	// expansion and with no quest available.
	bool multiplayer = false;
	bool expansion = false;
	bool survivors = false;
	bool lacksFullQuests = false;
	std::set<int> availableQuests;
	std::map<int, int> questStates;
	std::map<int, int> questLevels;
	std::map<int, uint8_t> questSetLevels;
	std::map<int, Point> questPositions;
	std::map<std::pair<int, int>, uint8_t> questVariables;
	int setLevelEntryDepth = 0;
	LocalPlayerState player;
	Point cursor;
	uint8_t inputDevice = 1;
	std::set<uint16_t> solidPieces;
	std::set<uint16_t> wallObjectPieces;
	std::vector<LevelMonsterTypeInfo> monsterTypes;

	// From here on the fields are recordings, appended in call order. The fake does not clear
	// them, so a test that wants to see only later calls has to clear them itself.
	std::vector<LevelChange> levelChanges;
	std::vector<int> speeches;
	std::vector<Command> commands;
	std::vector<std::pair<bool, int>> questCommands;
	std::vector<Message> messages;
	std::vector<int> sounds;
	std::vector<SpawnedMonster> monsters;
	std::vector<Point> skeletons;
	std::vector<SpawnedObject> objects;
	std::vector<int> readBookstands;
	std::vector<ObjectLink> objectLinks;
	std::vector<SpawnedItem> items;
	int halvedGold = 0;

private:
	// Works for lists whose entries have a tile member; an empty list gives false.
	template <typename List>
	static bool AnyAt(const List &list, Point tile)
	{
		return std::any_of(list.begin(), list.end(), [tile](const auto &entry) { return entry.tile == tile; });
	}

	LevelServices *previous_ = nullptr;
};

} // namespace morvellian
