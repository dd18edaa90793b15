/*
 * Saves, restores and converts the state of single levels as files inside an archive.
 * SaveLevelFile writes a temp file, and LoadLevelFile prefers that temp file over the perm one.
 * CheckLevelFileLayout goes over the counts and lists of a file before any global is changed.
 * CurrentLevel, CurrentLevelType, OnSetLevel and SetLevelId decide which file is meant and whether
 * it has the dungeon parts, so they must be set first. ConvertLevelFiles uses this by stepping
 * those globals through the stored levels, loading each one and writing it back. The grid and
 * object helpers are shared with the game file.
 */
#include "floor/floor_items.hpp"
#include "saves/engine_services.hpp"
#include "saves/level_files.hpp"

#include <cstring>

#include <fmt/format.h>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"
#include "missiles/missile_processing.hpp"
#include "monsters/monster_tick.hpp"
#include "multiplayer/game_data.hpp"
#include "objects/object_graphics.hpp"
#include "players/player.hpp"
#include "players/player_map.hpp"
#include "floor/floor_items.hpp"
#include "saves/floor_items_section.hpp"
#include "saves/item_record.hpp"
#include "saves/level_grids_io.hpp"
#include "saves/save_archives.hpp"
#include "saves/save_edition.hpp"
#include "saves/save_stream.hpp"
#include "saves/world_records.hpp"
#include "saves/world_state.hpp"
#include "automap/automap.hpp"
#include "world/quest_data.hpp"
#include "menus/engine_services.hpp"
#include "survivors/survivors_services.hpp"
#include "text/translate.hpp"
#include "world/object_data.hpp"
#include "world/world_services.hpp"

#include "utils/file_util.hpp"

