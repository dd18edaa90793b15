/*
 * Writes the running game into a save archive and puts it back, working on global tables such as
 * Missiles, Monsters, Lights and the per-tile grids. WriteGameFile emits the sections in a fixed
 * order with hardly any markers between them, so CheckGameFileLayout and LoadSavedGameFile have to
 * walk the same order with the same sizes. A section added, moved or resized in one must change in
 * all three. The header counts and the file's edition decide how long the variable sections are.
 * Loading runs the check on the raw bytes first, then replaces the globals step by step around a
 * rebuild of the level.
 */
#include "floor/floor_items.hpp"
#include "saves/game_file.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "floor/floor_items.hpp"
#include "item_generation/item_generation.hpp"
#include "item_generation/town_stock.hpp"
#include "levels/level_grids.hpp"
#include "loadsave/save_services.hpp"
#include "missiles/missile_processing.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_data.hpp"
#include "objects/object.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "players/player_graphics.hpp"
#include "players/player_item_bonuses.hpp"
#include "players/player_map.hpp"
#include "saves/floor_items_section.hpp"
#include "saves/hero_side_files.hpp"
#include "saves/item_record.hpp"
#include "saves/level_files.hpp"
#include "saves/level_grids_io.hpp"
#include "saves/monster_record.hpp"
#include "saves/player_record.hpp"
#include "saves/player_services.hpp"
#include "saves/save_archives.hpp"
#include "saves/save_edition.hpp"
#include "saves/save_stream.hpp"
#include "saves/world_records.hpp"
#include "saves/world_services.hpp"
#include "saves/world_state.hpp"
#include "automap/automap.hpp"
#include "missiles/town_portals.hpp"
#include "survivors/survivors_services.hpp"
#include "text/translate.hpp"
#include "view/lighting.hpp"
#include "view/view_geometry.hpp"
#include "world/missile_data.hpp"
#include "world/world_services.hpp"
#include "levels/level_services.hpp"

