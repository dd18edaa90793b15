#pragma once
// What level building asks of the areas that own the game's state: the game's kind, quests, the local
// player, network commands, messages and sounds, the cursor and hover text, piece flags, and the level's
// monsters, objects and floor items.
//
// Callers reach them through `GetLevelServices()`. Where a stand-in of the owning area exists the body asks
// it (quest states: world; Survivors: survivors; walk commands: multiplayer; game messages: the message
// queue; sounds: engine; the cursor tile: items; piece flags: the level's piece table); the rest is the
// least level building needs until those areas exist, noted at each method: single player without the
// expansion, nothing spawned.
// The level loader installs the game's implementation with `SetLevelServices`; tests install fakes.
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "render/clx_sprite.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

class DunPiece;

/// The local player's fields that level building reads.
struct LocalPlayerState {
	bool startedWithoutExpansion = false;
	uint8_t characterLevel = 1;
	/// Bits 0 catacombs, 1 caves, 2 hell.
	uint8_t openedTownEntrances = 0;
	uint8_t mode = 0; ///< 0 standing
	Point tile;
};

/// One monster type slot of the current level as level building sees it.
struct LevelMonsterTypeInfo {
	int16_t monsterId = -1;     ///< an MT_ id
	uint8_t placementFlags = 0; ///< bit 0: may be scattered
};

class LevelServices {
public:
	virtual ~LevelServices() = default;

	// The game. Least: single player, no expansion.
	virtual bool IsMultiplayerGame() { return false; }
	virtual bool IsExpansionGame() { return false; }
	virtual bool IsSurvivorsMode();
	/// Not `FullQuestsEnabled` (world/quest_data.hpp).
	virtual bool LacksFullQuests();

	// Quests: the game's quest records (world/quest_data.hpp).
	/// Not on a set level, the quest's level is the current one, it is in the game, and it needs no full
	/// quests or they are played.
	virtual bool QuestAvailableHere(int quest);
	virtual int QuestState(int quest);
	virtual void SetQuestState(int quest, int state);
	virtual int QuestLevel(int quest);
	virtual uint8_t QuestSetLevel(int quest);
	virtual Point QuestPosition(int quest);
	virtual void SetQuestPosition(int quest, Point tile);
	/// The quest's first (1) or second (2) progress variable.
	virtual uint8_t QuestVariable(int quest, int index);
	virtual void SetQuestVariable(int quest, int index, uint8_t value);
	/// The dungeon level the current set level returns to: the level of the skeleton king's, the bone
	/// chamber's, the poisoned water's or the betrayer's quest for set levels 1, 2, 4 and 5; else 0.
	virtual int SetLevelEntryDepth();

	// The local player. Least: a level-1 hero standing at (0, 0); level changes are not started.
	virtual LocalPlayerState LocalPlayer() { return {}; }
	virtual void StartNewLevel(int kind, int level) { (void)kind, (void)level; }
	virtual void PlayerSpeak(int speech) { (void)speech; }

	// Network commands. Least: nothing is sent but walk and quest commands, which go to the multiplayer services.
	virtual void SendNetCommand(bool highPriority, uint8_t command) { (void)highPriority, (void)command; }
	/// The quest's record as the quest-state command (the multiplayer services send it).
	virtual void SendQuestCommand(bool highPriority, int quest);
	virtual void SendLocationCommand(bool highPriority, uint8_t command, Point tile);

	// Messages and sounds: the game message queue (game/game_messages.hpp) and the engine's sounds.
	virtual void QueueGameMessage(int message, int durationMs);
	virtual void PlaySfx(int effect);

	// The cursor and the info box. Least: keyboard and mouse; the hover text is kept here.
	virtual Point CursorTile();
	virtual void SetCursorTile(Point tile);
	virtual void SetHoverInfoText(std::string text) { hoverInfoText = std::move(text); }
	virtual uint8_t ActiveInputDevice() { return 1; }
	std::string hoverInfoText;

