/*
 * Turns the game's effects, music and voice stops into events that the host collects and plays,
 * and gives it the file behind each sound id. The queue functions work out id, gain and position
 * and hand the event to QueueHostSoundEvent, which puts it in the main queue or, while the calling
 * thread has a tag set, in the deferred list. Both lists share one mutex; the repeat table has
 * none and belongs to the game thread. The ids built here are taken apart again in
 * ResolveSoundPathForHost, so both sides must change together.
 */
#include "host_interface/sound_events.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "engine/assets.hpp"
#include "engine/lifecycle.hpp"
#include "host_interface/engine_services.hpp"
#include "host_interface/core_services.hpp"
#include "host_interface/host_interface.hpp"
#include "options/options.hpp"
#include "sound/effects.hpp"
#include "sound/music.hpp"
#include "sound/sound_sink.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

std::mutex queueMutex;
std::vector<HostSoundEvent> queue;
/// Held-back events with their tags, in arrival order; under the queue's mutex.
std::vector<std::pair<HostSoundEvent, uint32_t>> deferred;
// Per thread, so a tag set on one thread does not hold back events queued by another.
thread_local std::optional<uint32_t> deferTag;

constexpr size_t RepeatTableSize = 4096;
constexpr int32_t RepeatIntervalMs = 90;
// Host clock before which each attenuated effect may not be queued again; game thread only.
std::array<uint32_t, RepeatTableSize> repeatTable {};

// A quiet NaN marks an event without a place. It compares unequal to everything, itself included,
// so it has to be tested as NaN.
constexpr float NotPositional = std::bit_cast<float>(uint32_t { 0x7FC00000 });
constexpr uint32_t UnknownDurationMs = 10000;

HostSoundEvent MakeEvent(uint32_t id, float gain)
{
	HostSoundEvent event {};
	event.id = id;
	event.x = NotPositional;
	event.y = NotPositional;
	event.gain = gain;
	return event;
}

uint32_t ReadLe32(const uint8_t *p)
{
	return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

} // namespace

void InstallHostSoundSink()
{
	SetSoundEventSink({ QueueEffectEvent, QueueMusicEvent, StopMusicEvent, StopVoiceLine, WavDurationMs });
}

void QueueHostSoundEvent(const HostSoundEvent &event)
{
	std::lock_guard lock(queueMutex);
	if (deferTag) {
		// Each list has its own limit; when it is full the new event is dropped and the older ones
		// stay.
		if (deferred.size() < MaxPendingSoundEvents)
			deferred.emplace_back(event, *deferTag);
	} else if (queue.size() < MaxPendingSoundEvents) {
		queue.push_back(event);
	}
}

void DeferHostSoundEvents(std::optional<uint32_t> tag)
{
	deferTag = tag;
}

void ReleaseDeferredSoundEvents(uint32_t before)
{
	std::lock_guard lock(queueMutex);
	// Moves the events with a smaller tag to the front and keeps the order on both sides: with
	// before = 5, tags 3, 5, 4 release 3 and then 4, and 5 stays. Released events that find the
	// queue full are dropped.
	const auto kept = std::stable_partition(deferred.begin(), deferred.end(), [before](const auto &held) { return held.second < before; });
	for (auto it = deferred.begin(); it != kept; ++it) {
		if (queue.size() < MaxPendingSoundEvents)
			queue.push_back(it->first);
	}
	deferred.erase(deferred.begin(), kept);
}

void TakeHostSoundEvents(std::vector<HostSoundEvent> &list)
{
	list.clear();
	std::lock_guard lock(queueMutex);
	// The swap empties the queue in one step under the lock, so no event is lost or delivered
	// twice.
	list.swap(queue);
}

void ResetHostSoundEvents()
{
	{
		std::lock_guard lock(queueMutex);
		queue.clear();
		deferred.clear();
	}
	// Outside the lock because only the game thread uses the table, so this reset belongs on that
	// thread.
	repeatTable.fill(0);
}

// Volumes are hundredths of a decibel: -600 gives about 0.5, 0 and above give 1. Anything below
// -1599 is silence.
float DecibelToGain(int32_t volume)
{
	if (volume < -1599)
		return 0.0F;
	const float gain = std::pow(10.0F, static_cast<float>(std::min(volume, 0)) / 2000.0F);
	return std::clamp(gain, 0.0F, 1.0F);
}

