#pragma once
// The 99 hero slots and the save points: the hero list, creating and deleting heroes, loading the local
// hero from its slot, the full single-player save, the hero-only saves of multiplayer games and the save
// written to any path for the host's state snapshots.
#include <cstdint>
#include <functional>
#include <string>

#include "archives/mpq_archive.hpp"
#include "archives/writer.hpp"
#include "players/player.hpp"

namespace morvellian {

/// One hero's summary for the hero selection.
struct HeroInfo {
	uint32_t saveNumber = 0;
	char name[16] = {};
	uint8_t level = 0;
	uint8_t heroClass = 0;
	uint8_t rank = 0;
	int16_t strength = 0;
	int16_t magic = 0;
	int16_t dexterity = 0;
	int16_t vitality = 0;
	bool hasSaved = false;
};

/// While set (the command line's "--vanilla") no side files are written.
extern bool VanillaFlag;

/// Rebuilds the name table and reports every stored hero in slot order.
bool ListHeroes(const std::function<void(const HeroInfo &)> &report);
/// `ListHeroes` for callers that stop early: the callback returns false to stop.
void ForEachSavedHero(const std::function<bool(const HeroInfo &)> &callback);
/// Creates the hero and its archive in the slot; false (and nothing written) for slots from 99 on.
bool CreateHero(HeroInfo &info);
bool DeleteHero(const HeroInfo &info);
/// The lowest slot without a hero (after `ListHeroes`), 99 when all are used.
[[nodiscard]] uint32_t FindFreeSaveSlot();
[[nodiscard]] bool SlotHasSavedGame(uint32_t saveNumber);
/// The archive holds a "game" file with either edition's magic (never in multiplayer); sets
/// `ExpansionSaveFlag` by the magic.
[[nodiscard]] bool ArchiveHasValidGame(const MpqArchive &archive);
void FillHeroInfo(const Player &player, HeroInfo &info, bool hasSaved);
/// The class's base strength, magic, dexterity and vitality (the hero selection's preview).
void GetClassDefaultStats(uint8_t heroClass, int16_t (&stats)[4]);

/// Loads a player record from a slot; ends the program when the slot's archive or hero cannot be read.
void LoadHeroFromSlot(uint32_t saveNumber, Player &player);

void WriteHeroRecords(MpqArchiveWriter &writer, bool withGame);
void SaveHeroToArchive(bool withGame);
void SaveCurrentGame();
void WriteStashIfChanged();
/// The multiplayer hero save, at most every 60000 ms unless forced (`now` the tick count in ms).
void SaveHeroIfDue(bool force, uint32_t now);
/// The whole game saved into an archive at the path (a copy of the slot's archive with the game written
/// over it); `extra` may add files of its own before the archive is closed.
bool WriteSaveToPath(const std::string &path, const std::function<void(MpqArchiveWriter &)> &extra = {});

} // namespace morvellian