	// Pieces (levels/level_pieces.hpp). The flags of a piece: 0 for one past the table.
	virtual uint8_t PieceFlags(uint16_t piece);
	/// The current level type's piece flags (.sol); the error ends the level load.
	virtual std::expected<void, std::string> LoadPieceFlags();
	/// The current level type's piece table (.min), re-encoding the level's frame data in place; its
	/// failures are fatal.
	virtual std::expected<void, std::string> LoadPieceTable(std::unique_ptr<uint8_t[]> &celData, size_t &celSize,
	    std::optional<ClxSpriteList> specialSprites);

	// Monsters. The monster area (monsters/) offers the real operations; the game's implementation of
	// these services forwards to them. Least: the level has no monster types and no monster is created.
	virtual std::vector<LevelMonsterTypeInfo> LevelMonsterTypes() { return {}; }
	virtual void SpawnMonster(Point tile, int direction, int levelMonsterType) { (void)tile, (void)direction, (void)levelMonsterType; }
	virtual bool HasMonsterAt(Point tile)
	{
		(void)tile;
		return false;
	}
	/// A monster of a random skeleton type of the level, on the tile or beside it; nothing when none can
	/// be created.
	virtual void SpawnSkeletonAt(Point tile) { (void)tile; }

	// Objects. Least: no object is created (-1) and no tile holds one.
	virtual int SpawnObject(int type, Point tile)
	{
		(void)type, (void)tile;
		return -1;
	}
	/// Any object on the tile, the other tiles of large objects included.
	virtual bool IsObjectAtTile(Point tile)
	{
		(void)tile;
		return false;
	}
	/// Gives the object whose map cell covers the tile the layout cells from `first` to `last` (both
	/// included) that it changes when used, and the link id; nothing when no object covers the tile.
	virtual void LinkObjectToMapArea(Point tile, Point first, Point last, int linkId) { (void)tile, (void)first, (void)last, (void)linkId; }
	/// Advances a bookstand's animation frame by 2 and makes it unselectable.
	virtual void MarkBookstandRead(int object) { (void)object; }

	// Floor items. Least: none are created. Created items lie at rest, without their drop animation.
	virtual bool HasFloorItemAt(Point tile)
	{
		(void)tile;
		return false;
	}
	virtual void SpawnRandomItemAt(Point tile, bool onlyGood) { (void)tile, (void)onlyGood; }
	virtual void SpawnGoldAt(Point tile) { (void)tile; }
	/// Halves the value of the most recently placed floor item when it is gold, keeping at least 1.
	virtual void HalveLastGoldPile() { }

	// The world's part of a level's maps and set pieces. Least: nothing to clear or place (the monster and
	// player maps have `ClearMonsterMap` and `ClearPlayerMap` for the game's implementation).
	virtual void ClearWorldTileMaps() { }
	/// The monsters and objects of a set map's layers: the monsters' `offset` is the world tile of the layers'
	/// first cell, the objects' is added to (16 + column, 16 + row) (the objects' owner clears the level's
	/// objects and loads their graphics first).
	virtual std::expected<void, std::string> PlaceDunMonsters(const DunPiece &piece, Point offset)
	{
		(void)piece, (void)offset;
		return {};
	}
	/// The game's implementation asks the monsters' loader (`LoadMonsterGraphics`); least: nothing to load.
	virtual std::expected<void, std::string> LoadLevelMonsterGraphics() { return {}; }
	virtual std::expected<void, std::string> PlaceDunObjects(const DunPiece &piece, Point offset)
	{
		(void)piece, (void)offset;
		return {};
	}
};

/// Not on a set level, the quest's level is the current one, it is in the game, and it needs no full quests
/// or they are played (the level services' own answer).
[[nodiscard]] bool QuestAvailableHere(int quest);

LevelServices &GetLevelServices();
/// For every PieceMap tile of x0 <= x < x1, y0 <= y < y1 (rows outer), the object of the first pair whose
/// piece the tile holds, through the level services.
void SpawnObjectsOnPieces(int x0, int y0, int x1, int y1, std::initializer_list<std::pair<uint16_t, int>> objects);
/// Installs the services (null: the built-in least ones); returns the previous installed ones.
LevelServices *SetLevelServices(LevelServices *services);

} // namespace morvellian