void QueueEffectEvent(int16_t id, bool positional, int32_t tileX, int32_t tileY)
{
	if (!SoundEffectsEnabled() || MessageBuffering || id < 0)
		return;
	if (MultiplayerFlag) {
		const Player *player = LocalPlayer();
		if (player != nullptr && player->_pLevelEntryDelay > 0)
			return;
	}

	const AudioOptions &audio = OptionsInstance().Audio;
	// The ids 907 to 916 follow the volume of the audio cues, all others the sound volume.
	const int32_t option = (id >= 907 && id <= 916) ? *audio.audioCuesVolume : *audio.soundVolume;

	// Effects lowered in a Survivors run, where they repeat constantly, are also spaced out.
	const int32_t extra = GetSurvivorsEffectAttenuation(id);
	if (extra != 0) {
		if (static_cast<size_t>(id) < RepeatTableSize) {
			const int64_t now = HostClockMs();
			// An effect queued at 1000 ms is refused until 1090 ms. Ids beyond the table are
			// lowered but not spaced out.
			if (now < static_cast<int64_t>(repeatTable[static_cast<size_t>(id)]))
				return;
			repeatTable[static_cast<size_t>(id)] = static_cast<uint32_t>(now + RepeatIntervalMs);
		}
	}

	int32_t attenuation = 0;
	if (positional) {
		int32_t pan = 0;
		if (LocalPlayer() == nullptr || !CalculateSoundVolumePan(tileX, tileY, attenuation, pan))
			return;
	}

	// The parts are added as decibels before the conversion: -200, -300 and -500 make -1000, a
	// gain of about 0.32.
	HostSoundEvent event = MakeEvent(static_cast<uint32_t>(id), DecibelToGain(option + extra + attenuation));
	if (positional) {
		// Half a tile is added to place the sound at the tile's centre.
		event.x = static_cast<float>(tileX) + 0.5F;
		event.y = static_cast<float>(tileY) + 0.5F;
	}
	QueueHostSoundEvent(event);

	const SoundEffectRecord *effect = GetEffectRecord(id);
	if (effect != nullptr && (effect->flags & SoundEffectStream) != 0)
		LogInfo("voice line {} queued at tick {} ({} ms)", id, TotalGameFrames(), WavDurationMs(id));
}

void QueueSoundAt(int32_t monsterKind, int32_t soundKind, int32_t variant, int32_t tileX, int32_t tileY)
{
	if (!SoundEffectsEnabled() || monsterKind < 0 || static_cast<size_t>(monsterKind) >= MonstersData.size())
		return;
	// A sound kind outside 0..3 would name another monster's sound.
	if (soundKind < 0 || soundKind > 3)
		return;
	// Sound kind 3 is the special sound, which only some monsters have.
	if (soundKind == 3 && !MonstersData[static_cast<size_t>(monsterKind)].hasSpecialSound)
		return;
	int32_t attenuation = 0;
	int32_t pan = 0;
	if (LocalPlayer() == nullptr || !CalculateSoundVolumePan(tileX, tileY, attenuation, pan))
		return;
	// Each monster has 8 ids, two variants for each of four kinds: monster 5, kind 2, variant 1 is
	// 40 + 4 + 1 = 45 above the base. The path lookup reads kind and variant from the low bits of
	// the whole id, so the base must be a multiple of 8.
	const uint32_t id = MonsterSoundIdBase + static_cast<uint32_t>(monsterKind) * 8 + static_cast<uint32_t>(soundKind) * 2 + static_cast<uint32_t>(variant & 1);
	HostSoundEvent event = MakeEvent(id, DecibelToGain(*OptionsInstance().Audio.soundVolume + attenuation));
	event.x = static_cast<float>(tileX) + 0.5F;
	event.y = static_cast<float>(tileY) + 0.5F;
	QueueHostSoundEvent(event);
}

void QueueMusicEvent(uint32_t track)
{
	HostSoundEvent event = MakeEvent(MusicSoundIdBase + track, DecibelToGain(*OptionsInstance().Audio.musicVolume));
	event.music = 1;
	QueueHostSoundEvent(event);
}

void StopMusicEvent()
{
	// The event names the current track, so this has to run while CurrentMusicTrack still holds
	// the one to stop.
	HostSoundEvent event = MakeEvent(MusicSoundIdBase + CurrentMusicTrack, 0.0F);
	event.stop = 1;
	QueueHostSoundEvent(event);
}

void StopVoiceLine(int16_t id)
{
	HostSoundEvent event = MakeEvent(static_cast<uint32_t>(static_cast<uint16_t>(id)), 0.0F);
	event.stop = 1;
	QueueHostSoundEvent(event);
	LogInfo("voice line {} stop sent at tick {}", id, TotalGameFrames());
}