namespace morvellian {

namespace {

// Empty until SetSavedGameHooks runs. Loading tests each pointer before calling it, so a hook left
// null just drops its step.
SavedGameHooks hooks;

// Magic 4, set-level flag 1, set level, level, type and the two view coordinates 4 each (20), two
// panel flags 2, four counts 4 each (16): 43 bytes.
constexpr std::size_t HeaderBytes = 43;

// Folds the two expansion level types into classic ones, so the stored type alone cannot tell a
// crypt from a cathedral. For numbered levels the readers derive the type from the level number
// instead.
int8_t StoredLevelType(int8_t type)
{
	if (type == DTYPE_CRYPT)
		return DTYPE_CATHEDRAL;
	if (type == DTYPE_HIVE)
		return DTYPE_CAVES;
	return type;
}

// Assembles the value byte by byte, so neither alignment nor the machine's byte order matters. No
// bounds are checked: the caller must know that at + 3 lies inside the data.
uint32_t Be32(const uint8_t *data, std::size_t at)
{
	return static_cast<uint32_t>(data[at]) << 24 | static_cast<uint32_t>(data[at + 1]) << 16 | static_cast<uint32_t>(data[at + 2]) << 8 | data[at + 3];
}

uint32_t Le32(const uint8_t *data, std::size_t at)
{
	return static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8 | static_cast<uint32_t>(data[at + 2]) << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
}

// Number of vision records written: only the first in a plain single player game, otherwise one
// per player slot up to MaxVisionPlayers, whether or not that player is active.
int VisionEntries()
{
	return IsPlainSinglePlayer() ? 1 : static_cast<int>(std::min<std::size_t>(PlayerTable.size(), MaxVisionPlayers));
}

// Writes the missiles at list positions first to first + count - 1. With first 125 and count 3 it
// writes positions 125, 126 and 127; a count of 0 writes nothing.
void WriteMissilesAfter(SaveFileWriter &writer, std::size_t first, std::size_t count)
{
	std::size_t index = 0;
	for (const Missile &missile : Missiles) {
		if (index >= first && index < first + count)
			SaveMissileRecord(writer, missile);
		++index;
	}
}

std::string Translated(std::string_view text)
{
	return std::string(TranslateText(text));
}

/// The missile records of "additionalMissiles", checked like the game file's own.
bool CheckMissileIds(const uint8_t *records, std::size_t count)
{
	for (std::size_t i = 0; i < count; ++i) {
		// The kind is the first field of a record and is read as signed, so a negative id is
		// refused before the cast to size_t.
		const int32_t id = static_cast<int32_t>(Le32(records, i * MissileRecordSize));
		if (id < 0 || static_cast<std::size_t>(id) >= MissileDataTable.size())
			return false;
	}
	return true;
}

} // namespace

void SetSavedGameHooks(const SavedGameHooks &installed)
{
	hooks = installed;
}

// Two bytes go to each level and 56 item records follow the fixed part: a classic record has 1038
// + 34 = 1072 bytes before its items, an expansion one 1038 + 50 = 1088.
std::size_t PlayerRecordSize(bool expansion, int levelCount)
{
	return 1038 + 2 * static_cast<std::size_t>(levelCount) + 56 * ItemRecordSize(expansion);
}

// Moves `at` through the sections as the writer lays them out. Each count is bounded before it is
// multiplied into an offset, and the size is compared before anything at that offset is read. The
// loader relies on these bounds when it uses counts and list entries as indexes.
std::expected<void, std::string> CheckGameFileLayout(const uint8_t *data, std::size_t size)
{
	const auto refused = [] { return std::unexpected(std::string("Invalid save file")); };
	if (size < HeaderBytes)
		return refused();
	const uint32_t magic = Le32(data, 0);
	const bool expansion = magic == ExpansionGameMagic;
	if (magic != ClassicGameMagic && !expansion)
		return refused();
	const int levels = expansion ? 25 : 17;
	const int quests = expansion ? 24 : 16;
	const int premium = expansion ? 15 : 6;
	const std::size_t itemSize = ItemRecordSize(expansion);
	const bool onSetLevel = data[4] != 0;
	const uint8_t level = static_cast<uint8_t>(Be32(data, 9));
	int8_t levelType = static_cast<int8_t>(Be32(data, 13));
	// The stored type counts only on a set level; a numbered level gets its type from its number,
	// as the loader does it.
	if (!onSetLevel)
		levelType = GetDungeonTypeForLevel(level);
	if (!onSetLevel && level >= levels)
		return refused();
	if (levelType < DTYPE_TOWN || levelType > DTYPE_CRYPT)
		return refused();
	const bool dungeon = levelType != DTYPE_TOWN;
	const uint32_t monsters = Be32(data, 27);
	const uint32_t floorItems = Be32(data, 31);
	const uint32_t missiles = Be32(data, 35);
	const uint32_t objects = Be32(data, 39);
	// These two counts apply in town as well, so they are bounded before the branch on the level
	// type.
	if (floorItems > MaxFloorItems || missiles > StoredMissiles)
		return refused();
	// Eight bytes per level hold a seed and a level type, so the player record begins at 43 + 136
	// = 179 in a classic file and at 43 + 200 = 243 in an expansion one.
	std::size_t at = HeaderBytes + 8 * static_cast<std::size_t>(levels) + PlayerRecordSize(expansion, levels)
	    + static_cast<std::size_t>(quests) * QuestRecordSize(expansion) + MaxPortals * TownPortalRecordSize + 4 * KillCountSlots;
	if (dungeon) {
		// The 800 bytes are the whole active monster list at 4 bytes an entry; the writer stores
		// it in full however few monsters live.
		if (monsters > MaxMonsters || objects > MaxObjects || size < at + 800)
			return refused();
		if (!CheckActiveList(data + at, 4, true, monsters, MaxMonsters))
			return refused();
		// The monster records are followed by two index lists of StoredMissiles bytes each, 250 in
		// all, whose contents are not checked because the loader skips them.
		at += 800 + monsters * MonsterRecordSize + 2 * StoredMissiles;
		if (size < at + missiles * MissileRecordSize || !CheckMissileIds(data + at, missiles))
			return refused();
		at += missiles * MissileRecordSize;
		if (size < at + 254 || !CheckActiveList(data + at, 1, false, objects, MaxObjects))
			return refused();
		at += 254 + objects * ObjectRecordSize;
		if (size < at + 36)
			return refused();
		// The light count is followed by the full 32-byte id list, which makes the 36 bytes;
		// records exist only for the counted lights.
		const uint32_t lights = Be32(data, at);
		if (lights > MaxLights || !CheckActiveList(data + at + 4, 1, false, lights, MaxLights))
			return refused();
		at += 36 + lights * LightRecordSize;
		if (size < at + 8)
			return refused();
		// Two numbers stand here, and only the second counts the vision records. The first is
		// skipped when loading.
		const uint32_t visions = Be32(data, at + 4);
		if (visions > MaxVisionPlayers)
			return refused();
		at += 8 + visions * LightRecordSize;
	} else if (monsters != 0 || objects != 0 || missiles != 0) {
		// The town branch of the writer has no sections for these, so a nonzero count would
		// promise records that the file cannot hold.
		return refused();
	}
	// After the floor items come 128 unique-item flags and four one-byte grids: light, dungeon
	// flags, players and items.
	at += FloorItemPlaceholderBytes + floorItems * itemSize + 128 + 4 * GridBytes;
	// Dungeon levels add the monster map at 4 bytes a cell, the corpse, object, light and
	// pre-light grids, the automap, and one last grid marking missile tiles.
	if (dungeon)
		at += 4 * GridBytes + 4 * GridBytes + AutomapSize * AutomapSize + GridBytes;
	if (size < at + 8)
		return refused();
	const uint32_t premiumCount = Be32(data, at);
	if (premiumCount > static_cast<uint32_t>(premium))
		return refused();
	// Count and level take 8 bytes, the automap flag and scale 5. All slots of the edition are
	// stored whatever the count says: an expansion file with 2 in use still carries 15 item
	// records.
	at += 8 + premium * itemSize + 5;
	if (size < at)
		return refused();
	return {};
}

// Stores the missiles that do not fit in the "game" file, after a version of 0 and their count.
// With 130 live missiles it holds 5 records; with 125 or fewer it is still written, with a count
// of 0.
void WriteExtraMissilesFile(MpqArchiveWriter &archive)
{
	const std::size_t live = Missiles.size();
	const std::size_t extra = live > StoredMissiles ? live - StoredMissiles : 0;
	SaveFileWriter file(archive, "additionalMissiles", 8 + MissileRecordSize * extra);
	file.WriteLE<uint32_t>(0);
	file.WriteLE<uint32_t>(static_cast<uint32_t>(extra));
	WriteMissilesAfter(file, StoredMissiles, extra);
}

// Writes the "game" file and then its two companions into the same archive. A town save leaves out
// the monster, missile, object, light and vision sections and the grids that go with them.
void WriteGameFile(MpqArchiveWriter &archive)
{
	SaveFileWriter file(archive, "game", GameFileCapacity);
	file.WriteLE<uint32_t>(AshmournActive ? ExpansionGameMagic : ClassicGameMagic);
	// Has to come before the loops over LevelCount, QuestCount and PremiumItemCount, whose lengths
	// must match the edition named by the magic.
	SetSaveEditionCounts(AshmournActive);
	const bool town = CurrentLevelType == DTYPE_TOWN;

	file.WriteBool8(OnSetLevel);
	// The cast to int8_t sign-extends the id: 200 goes out as -56, and the loader's cast to
	// uint8_t gives 200 again.
	file.WriteBE<int32_t>(static_cast<int8_t>(SetLevelId));
	file.WriteBE<uint32_t>(CurrentLevel);
	file.WriteBE<int32_t>(StoredLevelType(CurrentLevelType));
	file.WriteBE<int32_t>(ViewPosition.x);
	file.WriteBE<int32_t>(ViewPosition.y);
	file.WriteBool8(OpenPanels.InventoryOpen);
	file.WriteBool8(OpenPanels.CharacterPanelOpen);
	file.WriteBE<uint32_t>(static_cast<uint32_t>(ActiveMonsterCount));
	file.WriteBE<uint32_t>(FloorItems.ActiveFloorItemCount);
	const std::size_t storedMissiles = std::min<std::size_t>(Missiles.size(), StoredMissiles);
	file.WriteBE<uint32_t>(static_cast<uint32_t>(storedMissiles));
	file.WriteBE<int32_t>(ActiveObjectCount);
	for (int i = 0; i < LevelCount; ++i) {
		// A level number beyond the seed table still gets its 8 bytes, with seed 0, so the
		// sections behind it keep their offsets.
		file.WriteBE<uint32_t>(i <= MaxLevelNumber ? LevelSeeds.seeds[i] : 0);
		file.WriteBE<int32_t>(StoredLevelType(GetDungeonTypeForLevel(i)));
	}
	// Without a local player the record's space is still passed over, because the later sections
	// are found by offset alone.
	if (const Player *local = LocalPlayer(); local != nullptr)
		WritePlayerRecord(file, *local);
	else
		file.Skip(PlayerRecordSize(AshmournActive, LevelCount));
	for (int i = 0; i < QuestCount; ++i)
		SaveQuestRecord(file, i);
	for (int i = 0; i < MaxPortals; ++i)
		SaveTownPortal(file, i);
	for (int t = 0; t < KillCountSlots; ++t)
		file.WriteBE<int32_t>(t < static_cast<int>(MonsterTypeTable.size()) && t < static_cast<int>(MonsterKillCounts.size()) ? MonsterKillCounts[t] : 0);

	if (!town) {
		// The whole list goes out, including the entries past ActiveMonsterCount, since its size
		// in the file is fixed. Records follow for the live part only.
		for (uint32_t entry : ActiveMonsters)
			file.WriteBE<uint32_t>(entry);
		for (std::size_t i = 0; i < ActiveMonsterCount; ++i)
			SaveMonsterRecord(file, Monsters[ActiveMonsters[i]], nullptr);
		// Three steps fill the fixed 250 bytes ahead of the missile records. With 3 missiles
		// stored they take 125 + 122 + 3 bytes.
		for (int i = 0; i < StoredMissiles; ++i)
			file.WriteLE<uint8_t>(static_cast<uint8_t>(i));
		for (int i = static_cast<int>(storedMissiles); i < StoredMissiles; ++i)
			file.WriteLE<uint8_t>(static_cast<uint8_t>(i));
		file.Skip(storedMissiles);
		WriteMissilesAfter(file, 0, storedMissiles);
		WriteObjectSection(file);
		file.WriteBE<int32_t>(ActiveLightCount);
		// Every id slot is written, in use or not; the records after it follow the order of the
		// first ActiveLightCount ids, which is how the loader pairs them.
		for (uint8_t id : ActiveLights)
			file.WriteLE<uint8_t>(id);
		for (int i = 0; i < ActiveLightCount; ++i)
			SaveLightRecord(file, Lights[ActiveLights[i]], false);
		const int visions = VisionEntries();
		file.WriteBE<int32_t>(visions + 1);
		file.WriteBE<int32_t>(visions);
		for (int i = 0; i < visions; ++i)
			SaveLightRecord(file, VisionRecords[i], true);
	}
	// Kept until WriteItemMap below: the grid cells must name items by their record number here,
	// not by their slot in the floor table.
	const FloorItemRenumbering renumbering = WriteFloorItems(file);
	for (bool dropped : UniqueItemDropFlags)
		file.WriteBool8(dropped);
	WriteGrid(file, LightMap);
	WriteDungeonFlags(file);
	for (int y = 0; y < 112; ++y) {
		for (int x = 0; x < 112; ++x) {
			const int8_t cell = PlayerMap[x][y];
			// In single player a cell outside -1 to 1 is stored as 0, so 2 and -3 both vanish
			// while 1 and -1 stay. Multiplayer keeps the cell as it is.
			file.WriteLE<int8_t>(!MultiplayerFlag && (cell > 1 || cell < -1) ? 0 : cell);
		}
	}
	WriteItemMap(file, renumbering);
	if (!town) {
		WriteMonsterMap(file);
		WriteGrid(file, CorpseMap);
		WriteGrid(file, ObjectMap);
		// Second copy of the light grid in a dungeon save. The loader skips both copies, but they
		// take up space that the layout counts.
		WriteGrid(file, LightMap);
		WriteGrid(file, PreLightMap);
		WriteAutomap(file);
		// Turns bit 0x01 of each dungeon flag into a -1 or 0 byte. The flags themselves were
		// written above, and the loader passes over this grid.
		for (int y = 0; y < 112; ++y) {
			for (int x = 0; x < 112; ++x)
				file.WriteLE<int8_t>((DungeonFlagMap[x][y] & 0x01) != 0 ? -1 : 0);
		}
	}
	file.WriteBE<int32_t>(PremiumStock.count);
	file.WriteBE<int32_t>(PremiumLevel);
	// Writes the unused slots too, so that the automap fields behind them stay at a fixed
	// distance.
	for (int i = 0; i < PremiumItemCount; ++i)
		WriteItemRecord(file, PremiumStock.items[i]);
	file.WriteBool8(AutomapActive());
	file.WriteBE<int32_t>(AutomapScale);

	WriteExtraMissilesFile(archive);
	{
		// Five bytes per level is the upper limit: one flag, and four seed bytes only where a seed
		// exists. A classic game with two seeds set needs 17 + 8 = 25 bytes.
		SaveFileWriter seeds(archive, "levelseeds", 5 * static_cast<std::size_t>(LevelCount));
		for (int i = 0; i < LevelCount; ++i) {
			const std::optional<uint32_t> seed = i <= MaxLevelNumber ? LevelSeeds.optionalSeeds[i] : std::nullopt;
			seeds.WriteBool8(seed.has_value());
			if (seed)
				seeds.WriteLE<uint32_t>(*seed);
		}
	}
}

// Replaces the running game with the saved one. Up to the release of the level data a failure
// changes nothing; the later error returns come with globals already overwritten. `file` is read
// strictly forward, so unwanted sections are skipped by their exact size.
SaveResult LoadSavedGameFile(bool firstLoad)
{
	const std::optional<MpqArchive> archive = OpenSaveArchive(CurrentSaveNumber);
	SaveFileReader file(archive, "game");
	if (!file.IsValid())
		return std::unexpected(Translated("Unable to open save file archive"));
	{
		// Checked against its layout before anything changes, so a bad file leaves the game as it was.
		const uint8_t *bytes = file.Data();
		// Reads the raw bytes without moving the reader, which still stands at the magic when the
		// real load begins.
		if (std::expected<void, std::string> layout = CheckGameFileLayout(bytes, file.Size()); !layout)
			return std::unexpected(Translated(layout.error()));
		const int8_t type = static_cast<int8_t>(Be32(bytes, 13));
		const bool onSet = bytes[4] != 0;
		const int8_t levelType = onSet ? type : static_cast<int8_t>(GetDungeonTypeForLevel(static_cast<uint8_t>(Be32(bytes, 9))));
		// A classic game cannot take a hero standing in a hive or crypt. An expansion file with
		// the hero on any other level type passes here and is converted further down.
		if (!AshmournActive && (levelType == DTYPE_HIVE || levelType == DTYPE_CRYPT))
			return std::unexpected(Translated("Player is on a Ashmourn only level"));
	}
	// "additionalMissiles" is optional and ignored with another version; a present one must hold the
	// records it counts, each of a known missile kind.
	std::optional<SaveFileReader> extraMissiles;
	{
		SaveFileReader extra(archive, "additionalMissiles");
		if (extra.IsValid(8) && Le32(extra.Data(), 0) == 0) {
			const uint32_t count = Le32(extra.Data(), 4);
			// Dividing the size, rather than multiplying the stored count, keeps a huge count from
			// wrapping around. With room for two records, a count of 3 is refused.
			if (count > (extra.Size() - 8) / MissileRecordSize || !CheckMissileIds(extra.Data() + 8, count))
				return std::unexpected(Translated("Invalid save file"));
			extraMissiles = std::move(extra);
		}
	}

	// 1. Release the level data.
	if (hooks.releaseLevelData != nullptr)
		hooks.releaseLevelData();
	// 3. The edition.
	(void)IsGameFileMagic(file.ReadLE<uint32_t>());
	// The counts follow the file's edition, not the running one, because the loops below must
	// consume as many entries as the file holds.
	SetSaveEditionCounts(ExpansionSaveFlag);
	// 4.
	DeleteTempLevels(archive ? &*archive : nullptr);
	// 5.
	OnSetLevel = file.ReadBool8();
	SetLevelId = static_cast<uint8_t>(file.ReadBE<int32_t>());
	CurrentLevel = static_cast<uint8_t>(file.ReadBE<uint32_t>());
	CurrentLevelType = static_cast<int8_t>(file.ReadBE<int32_t>());
	if (!OnSetLevel)
		CurrentLevelType = GetDungeonTypeForLevel(CurrentLevel);
	// Braces guarantee left-to-right evaluation, so x is read before y; a parenthesized call would
	// not promise that. The value waits in a local until the level is built, so a view position
	// set by the build does not last.
	const Point view { file.ReadBE<int32_t>(), file.ReadBE<int32_t>() };
	OpenPanels.InventoryOpen = file.ReadBool8();
	OpenPanels.CharacterPanelOpen = file.ReadBool8();
	const int32_t monsterCount = file.ReadBE<int32_t>();
	const uint32_t floorItemCount = file.ReadBE<uint32_t>();
	const int32_t missileCount = file.ReadBE<int32_t>();
	const int32_t objectCount = file.ReadBE<int32_t>();
	// 7. Seeds.
	for (int i = 0; i < LevelCount; ++i) {
		const uint32_t seed = file.ReadBE<uint32_t>();
		// Entries beyond the seed table are read and dropped. Optional seeds are emptied first, so
		// they stay empty when "levelseeds" is absent.
		if (i <= MaxLevelNumber) {
			LevelSeeds.seeds[i] = seed;
			LevelSeeds.optionalSeeds[i].reset();
		}
		file.Skip(4);
	}
	{
		SaveFileReader seeds(archive, "levelseeds");
		if (seeds.IsValid()) {
			for (int i = 0; i < LevelCount && i <= MaxLevelNumber; ++i) {
				// Seed bytes follow only a nonzero flag, so they must be read only then or all
				// later levels would shift.
				if (seeds.ReadLE<uint8_t>() != 0)
					LevelSeeds.optionalSeeds[i] = seeds.ReadLE<uint32_t>();
				else
					LevelSeeds.optionalSeeds[i].reset();
			}
		}
	}
	// 8. The hero.
	Player *local = LocalPlayer();
	if (local == nullptr)
		return std::unexpected(Translated("Unable to open save file archive"));
	ReadPlayerRecord(file, *local);
	if (GameDifficulty > 2)
		GameDifficulty = 0;
	// 9.
	for (int i = 0; i < QuestCount; ++i)
		LoadQuestRecord(file, i);
	for (int i = 0; i < MaxPortals; ++i)
		LoadTownPortal(file, i);
	// 10.
	if (AshmournActive != ExpansionSaveFlag) {
		// The file comes from the other edition. Its saved levels are converted before the level
		// build, and a failure ends the load with the hero already replaced.
		if (SaveResult converted = ConvertSavedLevels(); !converted)
			return converted;
		RemoveEmptyInventoryCells(*local);
	}
	// 11.
	if (hooks.buildLevel != nullptr) {
		// The build runs between the quest and portal records and the level's own contents: it
		// needs the level and seeds read above, and what it leaves in the tables is overwritten
		// below.
		if (SaveResult built = hooks.buildLevel(firstLoad); !built)
			return built;
	}
	// 12.
	SetPlayerAnimationFrames(*local);
	SelectPlayerAnimationSprite(*local);
	ViewPosition = view;
	// Set only after the build, so that the saved counts replace those of the freshly built level.
	ActiveMonsterCount = static_cast<std::size_t>(monsterCount);
	ActiveObjectCount = objectCount;
	// 13.
	for (int t = 0; t < KillCountSlots; ++t) {
		// Read even for types without a slot in the tables, since the file always holds
		// KillCountSlots entries.
		const int32_t kills = file.ReadBE<int32_t>();
		if (t < static_cast<int>(MonsterTypeTable.size()) && t < static_cast<int>(MonsterKillCounts.size()))
			MonsterKillCounts[t] = kills;
	}
	const bool town = CurrentLevelType == DTYPE_TOWN;
	// 14.
	RemovedMonsterSet removed;
	if (!town) {
		LoadLevelMonsters(file, removed, false, nullptr);
		for (std::size_t i = 0; i < ActiveMonsterCount; ++i) {
			// The pack size is counted anew from the members instead of being taken from the
			// record. If three live monsters name this leader and two of them are leashed,
			// packCount becomes 2.
			Monster &leader = Monsters[ActiveMonsters[i]];
			if (!leader.isUnique() || leader.ai != 4)
				continue;
			const uint32_t leaderIndex = ActiveMonsters[i];
			int pack = 0;
			for (std::size_t j = 0; j < ActiveMonsterCount; ++j) {
				const Monster &member = Monsters[ActiveMonsters[j]];
				if (member.leader == leaderIndex && member.leaderBond == LeaderBond::Leashed)
					++pack;
			}
			leader.packCount = static_cast<uint8_t>(pack);
		}
		// The index lists carry nothing the loader needs: the missile records are simply loaded in
		// the order in which they are stored.
		file.Skip(2 * StoredMissiles);
		for (int i = 0; i < missileCount; ++i)
			LoadMissileRecord(file);
		if (SaveResult synced = SyncActiveMonsterAnimations(); !synced)
			return synced;
		ReadObjectSection(file);
		ReattachObjectSprites();
		ActiveLightCount = file.ReadBE<int32_t>();
		// The list is read in full, matching the writer. The layout check has already bounded the
		// count and the listed ids, which index Lights just below.
		for (uint8_t &id : ActiveLights)
			id = file.ReadLE<uint8_t>();
		for (int i = 0; i < ActiveLightCount; ++i)
			LoadLightRecord(file, Lights[ActiveLights[i]]);
		file.Skip(4);
		const int32_t visions = file.ReadBE<int32_t>();
		for (int i = 0; i < visions; ++i) {
			LoadLightRecord(file, VisionRecords[i]);
			VisionActive[i] = true;
		}
	}
	// 15.
	LoadFloorItems(file, floorItemCount);
	// 16.
	if (extraMissiles) {
		// Passes over the version tested earlier. These missiles load after those of the "game"
		// file, which keeps the order in which they were saved.
		extraMissiles->Skip(4);
		const uint32_t count = extraMissiles->ReadLE<uint32_t>();
		for (uint32_t i = 0; i < count; ++i)
			LoadMissileRecord(*extraMissiles);
	}
	// 17.
	for (bool &dropped : UniqueItemDropFlags)
		dropped = file.ReadBool8();
	// Passes over the first light grid, which is rebuilt further down.
	file.Skip(GridBytes);
	ReadDungeonFlags(file);
	ReadGrid(file, PlayerMap);
	NotePlayerMapFilledWhole();
	// Passes over the stored item map; LoadFloorItems has already rebuilt it from the records.
	file.Skip(GridBytes);
	// 18.
	if (town) {
		std::memset(LightMap, 0, sizeof(LightMap));
	} else {
		// `removed` was filled while the monsters were loaded, so the monster map can only be read
		// after them.
		ReadMonsterMap(file, removed);
		ReadGrid(file, CorpseMap);
		NoteCorpseMapWritten();
		ReadGrid(file, ObjectMap);
		file.Skip(GridBytes);
		ReadGrid(file, PreLightMap);
		ReadAutomap(file);
		file.Skip(GridBytes);
		// The working light grid starts as a copy of the pre-light grid; the vision and light
		// lists are processed near the end, once the players' positions are in place.
		std::memcpy(LightMap, PreLightMap, sizeof(LightMap));
		ChangeLightPosition(local->_pLightId, { local->position.tile.x, local->position.tile.y });
	}
	if (!MultiplayerFlag) {
		for (auto &column : PlayerMap) {
			for (int8_t &cell : column) {
				if (cell > 1 || cell < -1)
					cell = 0;
			}
		}
	}
	// 19.
	// The stored count is the number of slots in use; it never names more slots than the file holds.
	PremiumStock.count = std::clamp<int32_t>(file.ReadBE<int32_t>(), 0, PremiumItemCount);
	PremiumLevel = file.ReadBE<int32_t>();
	for (int i = 0; i < PremiumItemCount; ++i)
		LoadItemRecordChecked(file, PremiumStock.items[i]);
	// With a classic file PremiumItemCount is 6, so the slots from index 6 up are emptied and
	// nothing from the previous game remains in them.
	for (int i = PremiumItemCount; i < PremiumStockCapacity; ++i)
		PremiumStock.items[i].clear();
	// A classic game played with the expansion's rules gets the rest of its premium slots, made from the
	// town's stored seed so that every load of the file makes the same ones; the rest of the load draws
	// from the generator as it was.
	if (AshmournActive && !ExpansionSaveFlag) {
		const uint32_t state = GetGameRandomState();
		SetGameRandomSeed(LevelSeeds.seeds[0]);
		SpawnPremiumStock(*local);
		SetGameRandomSeed(state);
	}
	// 20.
	SetAutomapActive(file.ReadBool8());
	AutomapScale = file.ReadBE<int32_t>();
	AutomapOffset = {};
	// 21.
	GetWorldServices().SyncQuestLevelState(GetLevelServices().LacksFullQuests());
	if (!town) {
		for (std::size_t i = 0; i < PlayerTable.size() && i < MaxVisionPlayers; ++i) {
			const Player &player = PlayerTable[i];
			if (player._pActive && IsPlayerOnActiveLevel(player))
				ChangeVisionPosition(static_cast<int>(i), { player.position.tile.x, player.position.tile.y });
		}
		ProcessVisionList();
		ProcessLightList();
	}
	// 22. Mana shields become the player flag.
	for (Missile &missile : Missiles) {
		if (missile.missileId != MissileID::ManaShield || missile.deleteFlag)
			continue;
		if (missile.source >= 0 && static_cast<std::size_t>(missile.source) < PlayerTable.size())
			PlayerTable[missile.source]._pManaShield = true;
		// Only flagged here, because the list is being walked. DeleteFlaggedMissiles removes these
		// and the ownerless portals after both loops.
		missile.deleteFlag = true;
	}
	// 23. Town portals whose owner is gone.
	for (Missile &missile : Missiles) {
		if (missile.missileId != MissileID::TownPortal)
			continue;
		const bool owned = missile.source >= 0 && static_cast<std::size_t>(missile.source) < PlayerTable.size() && PlayerTable[missile.source]._pActive;
		if (owned)
			continue;
		// Clears the tile's missile bit along with the portal, and the portal's light goes too, so
		// that neither outlives it.
		if (missile.position.tile.x < 112 && missile.position.tile.y < 112)
			DungeonFlagMap[missile.position.tile.x][missile.position.tile.y] &= ~uint8_t { 0x01 };
		if (!town && missile.lightId >= 0)
			RemoveLight(missile.lightId);
		missile.deleteFlag = true;
	}
	// Deletion comes first, so that sprites are resolved and tile flags updated for the surviving
	// missiles only.
	DeleteFlaggedMissiles();
	ResolveMissileSprites();
	UpdateMissileTileFlags();
	// 24.
	if (hooks.decidePlayersProcessed != nullptr)
		hooks.decidePlayersProcessed(!firstLoad);
	// 25. A save of the other edition is stored again in the running one.
	if (AshmournActive != ExpansionSaveFlag && !IsSurvivorsMode()) {
		// This relies on ExpansionSaveFlag still naming the file's edition; it is set to the
		// running one only after this block.
		SaveServices &saves = GetSaveServices();
		saves.SavedGameAvailable = true;
		saves.SaveHeroToArchive(true);
		saves.WriteStash();
	}
	// 26.
	ExpansionSaveFlag = AshmournActive;
	return {};
}

} // namespace morvellian
