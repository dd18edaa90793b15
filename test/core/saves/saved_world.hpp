#pragma once
// A game in progress for the save tests: the sample item, monster, missile and object tables, a hero on
// dungeon level 3 (or in town) with a populated level, 130 missiles, objects, floor items, lights, quests
// and portals, the saves installed with hooks that keep the level as it stands, and a scratch save folder.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/items/item_fixtures.hpp"
#include "fixtures/monsters/monster_world.hpp"
#include "fixtures/saves/save_fixtures.hpp"

namespace morvellian::test {

class SavedWorld {
public:
	/// The world on the level (0: the town).
	explicit SavedWorld(uint8_t level);
	~SavedWorld();
	SavedWorld(const SavedWorld &) = delete;
	SavedWorld &operator=(const SavedWorld &) = delete;

	/// Fills the level with monsters, missiles, objects, floor items, lights, quests and portals.
	void Populate(uint32_t seed, int missiles = 130);
	/// The plain bytes of a file of the current slot's archive, none when absent.
	[[nodiscard]] std::optional<std::vector<uint8_t>> File(const std::string &name) const;
	/// Replaces a file of the current slot's archive with the plain bytes, encoded.
	void ReplaceFile(const std::string &name, const std::vector<uint8_t> &plain) const;

	ScratchPrefPath prefPath;
	SampleMonsterWorld monsters;
	SampleItemWorld items;
	uint8_t level;
};

} // namespace morvellian::test
