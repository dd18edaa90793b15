/*
 * Keeps the list of stored heroes and moves a hero between its slot's archive and a Player record.
 * ListHeroes fills HeroNameTable, which FindFreeSaveSlot then searches and which CreateHero and
 * DeleteHero keep up to date. Loading unpacks the hero pack first and then loads and checks the
 * hero's items. Saving goes through WriteHeroRecords or, for the timed multiplayer save, straight
 * to the pack and the side files. In Survivors mode the load and save calls leave the slot's
 * archive alone, but WriteHeroRecords itself makes no such check.
 */
#include "saves/hero_slots.hpp"

#include <array>
#include <cstring>
#include <memory>

#include "engine/fatal_error.hpp"
#include "engine/lifecycle.hpp"
#include "loadsave/save_services.hpp"
#include "packing/saved_player_pack.hpp"
#include "player_actions/hero_creation.hpp"
#include "players/class_data.hpp"
#include "players/player_item_bonuses.hpp"
#include "saves/game_file.hpp"
#include "saves/hero_side_files.hpp"
#include "saves/packing_services.hpp"
#include "saves/save_archives.hpp"
#include "saves/save_edition.hpp"
#include "saves/save_stream.hpp"
#include "saves/stash_file.hpp"
#include "saves/survivors_gear.hpp"
#include "saves/world_state.hpp"
#include "survivors/survivors_services.hpp"
#include "text/translate.hpp"
#include "utils/file_util.hpp"
#include "utils/utf8.hpp"

