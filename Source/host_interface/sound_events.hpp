#pragma once
// Host sound events: while embedded every effect, monster sound, music change and stop becomes a
// `HostSoundEvent` in a bounded queue (4096 pending events; later ones are dropped) that the host takes
// with the frame record. Gains come from the core's volume options; the host looks up the file behind an
// event id with `HostGetSoundPath`. The core's sound requests (sound/) reach the queue through the sink
// that `InstallHostSoundSink` installs.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "host_interface/host_api.hpp"

namespace morvellian {

inline constexpr size_t MaxPendingSoundEvents = 4096;
inline constexpr uint32_t MusicSoundIdBase = 0x10000;
inline constexpr uint32_t MonsterSoundIdBase = 0x20000;

/// Makes these queue functions the sink of the core's sound requests (sound/sound_sink.hpp).
void InstallHostSoundSink();

/// Appends the event unless 4096 are pending.
void QueueHostSoundEvent(const HostSoundEvent &event);
/// Swaps the queue's events into the list, leaving the queue empty.
void TakeHostSoundEvents(std::vector<HostSoundEvent> &list);
/// Drops every pending event (deferred ones too) and resets the repeat table.
void ResetHostSoundEvents();
/// On the calling thread, from now on: events are held back with `tag` instead of queued (none: queued as
/// usual). A thread that runs beside the game thread (the level load) uses it, so that its events reach the
/// frames at points the game thread chooses rather than at whichever frame is being handed over.
void DeferHostSoundEvents(std::optional<uint32_t> tag);
/// Queues the held-back events whose tag is below `before`, in the order they came.
void ReleaseDeferredSoundEvents(uint32_t before);

/// A sound effect (from `PlaySfx` and `PlaySfxAtPosition` while embedded).
void QueueEffectEvent(int16_t id, bool positional, int32_t tileX, int32_t tileY);
/// A monster sound: kind number m, sound kind k (0..3), variant v (0..1).
void QueueSoundAt(int32_t monsterKind, int32_t soundKind, int32_t variant, int32_t tileX, int32_t tileY);
/// Starts music track n (0..7).
void QueueMusicEvent(uint32_t track);
/// Stops the current music track.
void StopMusicEvent();
/// Stops a streamed (speech) effect that was queued.
void StopVoiceLine(int16_t id);

/// The effect's duration in milliseconds, read from its WAV header; an estimate from the file size when
/// the header does not give it; 10000 when the file cannot be read.
uint32_t WavDurationMs(int32_t id);
/// The same from the first bytes of a file (at most 1024) and the file's whole size.
uint32_t WavDurationFromHead(std::span<const uint8_t> head, uint64_t fileSize);
/// Linear gain of a volume in hundredths of a decibel: 0 below -1599, else 10^(v / 2000), at most 1.
float DecibelToGain(int32_t volume);

/// The file behind a sound id, or null; valid until the next call.
const char *ResolveSoundPathForHost(uint32_t id);

} // namespace morvellian
