#pragma once
// The "game" file of a saved game and its two companions: where the hero stands, the dungeon seeds, the
// hero's full record, the quests and town portals, and for the level the hero is on its monsters,
// missiles, objects, lights, floor items and per-tile grids; "levelseeds" holds the optional per-level
// seeds and "additionalMissiles" the missiles beyond the first 125.
//
// Loading checks the whole file against its layout before it changes anything (counts within the tables,
// list entries in range and distinct, the file as long as its counts say), so a truncated, damaged or
// lying file is refused with "Invalid save file" and the running game stays as it was. Failures after
// that point (the level cannot be built, a monster's animation cannot be set up) leave the game partly
// replaced, as the level change they come from would.
#include <cstddef>
#include <expected>
#include <string>

#include "archives/writer.hpp"

namespace morvellian {

using SaveResult = std::expected<void, std::string>;

inline constexpr std::size_t GameFileCapacity = 327680;
inline constexpr int StoredMissiles = 125;

/// What loading needs of the game, which sits above the saves; the game installs them.
struct SavedGameHooks {
	/// Releases the current game's level data.
	void (*releaseLevelData)() = nullptr;
	/// Builds the current level from its seed for a saved game's load.
	SaveResult (*buildLevel)(bool firstLoad) = nullptr;
	/// Decides whether players are processed (false once the final quest is done in single player; the
	/// sound plays when `playSound`).
	void (*decidePlayersProcessed)(bool playSound) = nullptr;
};
void SetSavedGameHooks(const SavedGameHooks &hooks);

/// The player record's length in the edition's form.
[[nodiscard]] std::size_t PlayerRecordSize(bool expansion, int levelCount);
/// The layout check of a decoded "game" file: none, or the text that refuses it.
std::expected<void, std::string> CheckGameFileLayout(const uint8_t *data, std::size_t size);

void WriteGameFile(MpqArchiveWriter &archive);
void WriteExtraMissilesFile(MpqArchiveWriter &archive);
SaveResult LoadSavedGameFile(bool firstLoad);

} // namespace morvellian
