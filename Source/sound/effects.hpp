#pragma once
// Sound effects: the effect table read from "txtdata\sound\effects.tsv", the effect requests that become
// host sound events, the speech effects handed to the host so that they can be stopped, and the
// questions the rest of the core asks about effects.
//
// An effect is named by its row in the table (counted from 0 after the header), so the file's row order
// is part of the format; the host receives that number as the sound id. The table is read by the first
// operation that needs it. Volumes, distance and the Survivors lowering are applied by the host event
// queue when an event is queued; the core plays nothing.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "utils/rectangle.hpp"

namespace morvellian {

/// The flags of an effect; only `Stream` (speech, stoppable) changes what the core does.
enum SoundEffectFlag : uint8_t {
	SoundEffectStream = 1,
	SoundEffectMisc = 2,
	SoundEffectUi = 4,
	SoundEffectMonk = 8,
	SoundEffectRogue = 16,
	SoundEffectWarrior = 32,
	SoundEffectSorcerer = 64,
};

struct SoundEffectRecord {
	uint8_t flags = 0;
	/// The sound file relative to the data archives.
	std::string path;
};

inline constexpr std::string_view SoundEffectsFile = "txtdata\\sound\\effects.tsv";

/// Reads the table, replacing every record; any error of the file ends the program.
void LoadSoundEffectsTsv();
/// The table as it stands (empty until first read); tests fill it directly.
std::vector<SoundEffectRecord> &SoundEffectTable();
/// The record of an effect, null when the id is negative or not below the table size. Reads the table
/// first when it is empty.
const SoundEffectRecord *GetEffectRecord(int32_t id);
/// The same without reading the table: for the host's side of the embedding, which looks records up
/// between ticks and leaves reading the file (and its errors) to the game thread.
const SoundEffectRecord *FindLoadedEffectRecord(int32_t id);
/// The start-up's interface effects: the core loads no samples, but reads the table when it is empty.
void LoadUiEffects();
/// With `freeTable` the table is emptied, so that it is read again on its next use (after the data or
/// the mods changed); without, nothing changes.
void UnloadEffectSamples(bool freeTable);
/// Checks the local player's class in a single-player game: classes 0 ... 5, and above them those below
/// the number of loaded classes, pass; any other ends the program ("effects:1").
void LoadPlayerClassEffects();

/// The id, or for the ids that have random variants one of the next one or two, drawn from the game's
/// random sequence.
int16_t RandomizeEffectVariant(int16_t id);
/// An effect without a position, with its random variant; a speech effect is remembered for
/// `StopStreamedEffect`.
void PlaySfx(int16_t id);
/// An effect at a tile (its volume from the distance to the local player); with `randomize` a random
/// variant. Speech requested here is not remembered.
void PlaySfxAtPosition(int16_t id, Point tile, bool randomize);
/// An interface effect: no variant, not remembered.
void PlayUiEffect(int16_t id);
/// Stops every remembered speech effect, in the order they were first requested, and forgets them.
void StopStreamedEffect();
/// The remembered speech effects.
[[nodiscard]] std::span<const int16_t> StreamedEffects();

/// Always false: the core does not follow the host's playback.
[[nodiscard]] bool IsEffectPlaying(int16_t id);
/// The effect's duration in milliseconds, from its file.
[[nodiscard]] uint32_t GetEffectLength(int16_t id);
/// -900 (on the volume scale) in Survivors mode for the effects that play quieter there, else 0.
[[nodiscard]] int32_t GetSurvivorsEffectAttenuation(int16_t id);

} // namespace morvellian
