/*
 * Loads the effect table and turns requests for effects into calls on the host's sound sink. A
 * request may first be moved to a random variant; PlaySfx also looks up the record and remembers
 * streamed effects, so that StopStreamedEffect can end them later. The table and the list of
 * remembered ids are shared by the whole file. The sink's and the game's hooks may be null, and
 * each is tested before it is called.
 */
#include "sound/effects.hpp"

#include <algorithm>
#include <array>
#include <expected>

#include "data/data_field_readers.hpp"
#include "data/data_file.hpp"
#include "engine/fatal_error.hpp"
#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "sound/sound_sink.hpp"
#include "survivors/survivors_services.hpp"

namespace morvellian {

namespace {

std::vector<SoundEffectRecord> table;
std::vector<int16_t> streamedEffects;

// Each number is the first id of a run whose other variants follow directly: 3 stands for 3 and 4,
// and 475 in the next list for 475 to 477.
constexpr std::array<int16_t, 7> RandomPairs { 3, 51, 64, 530, 633, 742, 839 };
constexpr std::array<int16_t, 7> RandomTriples { 475, 578, 669, 681, 684, 687, 820 };
constexpr std::array<int16_t, 23> QuieterInSurvivors { 2, 58, 59, 60, 61, 66, 67, 68, 69, 70, 72, 74, 75, 77, 78, 79, 83, 84, 87, 89,
	94, 97, 811 };
constexpr int32_t SurvivorsAttenuation = -900;
/// Class numbers of the classes every game has.
constexpr int BuiltInClassCount = 6;

template <size_t N>
bool Contains(const std::array<int16_t, N> &ids, int16_t id)
{
	return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::expected<uint8_t, std::string> ParseSoundEffectFlag(std::string_view name)
{
	static constexpr std::pair<std::string_view, SoundEffectFlag> Names[] = {
		{ "Stream", SoundEffectStream },
		{ "Misc", SoundEffectMisc },
		{ "Ui", SoundEffectUi },
		{ "Monk", SoundEffectMonk },
		{ "Rogue", SoundEffectRogue },
		{ "Warrior", SoundEffectWarrior },
		{ "Sorcerer", SoundEffectSorcerer },
	};
	for (const auto &[text, flag] : Names) {
		if (text == name)
			return flag;
	}
	return std::unexpected("Unknown enum value");
}

void EnsureTable()
{
	// Emptiness is the only sign that the table is not loaded, so a file without records would be
	// read again on each call.
	if (table.empty())
		LoadSoundEffectsTsv();
}

void QueueEffect(int16_t id, bool positional, Point tile)
{
	if (GetSoundEventSink().effect != nullptr)
		GetSoundEventSink().effect(id, positional, tile.x, tile.y);
}

} // namespace

void LoadSoundEffectsTsv()
{
	DataFile file = LoadDataFileOrDie(SoundEffectsFile);
	file.SkipHeaderOrDie(SoundEffectsFile);
	table.clear();
	table.reserve(file.CountRecords());
	for (DataFileRecord record = file.FirstRecord(); !record.AtEnd(); NextDataRecord(record)) {
		SoundEffectRecord &effect = table.emplace_back();
		DataFileField field = record.Fields(SoundEffectsFile);
		NextDataFieldOrDie(field); // column 1 is not read
		effect.flags = ParseDataRecordsWithCallback<uint8_t>(field, "flags", ParseSoundEffectFlag);
		effect.path = ReadDataFieldText(field);
	}
	table.shrink_to_fit();
}

std::vector<SoundEffectRecord> &SoundEffectTable()
{
	return table;
}

const SoundEffectRecord *GetEffectRecord(int32_t id)
{
	EnsureTable();
	return FindLoadedEffectRecord(id);
}

const SoundEffectRecord *FindLoadedEffectRecord(int32_t id)
{
	// The sign is tested before the cast, which would turn a negative id into a huge index.
	if (id < 0 || static_cast<size_t>(id) >= table.size())
		return nullptr;
	return &table[static_cast<size_t>(id)];
}

void LoadUiEffects()
{
	EnsureTable();
}

void UnloadEffectSamples(bool freeTable)
{
	// Swapping with a temporary also releases the memory, which clear() would keep.
	if (freeTable)
		std::vector<SoundEffectRecord>().swap(table);
}

void LoadPlayerClassEffects()
{
	if (MultiplayerFlag)
		return;
	const SoundGameHooks &game = GetSoundGameHooks();
	// Without the hook the class counts as -1, which passes the next test.
	const int classNumber = game.localPlayerClass != nullptr ? game.localPlayerClass() : -1;
	if (classNumber < BuiltInClassCount)
		return;
	// Without this hook the count is 0, so class 6 or above ends the program.
	const size_t loaded = game.loadedClassCount != nullptr ? game.loadedClassCount() : 0;
	if (static_cast<size_t>(classNumber) >= loaded)
		FatalError("effects:1");
}

int16_t RandomizeEffectVariant(int16_t id)
{
	// Ids without variants return before the draw and leave the game's random sequence where it
	// was; adding a draw for them would shift all later random results.
	int32_t variants = 1;
	if (Contains(RandomPairs, id))
		variants = 2;
	else if (Contains(RandomTriples, id))
		variants = 3;
	if (variants == 1)
		return id;
	return static_cast<int16_t>(id + std::max(GameRandomBelow(variants), 0));
}

void PlaySfx(int16_t id)
{
	id = RandomizeEffectVariant(id);
	EnsureTable();
	// The flag is read from the chosen variant's record, not from the requested one. An id already
	// in the list is not added again, so it is stopped once however often it was played.
	if (id >= 0 && static_cast<size_t>(id) < table.size() && (table[static_cast<size_t>(id)].flags & SoundEffectStream) != 0
	    && std::find(streamedEffects.begin(), streamedEffects.end(), id) == streamedEffects.end())
		streamedEffects.push_back(id);
	// The request goes out even when the id has no row in the table.
	QueueEffect(id, false, {});
}

void PlaySfxAtPosition(int16_t id, Point tile, bool randomize)
{
	if (randomize)
		id = RandomizeEffectVariant(id);
	QueueEffect(id, true, tile);
}

void PlayUiEffect(int16_t id)
{
	QueueEffect(id, false, {});
}

void StopStreamedEffect()
{
	const SoundEventSink &sink = GetSoundEventSink();
	for (const int16_t id : streamedEffects) {
		if (sink.stopVoiceLine != nullptr)
			sink.stopVoiceLine(id);
	}
	// The list is emptied even when the host has no stop hook.
	streamedEffects.clear();
}

std::span<const int16_t> StreamedEffects()
{
	return streamedEffects;
}

bool IsEffectPlaying(int16_t /*id*/)
{
	return false;
}

uint32_t GetEffectLength(int16_t id)
{
	const SoundEventSink &sink = GetSoundEventSink();
	return sink.effectLengthMs != nullptr ? sink.effectLengthMs(id) : 0;
}

int32_t GetSurvivorsEffectAttenuation(int16_t id)
{
	return IsSurvivorsMode() && Contains(QuieterInSurvivors, id) ? SurvivorsAttenuation : 0;
}

} // namespace morvellian
