#pragma once
// Where the core's sound requests go, and what they ask of the running game.
//
// The core plays no sound itself: every effect, music start and stop becomes a host sound event. The
// host interface, which queues those events, sits above the sound area and installs its queue here
// (`SetSoundEventSink`); the game installs what the effect checks read of it (`SetSoundGameHooks`).
// Requests made while nothing is installed go nowhere.
#include <cstddef>
#include <cstdint>

namespace morvellian {

struct SoundEventSink {
	/// An effect; a positional one at the tile.
	void (*effect)(int16_t id, bool positional, int32_t tileX, int32_t tileY) = nullptr;
	/// Starts music track 0..7 at the current music volume.
	void (*music)(uint32_t track) = nullptr;
	/// Stops the current music track.
	void (*stopMusic)() = nullptr;
	/// Stops a speech effect that was requested.
	void (*stopVoiceLine)(int16_t id) = nullptr;
	/// The effect's duration in milliseconds, read from its file.
	uint32_t (*effectLengthMs)(int32_t id) = nullptr;
};
/// Installs the sink; returns the previous one.
SoundEventSink SetSoundEventSink(const SoundEventSink &sink);
[[nodiscard]] const SoundEventSink &GetSoundEventSink();

struct SoundGameHooks {
	/// A game is running (from entering a game until it ends).
	bool (*gameRunning)() = nullptr;
	/// The local player's class number, or -1 without a local player.
	int (*localPlayerClass)() = nullptr;
	/// The number of loaded class records.
	size_t (*loadedClassCount)() = nullptr;
};
/// Installs the hooks; returns the previous ones.
SoundGameHooks SetSoundGameHooks(const SoundGameHooks &hooks);
[[nodiscard]] const SoundGameHooks &GetSoundGameHooks();

} // namespace morvellian