uint32_t WavDurationMs(int32_t id)
{
	const SoundEffectRecord *effect = GetEffectRecord(id);
	if (effect == nullptr || effect->path.empty())
		return UnknownDurationMs;

	size_t fileSize = 0;
	SdlRwopsUniquePtr stream { OpenAssetRwopsWithSize(effect->path, fileSize) };
	if (stream == nullptr || fileSize <= 11)
		return UnknownDurationMs;

	std::array<uint8_t, 1024> head {};
	// Only the first 1024 bytes are read; the duration needs just the chunk headers, not the
	// samples.
	const size_t wanted = std::min(fileSize, head.size());
	if (SDL_RWread(stream.get(), head.data(), 1, wanted) != wanted)
		return UnknownDurationMs;
	return WavDurationFromHead(std::span(head.data(), wanted), fileSize);
}

uint32_t WavDurationFromHead(std::span<const uint8_t> head, uint64_t fileSize)
{
	// Without a usable header the length is estimated at 16 bytes per millisecond, at least one
	// second: 160000 bytes count as 10000 ms.
	const auto fallback = [&] { return static_cast<uint32_t>(std::min<uint64_t>(UINT32_MAX, std::max<uint64_t>(1000, fileSize / 16))); };
	if (head.size() < 20 || std::memcmp(head.data(), "RIFF", 4) != 0 || std::memcmp(head.data() + 8, "WAVE", 4) != 0)
		return fallback();

	// A byte rate of 0 counts as unknown: the duration cannot be derived from it.
	uint64_t byteRate = 0;
	for (uint64_t offset = 12; offset + 8 <= head.size();) {
		const uint8_t *chunk = head.data() + offset;
		const uint32_t size = ReadLe32(chunk + 4);
		if (std::memcmp(chunk, "fmt ", 4) == 0) {
			// The byte rate lies 8 bytes into the chunk's data, after its 8-byte header. If the
			// head ends before it, the rate counts as unknown.
			byteRate = offset + 20 <= head.size() ? ReadLe32(chunk + 16) : 0;
		} else if (std::memcmp(chunk, "data", 4) == 0 && byteRate != 0) {
			const uint64_t end = offset + 8;
			// The stated size is capped at what the file really holds after the header. 44100
			// bytes at 22050 per second give 2000 ms, and the result is never below 1.
			const uint64_t dataBytes = std::min<uint64_t>(size, fileSize > end ? fileSize - end : 0);
			return static_cast<uint32_t>(std::min<uint64_t>(UINT32_MAX, std::max<uint64_t>(1, dataBytes * 1000 / byteRate)));
		}
		// Chunks are padded to an even length: a size of 7 moves on by 16.
		offset += 8 + static_cast<uint64_t>(size) + (size & 1);
	}
	return fallback();
}

const char *ResolveSoundPathForHost(uint32_t id)
{
	// Shared by all calls, so the returned pointer is good only until the next call, and calls
	// must not overlap.
	static std::string path;
	if (id < 0x8000) {
		// The game thread reads the effect table; this side only looks into it.
		const SoundEffectRecord *effect = FindLoadedEffectRecord(static_cast<int32_t>(id));
		if (effect == nullptr || effect->path.empty())
			return nullptr;
		path = PreferMp3SoundFile(effect->path);
		return path.c_str();
	}
	// Tested before the monster ids, whose check has no upper limit of its own.
	if (id >= MusicSoundIdBase && id < MusicSoundIdBase + MusicTrackCount) {
		const std::optional<std::string_view> file = GetMusicTrackFile(id - MusicSoundIdBase);
		if (!file)
			return nullptr;
		path = PreferMp3SoundFile(*file);
		return path.c_str();
	}
	if (id >= MonsterSoundIdBase) {
		const uint32_t kind = (id - MonsterSoundIdBase) / 8;
		if (kind >= MonstersData.size())
			return nullptr;
		static constexpr char KindLetters[] = { 'a', 'h', 'd', 's' };
		const std::string &name = MonstersData[kind].soundBaseName;
		std::string file = "monsters\\";
		file += name.empty() ? "(nullptr)" : name;
		file += KindLetters[(id >> 1) & 3];
		file += static_cast<char>('1' + (id & 1));
		file += ".wav";
		path = PreferMp3SoundFile(file);
		return path.c_str();
	}
	return nullptr;
}

} // namespace morvellian

extern "C" const char *HostGetSoundPath(uint32_t id)
{
	return morvellian::ResolveSoundPathForHost(id);
}
