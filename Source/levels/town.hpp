#pragma once
// The town: assembled from its four sector maps, then patched for the entrances the local player may
// use, the two expansion entrances and the fountain; and the opening of the expansion entrances that a
// quest item used at the right spot triggers and every player applies when told over the network.
#include <cstdint>

#include "utils/rectangle.hpp"

namespace morvellian {

/// Entrance types: the dungeon type each leads to.
enum TownEntrance : uint8_t {
	TownEntranceCatacombs = 2,
	TownEntranceCaves = 3,
	TownEntranceHell = 4,
	TownEntranceHive = 5,
	TownEntranceCrypt = 6,
};

/// Dungeon corners, the arrival point for the entry kind and the town's pieces. A sector or automap
/// file that cannot be read or does not fit is fatal.
void BuildTownLevel(uint8_t entry);
bool IsTownEntranceOpen(int type);

/// The local player opens the crypt (first) or the hive (second) entrance: the network command that
/// every player applies, and the quest it completes.
void OpenFirstTownEntrance();
void OpenSecondTownEntrance();
/// What every player, the sender included, does on the hive's (77) and the crypt's (78) command.
void ApplyHiveEntranceOpened();
void ApplyCryptEntranceOpened();

bool IsInHiveEntranceArea(Point tile);
bool IsInCryptEntranceArea(Point tile);

void ShowOpenHiveEntrance();
void ShowOpenCryptEntrance();
void CleanTownFountain();

/// Network commands of the expansion entrances.
constexpr uint8_t OpenHiveCommand = 77;
constexpr uint8_t OpenCryptCommand = 78;

} // namespace morvellian