namespace morvellian {

// While true, LoadLevelFile fills the level data but leaves out animation, sprite, quest, missile
// and automap refreshes; ConvertLevelFiles sets it because it passes through levels nobody is
// about to play.
bool SkipLevelSync = false;

namespace {

constexpr std::string_view UnableToOpen = "Unable to open save file archive";

bool IsAuthorityLevelArchive()
{
	return MultiplayerFlag && !IsSurvivorsMode() && IsAsyncNetActive() && IsWorldAuthority();
}

bool IsDungeon()
{
	return CurrentLevelType != DTYPE_TOWN;
}

uint32_t ReadBe32At(const uint8_t *data, std::size_t offset)
{
	// The bytes are widened to uint32_t before shifting, so a first byte of 0x80 or more does not
	// land in the sign bit of an int. The caller guarantees four readable bytes.
	return static_cast<uint32_t>(data[offset]) << 24 | static_cast<uint32_t>(data[offset + 1]) << 16 | static_cast<uint32_t>(data[offset + 2]) << 8 | data[offset + 3];
}

} // namespace

// The helpers the game file shares with the level files (saves/level_grids_io.hpp).
void WriteDungeonFlags(SaveFileWriter &writer)
{
	for (int y = 0; y < 112; ++y) {
		// Only the bits in 0xC8 are stored: a cell of 0xFF is written as 0xC8. The grid goes out
		// row by row, y outside and x inside, although the array is indexed [x][y].
		for (int x = 0; x < 112; ++x)
			writer.WriteLE<uint8_t>(DungeonFlagMap[x][y] & 0xC8);
	}
}

void ReadDungeonFlags(SaveFileReader &reader)
{
	ReadByteGrid(reader, DungeonFlagMap, [](uint8_t cell) { return static_cast<uint8_t>(cell & 0xCF); });
}

void WriteMonsterMap(SaveFileWriter &writer)
{
	for (int y = 0; y < 112; ++y) {
		for (int x = 0; x < 112; ++x)
			writer.WriteBE<int32_t>(MonsterMap[x][y]);
	}
}

// Needs the set of removed monsters to be filled already, because cells that refer to one of them
// are emptied while reading.
void ReadMonsterMap(SaveFileReader &reader, const RemovedMonsterSet &removed)
{
	const auto cellOf = [&removed](uint32_t stored) -> int16_t {
		const auto cell = static_cast<int16_t>(stored);
		// A positive cell holds the monster's index plus one: with monster 4 removed, a cell of 5
		// becomes 0.
		return cell > 0 && !removed.empty() && removed.contains(static_cast<uint32_t>(cell - 1)) ? 0 : cell;
	};
	// A file that holds the whole grid, as a whole file does, is read without a check for each cell.
	if (reader.IsValid(4 * GridBytes)) {
		const uint8_t *cells = reader.Data() + reader.Position();
		for (int y = 0; y < 112; ++y) {
			// Offsets follow the y-outer order of the file: cell x 3, y 2 lies at 4 * (112 * 2 +
			// 3) = 908 bytes.
			for (int x = 0; x < 112; ++x)
				MonsterMap[x][y] = cellOf(ReadBe32At(cells, 4 * (112 * static_cast<std::size_t>(y) + x)));
		}
		reader.Skip(4 * GridBytes);
		return;
	}
	for (int y = 0; y < 112; ++y) {
		for (int x = 0; x < 112; ++x)
			MonsterMap[x][y] = cellOf(reader.ReadBE<uint32_t>());
	}
}

void WriteAutomap(SaveFileWriter &writer)
{
	for (int y = 0; y < AutomapSize; ++y) {
		for (int x = 0; x < AutomapSize; ++x)
			writer.WriteLE<uint8_t>(AutomapView[x][y]);
	}
}

void ReadAutomap(SaveFileReader &reader)
{
	for (int y = 0; y < AutomapSize; ++y) {
		for (int x = 0; x < AutomapSize; ++x) {
			const uint8_t cell = reader.ReadLE<uint8_t>();
			// A stored 1 is turned into 4; other values are kept. WriteAutomap has no reverse
			// step, so such a cell is saved as 4 from then on.
			AutomapView[x][y] = cell == 1 ? 4 : cell;
		}
	}
}

void WriteObjectSection(SaveFileWriter &writer)
{
	for (int32_t entry : ActiveObjects)
		writer.WriteLE<uint8_t>(static_cast<uint8_t>(entry));
	for (int32_t entry : AvailableObjects)
		writer.WriteLE<uint8_t>(static_cast<uint8_t>(entry));
	// Both index lists are stored in full, 254 bytes together, but records follow only for the
	// active objects and in the order of the active list.
	for (int i = 0; i < ActiveObjectCount; ++i)
		SaveObjectRecord(writer, Objects[ActiveObjects[i]]);
}

void ReadObjectSection(SaveFileReader &reader)
{
	for (int32_t &entry : ActiveObjects)
		entry = reader.ReadLE<int8_t>();
	for (int32_t &entry : AvailableObjects)
		entry = reader.ReadLE<int8_t>();
	// ActiveObjectCount must be set before the call, and the list just read must hold valid
	// indexes. For level files CheckLevelFileLayout has tested both.
	for (int i = 0; i < ActiveObjectCount; ++i)
		LoadObjectRecord(reader, Objects[ActiveObjects[i]]);
}

void ReattachObjectSprites()
{
	if (GetEngineServices().IsHeadless())
		return;
	for (int i = 0; i < ActiveObjectCount; ++i) {
		DungeonObject &object = Objects[ActiveObjects[i]];
		// The old sprites are dropped first, so an object with an unknown type or a graphic that
		// is not loaded ends up without sprites instead of keeping those of the object that used
		// this place before.
		object.sprites.reset();
		if (object.type < 0 || static_cast<std::size_t>(object.type) >= ObjectDataTable.size())
			continue;
		const OwnedClxSpriteSet *sprites = FindLoadedObjectSprites(ObjectDataTable[object.type].graphicId);
		if (sprites != nullptr && !sprites->empty())
			object.sprites = sprites->listFor(0);
	}
}

std::expected<void, std::string> SyncActiveMonsterAnimations()
{
	for (std::size_t i = 0; i < ActiveMonsterCount; ++i) {
		if (std::expected<void, std::string> synced = SyncMonsterAnimation(Monsters[ActiveMonsters[i]]); !synced)
			return synced;
	}
	return {};
}

/// The lights of the unique monsters of the freshly built level follow their corpse ids in the corpse
/// map (columns x outer, y inner); a unique without a matching cell loses its light.
void SyncUniqueMonsterLights()
{
	for (std::size_t i = 0; i < ActiveMonsterCount; ++i) {
		Monster &monster = Monsters[ActiveMonsters[i]];
		if (!monster.isUnique() || monster.lightId < 0 || monster.lightId >= MaxLights)
			continue;
		bool found = false;
		for (int x = 0; x < 112 && !found; ++x) {
			for (int y = 0; y < 112; ++y) {
				// Only the low five bits of a cell are compared, so 0x45 matches corpse kind 5.
				// The first match in column order wins; the break leaves the column and the found
				// flag ends the outer loop.
				if ((CorpseMap[x][y] & 0x1F) == monster.corpseKind) {
					ChangeLightPosition(monster.lightId, { x, y });
					found = true;
					break;
				}
			}
		}
		if (!found) {
			Lights[monster.lightId].removalPending = true;
			MarkLightingChanged();
		}
	}
}

bool CheckActiveList(const uint8_t *entries, std::size_t stride, bool bigEndian32, std::size_t count, std::size_t limit)
{
	std::vector<bool> seen(limit, false);
	for (std::size_t i = 0; i < count; ++i) {
		// A negative byte becomes a very large unsigned number: 0xFF turns into 4294967295 and
		// fails the limit test. One comparison thus covers both ends of the range.
		const uint32_t entry = bigEndian32 ? ReadBe32At(entries, i * stride) : static_cast<uint32_t>(static_cast<int8_t>(entries[i * stride]));
		// Repeated indexes are refused as well, since two entries for one index would load two
		// records into the same place.
		if (entry >= limit || seen[entry])
			return false;
		seen[entry] = true;
	}
	return true;
}

namespace {

std::string_view Translated(std::string_view text)
{
	return TranslateText(text);
}

/// Puts the four level identity globals back when it goes out of scope.
struct LevelIdentityGuard {
	// The initialisers take the values when the guard is created, so it has to exist before the
	// globals are changed.
	uint8_t level = CurrentLevel;
	int8_t type = CurrentLevelType;
	bool onSetLevel = OnSetLevel;
	uint8_t setLevel = SetLevelId;
	~LevelIdentityGuard()
	{
		CurrentLevel = level;
		CurrentLevelType = type;
		OnSetLevel = onSetLevel;
		SetLevelId = setLevel;
		// Cleared outright, not put back to an earlier value.
		SkipLevelSync = false;
	}
};

} // namespace

uint8_t CurrentLevelFileIndex()
{
	// Set levels are numbered after the normal ones: with LevelCount 17, set level 3 has index 20,
	// and with 25 it has index 28. LevelCount therefore has to be right before any level file is
	// named.
	return static_cast<uint8_t>(OnSetLevel ? LevelCount + SetLevelId : CurrentLevel);
}

bool CanRestoreVisitedLevels()
{
	if (!MultiplayerFlag)
		return true;
	return !IsSurvivorsMode() && IsAsyncNetActive() && IsWorldAuthority();
}

std::string LevelArchivePath()
{
	return IsAuthorityLevelArchive() ? GetSaveFilePrefix(CurrentSaveNumber, "levels_") : GetSaveFilePrefix(CurrentSaveNumber, "");
}

std::optional<MpqArchive> OpenLevelArchive()
{
	return OpenArchiveAtPath(LevelArchivePath());
}

// Follows the file in the order SaveLevelFile writes it, with "at" as the running offset. Each
// count is limited before it is multiplied and each list is known to be present before it is read.
// Item records are sized by ExpansionSaveFlag, which must already match the file.
std::expected<void, std::string> CheckLevelFileLayout(const uint8_t *data, std::size_t size, bool dungeon)
{
	const std::string refused = "Invalid save file";
	std::size_t at = dungeon ? GridBytes : 0;
	if (size < at + 12)
		return std::unexpected(refused);
	const uint32_t monsters = ReadBe32At(data, at);
	const uint32_t floorItems = ReadBe32At(data, at + 4);
	const uint32_t objects = ReadBe32At(data, at + 8);
	at += 12;
	if (floorItems > MaxFloorItems)
		return std::unexpected(refused);
	if (dungeon) {
		// The 800 bytes are the whole list of active monsters, 200 entries of four bytes, stored
		// at full length whatever the count.
		if (monsters > MaxMonsters || objects > MaxObjects || size < at + 800)
			return std::unexpected(refused);
		if (!CheckActiveList(data + at, 4, true, monsters, MaxMonsters))
			return std::unexpected(refused);
		at += 800 + monsters * MonsterRecordSize;
		if (size < at + 254)
			return std::unexpected(refused);
		if (!CheckActiveList(data + at, 1, false, objects, MaxObjects))
			return std::unexpected(refused);
		at += 254 + objects * ObjectRecordSize;
	} else if (monsters != 0 || objects != 0) {
		// A town file has no monster or object sections, so a count other than zero cannot be
		// right.
		return std::unexpected(refused);
	}
	// Two grids follow the items in every file, the dungeon flags and the item map. A dungeon adds
	// the monster map with four bytes a cell, three grids of one byte a cell and the automap.
	at += FloorItemPlaceholderBytes + floorItems * ItemRecordSize(ExpansionSaveFlag) + 2 * GridBytes;
	if (dungeon)
		at += 4 * GridBytes + 3 * GridBytes + AutomapSize * AutomapSize;
	if (size < at)
		return std::unexpected(refused);
	return {};
}

SaveResult LoadLevelFile(LevelConversionSlots *slots)
{
	const std::optional<MpqArchive> archive = OpenLevelArchive();
	const uint8_t index = CurrentLevelFileIndex();
	std::optional<std::string> name = GetLevelFileName(index, "temp");
	// Without an archive the perm name is chosen too; the missing file is then reported a few
	// lines below.
	if (!archive || !name || !MpqArchiveHasFile(*archive, *name))
		name = GetLevelFileName(index, "perm");
	if (!name)
		return std::unexpected(std::string(Translated(UnableToOpen)));
	std::optional<DecodedSaveFile> file = archive ? ReadArchiveFile(*archive, *name) : std::nullopt;
	if (!file || file->size == 0)
		return std::unexpected(std::string(Translated(UnableToOpen)));
	const bool dungeon = IsDungeon();
	const auto *bytes = reinterpret_cast<const uint8_t *>(file->data.get());
	// Runs before the first global is written, so a refused file leaves the level as it was built.
	if (std::expected<void, std::string> layout = CheckLevelFileLayout(bytes, file->size, dungeon); !layout)
		return std::unexpected(std::string(Translated(layout.error())));
	SaveFileReader reader(std::move(*file));

	if (dungeon) {
		ReadGrid(reader, CorpseMap);
		NoteCorpseMapWritten();
		// Must come before ActiveMonsterCount is read, because it works on the unique monsters of
		// the freshly built level and not on those in the file.
		SyncUniqueMonsterLights();
	}
	ActiveMonsterCount = static_cast<std::size_t>(static_cast<int32_t>(reader.ReadBE<uint32_t>()));
	const uint32_t floorItemCount = reader.ReadBE<uint32_t>();
	ActiveObjectCount = reader.ReadBE<int32_t>();
	RemovedMonsterSet removed;
	if (dungeon) {
		// Fills "removed", which ReadMonsterMap needs further down to clear the cells of those
		// monsters.
		LoadLevelMonsters(reader, removed, true, slots);
		if (!SkipLevelSync) {
			if (std::expected<void, std::string> synced = SyncActiveMonsterAnimations(); !synced)
				return synced;
		}
		ReadObjectSection(reader);
		if (!SkipLevelSync)
			ReattachObjectSprites();
	}
	LoadFloorItems(reader, floorItemCount);
	ReadDungeonFlags(reader);
	// Passes over the stored item map, the second grid after the floor items.
	reader.Skip(GridBytes);
	if (!dungeon) {
		std::memset(LightMap, 0, sizeof(LightMap));
	} else {
		ReadMonsterMap(reader, removed);
		ReadGrid(reader, ObjectMap);
		// The stored light map is passed over; LightMap is instead started from PreLightMap once
		// that has been read.
		reader.Skip(GridBytes);
		ReadGrid(reader, PreLightMap);
		ReadAutomap(reader);
		std::memcpy(LightMap, PreLightMap, sizeof(LightMap));
		if (const Player *local = LocalPlayer(); local != nullptr)
			ChangeLightPosition(local->_pLightId, { local->position.tile.x, local->position.tile.y });
	}
	if (!SkipLevelSync) {
		AutomapOffset = {};
		GetWorldServices().SyncQuestLevelState(GetLevelServices().LacksFullQuests());
		UpdateMissileTileFlags();
		MarkLightingChanged();
	}
	for (Player &player : PlayerTable) {
		// Set levels and normal levels have separate numbers, so players on the other kind are
		// left out before plrlevel is compared.
		if (!player._pActive || player._pOnSetLevel != OnSetLevel)
			continue;
		const bool here = OnSetLevel ? player.plrlevel == SetLevelId : player.plrlevel == CurrentLevel;
		if (here && player._pLightId >= 0 && player._pLightId < MaxLights) {
			Lights[player._pLightId].changed = true;
			MarkLightingChanged();
		}
	}
	return {};
}

void SaveLevelFile(MpqArchiveWriter &writer, LevelConversionSlots *slots)
{
	if (const Player *local = LocalPlayer(); local != nullptr)
		ClearVisionFlagsAround({ local->position.tile.x, local->position.tile.y }, local->_pLightRadius);
	// Each save made in town draws a new seed for level 0, even if no file name is found
	// afterwards.
	if (!IsDungeon())
		LevelSeeds.seeds[0] = NextLocalRandom();
	const std::optional<std::string> name = GetLevelFileName(CurrentLevelFileIndex(), "temp");
	if (!name)
		return;
	const bool dungeon = IsDungeon();
	{
		// The inner block ends the life of this writer, and with it the level file, before the
		// level is marked as visited.
		SaveFileWriter file(writer, *name, LevelFileCapacity);
		if (dungeon) {
			for (int y = 0; y < 112; ++y) {
				for (int x = 0; x < 112; ++x)
					file.WriteLE<uint8_t>(CorpseMap[x][y]);
			}
		}
		file.WriteBE<uint32_t>(static_cast<uint32_t>(ActiveMonsterCount));
		file.WriteBE<uint32_t>(FloorItems.ActiveFloorItemCount);
		file.WriteBE<int32_t>(ActiveObjectCount);
		if (dungeon) {
			// Writes the entire list, not just the active part, which is the fixed 800 bytes the
			// layout check counts on.
			for (uint32_t entry : ActiveMonsters)
				file.WriteBE<uint32_t>(entry);
			for (std::size_t i = 0; i < ActiveMonsterCount; ++i) {
				const uint32_t index = ActiveMonsters[i];
				// Conversion slots are indexed by the monster's own index, not by its place in the
				// active list. An ordinary save passes null.
				SaveMonsterRecord(file, Monsters[index], slots != nullptr ? &(*slots)[index] : nullptr);
			}
			WriteObjectSection(file);
		}
		// WriteFloorItems has to come first: it returns the new item numbers that WriteItemMap
		// needs for its cells.
		const FloorItemRenumbering renumbering = WriteFloorItems(file);
		WriteDungeonFlags(file);
		WriteItemMap(file, renumbering);
		if (dungeon) {
			WriteMonsterMap(file);
			WriteGrid(file, ObjectMap);
			WriteGrid(file, LightMap);
			WriteGrid(file, PreLightMap);
			WriteAutomap(file);
		}
	}
	if (Player *local = LocalPlayer(); local != nullptr) {
		if (OnSetLevel) {
			if (SetLevelId < NumLevels)
				local->_pVisitedSetLevels[SetLevelId] = true;
		} else if (CurrentLevel < NumLevels) {
			local->_pVisitedLevels[CurrentLevel] = true;
		}
	}
}

bool LevelFileExists()
{
	const std::optional<MpqArchive> archive = OpenLevelArchive();
	if (!archive)
		return false;
	const uint8_t index = CurrentLevelFileIndex();
	for (std::string_view kind : { "temp", "perm" }) {
		const std::optional<std::string> name = GetLevelFileName(index, kind);
		if (name && MpqArchiveHasFile(*archive, *name))
			return true;
	}
	return false;
}

bool HasCurrentLevelFile(const MpqArchiveWriter &writer)
{
	// Asks the writer's entries where LevelFileExists asks the archive on disk; the conversion
	// uses this one because it holds an open writer.
	const uint8_t index = CurrentLevelFileIndex();
	for (std::string_view kind : { "temp", "perm" }) {
		const std::optional<std::string> name = GetLevelFileName(index, kind);
		if (name && writer.entryExists(*name))
			return true;
	}
	return false;
}

void SaveCurrentLevel()
{
	if (IsSurvivorsMode())
		return;
	MpqArchiveWriter writer(PlatformPath(LevelArchivePath()).c_str(), true);
	SaveLevelFile(writer, nullptr);
	writer.CloseMpqWriter();
}

namespace {

/// True when the level archive opens and holds none of the temp level files.
bool HoldsNoTempLevels(const MpqArchive *openSaveArchive)
{
	const std::string path = LevelArchivePath();
	std::optional<MpqArchive> opened;
	const MpqArchive *archive = openSaveArchive;
	// The caller's archive is used only if it is the level archive. A world authority keeps its
	// levels in a separate "levels_" archive, which has to be opened here.
	if (archive == nullptr || archive->path() != PlatformPath(path)) {
		opened = OpenArchiveAtPath(path);
		archive = opened ? &*opened : nullptr;
	}
	if (archive == nullptr)
		return false;
	// The counter is wider than the uint8_t it is cast to; an eight-bit counter could never reach
	// 256 and end the loop.
	for (unsigned index = 0; index < 256; ++index) {
		const std::optional<std::string> temp = GetTempLevelFileName(static_cast<uint8_t>(index));
		// The first index without a name ends the series, just as the callback in DeleteTempLevels
		// stops there.
		if (!temp)
			return true;
		if (MpqArchiveHasFile(*archive, *temp))
			return false;
	}
	return true;
}

} // namespace

void DeleteTempLevels(const MpqArchive *openSaveArchive)
{
	if (IsSurvivorsMode())
		return;
	if (MultiplayerFlag && !IsAuthorityLevelArchive())
		return;
	if (HoldsNoTempLevels(openSaveArchive))
		return; // rewriting the archive would only copy it
	MpqArchiveWriter writer(PlatformPath(LevelArchivePath()).c_str(), true);
	writer.removeEntries([](uint8_t index, char *name) {
		const std::optional<std::string> temp = GetTempLevelFileName(index);
		if (!temp)
			return false;
		// The extra byte copies the terminator, so removeEntries receives a complete C string.
		std::memcpy(name, temp->c_str(), temp->size() + 1);
		return true;
	});
	writer.CloseMpqWriter();
}

SaveResult ConvertLevelFiles(MpqArchiveWriter &writer)
{
	// The identity globals come back however the conversion ends, so that a failed conversion leaves no
	// level reader skipping its refreshes.
	const LevelIdentityGuard guard;
	SkipLevelSync = true;
	OnSetLevel = false;
	// Shared by loading and saving: LoadLevelFile receives the slots first and SaveLevelFile then
	// uses them for the same level's monsters.
	LevelConversionSlots slots {};
	for (int i = 0; i < LevelCount; ++i) {
		CurrentLevel = static_cast<uint8_t>(i);
		if (!HasCurrentLevelFile(writer))
			continue;
		// Set before loading because the level type decides whether the file is read as a dungeon
		// or as a town.
		CurrentLevelType = GetDungeonTypeForLevel(i);
		// The reader opens the archive on disk; the writer carries its files forward unchanged until
		// they are replaced, so both see the same content.
		if (SaveResult loaded = LoadLevelFile(&slots); !loaded)
			return loaded;
		SaveLevelFile(writer, &slots);
	}
	OnSetLevel = true;
	for (const Quest &quest : Quests) {
		// Skips quests in state 0 and those whose set level type is 255; for the others the file
		// is named by SetLevelId, not by CurrentLevel.
		if (quest.state == 0 || quest.setLevelType == 255)
			continue;
		CurrentLevelType = static_cast<int8_t>(quest.setLevelType);
		SetLevelId = static_cast<uint8_t>(quest.setLevel);
		if (!HasCurrentLevelFile(writer))
			continue;
		if (SaveResult loaded = LoadLevelFile(&slots); !loaded)
			return loaded;
		SaveLevelFile(writer, &slots);
	}
	return {};
}

SaveResult ConvertSavedLevels()
{
	MpqArchiveWriter writer = OpenSaveWriter(CurrentSaveNumber, true);
	SaveResult result = ConvertLevelFiles(writer);
	// The writer is closed after a failed conversion too, and the error is returned only then.
	writer.CloseMpqWriter();
	return result;
}

} // namespace morvellian
