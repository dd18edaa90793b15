#pragma once
// The small world records of the "game" file: the dungeon objects (120 bytes, classic object numbers on
// the nest and crypt levels), the missiles in flight (176 bytes), the quests (44 bytes classic, 48
// expansion, each with the set level's return point), the town portals (24 bytes) and the lights and
// vision entries (52 bytes).
#include <cstddef>

#include "objects/object.hpp"
#include "missiles/missile.hpp"
#include "saves/save_stream.hpp"
#include "view/lighting.hpp"

namespace morvellian {

inline constexpr std::size_t ObjectRecordSize = 120;
inline constexpr std::size_t MissileRecordSize = 176;
inline constexpr std::size_t TownPortalRecordSize = 24;
inline constexpr std::size_t LightRecordSize = 52;
[[nodiscard]] constexpr std::size_t QuestRecordSize(bool expansion)
{
	return expansion ? 48 : 44;
}

/// The in-memory object type of a stored one on the current level type, and back.
[[nodiscard]] int8_t ObjectTypeFromStored(int8_t stored, int8_t levelType);
[[nodiscard]] int8_t ObjectTypeToStored(int8_t type, int8_t levelType);

void SaveObjectRecord(SaveFileWriter &writer, const DungeonObject &object);
void LoadObjectRecord(SaveFileReader &reader, DungeonObject &object);

void SaveMissileRecord(SaveFileWriter &writer, const Missile &missile);
/// Reads one record into a new missile at the end of the missile list.
void LoadMissileRecord(SaveFileReader &reader);

void SaveQuestRecord(SaveFileWriter &writer, int quest);
void LoadQuestRecord(SaveFileReader &reader, int quest);
void SaveTownPortal(SaveFileWriter &writer, int portal);
void LoadTownPortal(SaveFileReader &reader, int portal);
void SaveLightRecord(SaveFileWriter &writer, const Light &light, bool isVision);
void LoadLightRecord(SaveFileReader &reader, Light &light);

} // namespace morvellian