namespace morvellian {

bool VanillaFlag = false;

namespace {

// A row that starts with a zero byte marks a free slot, so the row has to change whenever a hero
// is written to its slot or removed from it.
std::array<std::array<char, 32>, SaveSlotCount> HeroNameTable {};
uint32_t lastPeriodicSave = 0;

std::string_view NameOf(const char *name, std::size_t size)
{
	// strnlen stops at the end of the array, so a name that fills its field without a terminator
	// stays in bounds: 16 bytes with no zero give a view of length 16.
	return { name, strnlen(name, size) };
}

void WriteSideFiles(MpqArchiveWriter &writer, const Player &player)
{
	if (VanillaFlag)
		return;
	SaveHotkeys(writer, player);
	SaveHeroItems(writer, player);
	if (IsPlainSinglePlayer())
		SaveHirelings(writer);
}

void WriteHeroPackOf(MpqArchiveWriter &writer, const Player &player)
{
	SavedPlayerPack pack;
	PackSavedPlayer(pack, player, VanillaFlag);
	WriteHeroPack(writer, pack);
}

} // namespace

// Leaves info.saveNumber alone: ListHeroes sets it beforehand, and CreateHero receives it from its
// caller.
void FillHeroInfo(const Player &player, HeroInfo &info, bool hasSaved)
{
	CopyUtf8Truncated(info.name, NameOf(player._pName, sizeof(player._pName)), sizeof(info.name));
	info.level = player._pLevel;
	info.heroClass = player._pClass;
	info.rank = player._pBossKillLevel;
	info.strength = static_cast<int16_t>(player._pBaseStr);
	info.magic = static_cast<int16_t>(player._pBaseMag);
	info.dexterity = static_cast<int16_t>(player._pBaseDex);
	info.vitality = static_cast<int16_t>(player._pBaseVit);
	info.hasSaved = hasSaved;
}

void GetClassDefaultStats(uint8_t heroClass, int16_t (&stats)[4])
{
	const ClassAttributes &attributes = GetClassAttributes(heroClass);
	stats[0] = attributes.baseStr;
	stats[1] = attributes.baseMag;
	stats[2] = attributes.baseDex;
	stats[3] = attributes.baseVit;
}

bool ArchiveHasValidGame(const MpqArchive &archive)
{
	if (MultiplayerFlag)
		return false;
	std::optional<DecodedSaveFile> file = ReadArchiveFile(archive, "game");
	// A missing game file still goes through IsGameFileMagic, as magic 0, so both cases are
	// decided in the same place.
	if (!file)
		return IsGameFileMagic(0);
	SaveFileReader reader(reinterpret_cast<const uint8_t *>(file->data.get()), file->size);
	return IsGameFileMagic(reader.ReadLE<uint32_t>());
}

void ForEachSavedHero(const std::function<bool(const HeroInfo &)> &callback)
{
	// ListHeroes cannot be interrupted, so the summaries are gathered first. An early stop spares
	// callbacks but no archive reads, and the name table is already complete when the first
	// callback runs.
	std::vector<HeroInfo> heroes;
	ListHeroes([&](const HeroInfo &hero) { heroes.push_back(hero); });
	for (const HeroInfo &hero : heroes) {
		if (!callback(hero))
			return;
	}
}

bool ListHeroes(const std::function<void(const HeroInfo &)> &report)
{
	// Rows are cleared first because slots that fail to open or to yield a hero pack are skipped
	// below; a name from an earlier listing would otherwise keep such a slot marked as used.
	for (auto &entry : HeroNameTable)
		entry.fill(0);
	auto scratch = std::make_unique<Player>();
	for (uint32_t slot = 0; slot < SaveSlotCount; ++slot) {
		const std::optional<MpqArchive> archive = OpenSaveArchive(slot);
		SavedPlayerPack pack;
		if (!archive || !ReadHeroPack(*archive, pack))
			continue;
		CopyUtf8Truncated(HeroNameTable[slot].data(), NameOf(pack.name, sizeof(pack.name)), HeroNameTable[slot].size());
		// Outside multiplayer this also sets ExpansionSaveFlag for the slot, so after a listing
		// the flag reflects the last hero read and not one chosen later.
		const bool hasSaved = ArchiveHasValidGame(*archive);
		// The summary comes from a scratch record, so listing never touches a player in play.
		UnpackPlayer(pack, *scratch);
		LoadHeroItems(*scratch, slot);
		RemoveInvalidHeroItems(*scratch);
		RecalculatePlayerItems(*scratch, false);
		HeroInfo info;
		info.saveNumber = slot;
		FillHeroInfo(*scratch, info, hasSaved);
		report(info);
	}
	return true;
}

uint32_t FindFreeSaveSlot()
{
	for (uint32_t slot = 0; slot < SaveSlotCount; ++slot) {
		if (HeroNameTable[slot][0] == '\0')
			return slot;
	}
	return SaveSlotCount;
}

bool CreateHero(HeroInfo &info)
{
	if (info.saveNumber >= SaveSlotCount)
		return false;
	LevelCount = AshmournActive ? 25 : 17;
	MpqArchiveWriter writer = OpenSaveWriter(info.saveNumber, false);
	// Recording the name here keeps FindFreeSaveSlot from offering this slot again before the next
	// ListHeroes.
	CopyUtf8Truncated(HeroNameTable[info.saveNumber].data(), NameOf(info.name, sizeof(info.name)), HeroNameTable[info.saveNumber].size());
	auto player = std::make_unique<Player>();
	CreatePlayer(*player, info.heroClass);
	CopyUtf8Truncated(player->_pName, NameOf(info.name, sizeof(info.name)), sizeof(player->_pName));
	WriteHeroPackOf(writer, *player);
	// Hands the new hero's level and attributes back to the caller; there is no saved game yet,
	// hence false.
	FillHeroInfo(*player, info, false);
	if (!VanillaFlag) {
		SaveHotkeys(writer, *player);
		SaveHeroItems(writer, *player);
	}
	return writer.CloseMpqWriter();
}

bool DeleteHero(const HeroInfo &info)
{
	if (info.saveNumber >= SaveSlotCount)
		return true;
	HeroNameTable[info.saveNumber].fill(0);
	RemoveFileUtf8(GetSaveFilePrefix(info.saveNumber, "").c_str());
	return true;
}

bool SlotHasSavedGame(uint32_t saveNumber)
{
	if (MultiplayerFlag || saveNumber >= SaveSlotCount)
		return false;
	const std::optional<MpqArchive> archive = OpenSaveArchive(saveNumber);
	SavedPlayerPack pack;
	// The order matters: the archive is dereferenced only once it is known to be open, and the
	// game is examined only after a hero pack was read.
	return archive && ReadHeroPack(*archive, pack) && ArchiveHasValidGame(*archive);
}

void LoadHeroFromSlot(uint32_t saveNumber, Player &player)
{
	SaveServices &saves = GetSaveServices();
	if (IsSurvivorsMode()) {
		// A Survivors run prepares its own hero and gear; the slot's archive is not read.
		GetSurvivorsServices().PrepareSurvivorsHero(player);
		LoadSurvivorsGear(player);
		saves.SavedGameAvailable = false;
		return;
	}
	const std::optional<MpqArchive> archive = OpenSaveArchive(saveNumber);
	if (!archive)
		FatalError(TranslateText("Unable to open archive"));
	SavedPlayerPack pack;
	if (!ReadHeroPack(*archive, pack))
		FatalError(TranslateText("Unable to load character"));
	// Evaluated again for this slot, before the items are loaded, because a previous listing may
	// have left ExpansionSaveFlag set for another hero.
	saves.SavedGameAvailable = ArchiveHasValidGame(*archive);
	UnpackPlayer(pack, player);
	LoadHeroItems(player, saveNumber);
	RemoveInvalidHeroItems(player);
	RecalculatePlayerItems(player, false);
	if (&player == LocalPlayer())
		LoadHirelings();
}

void WriteHeroRecords(MpqArchiveWriter &writer, bool withGame)
{
	const Player *local = LocalPlayer();
	if (local == nullptr)
		return;
	// A save without the game leaves the temp level files as they are; they are made permanent
	// only together with a game file that matches them.
	if (withGame) {
		WriteGameFile(writer);
		MoveTempLevelsToPerm(writer);
	}
	WriteHeroPackOf(writer, *local);
	WriteSideFiles(writer, *local);
}

void SaveHeroToArchive(bool withGame)
{
	if (IsSurvivorsMode())
		return;
	MpqArchiveWriter writer = OpenSaveWriter(CurrentSaveNumber, withGame);
	WriteHeroRecords(writer, withGame);
	writer.CloseMpqWriter();
}

void SaveCurrentGame()
{
	if (IsSurvivorsMode())
		return;
	GetSaveServices().SavedGameAvailable = true;
	SaveHeroToArchive(true);
	WriteStashIfChanged();
}

void WriteStashIfChanged()
{
	if (IsSurvivorsMode() || !Stash.changed)
		return;
	MpqArchiveWriter writer(PlatformPath(GetStashFilePath()).c_str(), true);
	SaveStash(writer);
	Stash.changed = false;
	writer.CloseMpqWriter();
}

void SaveHeroIfDue(bool force, uint32_t now)
{
	if (!MultiplayerFlag)
		return;
	// Unsigned subtraction keeps the interval right when the tick count wraps: from 0xFFFFFF00 to
	// 0x00000100 gives 512. A gap of exactly 60000 is still too short.
	if (!force && now - lastPeriodicSave <= 60000)
		return;
	lastPeriodicSave = now;
	if (IsSurvivorsMode())
		return;
	if (const Player *local = LocalPlayer(); local != nullptr) {
		MpqArchiveWriter writer = OpenSaveWriter(CurrentSaveNumber, false);
		WriteHeroPackOf(writer, *local);
		WriteSideFiles(writer, *local);
		writer.CloseMpqWriter();
	}
	WriteStashIfChanged();
}

bool WriteSaveToPath(const std::string &path, const std::function<void(MpqArchiveWriter &)> &extra)
{
	// The copy brings along the files that WriteHeroRecords does not replace, and the writer then
	// works on the copy instead of the slot's archive.
	CopyFileUtf8(GetSaveFilePrefix(CurrentSaveNumber, "").c_str(), path.c_str());
	MpqArchiveWriter writer(PlatformPath(path).c_str(), true);
	WriteHeroRecords(writer, true);
	if (extra)
		extra(writer);
	writer.CloseMpqWriter();
	return true;
}

} // namespace morvellian
