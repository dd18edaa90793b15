#pragma once
// The core's side of the host embedding: the game thread runs in lockstep with the host.
//
// The game thread draws a frame and yields (`GameThreadYield`): the frame (the back buffer's pixels and
// the palette object's colours, not copied) is published and the game thread waits until the host's next
// `HostTick` gives control back. The host reads the published frame only while the game thread waits.
// A start-up failure before the first frame is kept as the text the host's start-up reports; the end of
// the game runs the exit hook that the host installed for its game thread.
#include <cstdint>
#include <string>
#include <string_view>

#include <SDL.h>

namespace morvellian {

/// Set while the core runs inside the host.
extern bool EmbeddedFlag;

/// The frame last published to the host. The pointers refer to the core's back buffer and palette.
struct HostFrame {
	const uint8_t *pixels = nullptr;
	int pitch = 0;
	int width = 0;
	int height = 0;
	const SDL_Color *palette = nullptr;
	/// Counts the published frames, from 1.
	uint64_t serial = 0;
};

/// Called first on the thread that runs the core: it becomes the game thread, and the core is embedded.
void BeginEmbeddedGameThread();

/// Publishes the finished frame. On the game thread it then marks the first frame produced, hands control
/// to the host and returns at the next host tick; on any other thread it only publishes.
void GameThreadYield();

/// Host side: gives the game thread its next turn (or waits for its first) and returns once it has yielded
/// again; false when the game has ended.
bool HostTick();

/// The frame last published.
HostFrame GetPublishedFrame();

/// True once the game thread has produced its first frame.
bool HasProducedFirstFrame();

/// Returns whether the first frame was produced; before that, keeps caption + ": " + message as the
/// start-up failure (the first one only).
bool RecordHostStartupError(std::string_view caption, std::string_view message);

/// The stored start-up failure, empty when there is none.
std::string GetHostStartupError();

/// Ends the game thread with the status. Installed by the host's start-up; without a hook the process exits.
using EmbeddedGameExitHook = void (*)(int status);
EmbeddedGameExitHook SetEmbeddedGameExitHook(EmbeddedGameExitHook hook);

/// Logs "Embedded game ended with status {}", marks the game ended and ends the game thread.
[[noreturn]] void OnEmbeddedGameExit(int status);

/// True once the embedded game has ended.
bool HasEmbeddedGameEnded();

/// The host's requested frame size, a width of 0 taken as 640 and a height of 0 as 480.
void SetHostRequestedSize(int32_t width, int32_t height);

/// Display start-up on the game thread: SDL's timer and event subsystems, the screen size from the
/// requested size, the palette and back buffer, and the window-active flag.
void InitEmbeddedDisplay();

} // namespace morvellian

/// The host's graphics adapter name; null counts as the empty name.
extern "C" void HostSetAdapterName(const char *name);
