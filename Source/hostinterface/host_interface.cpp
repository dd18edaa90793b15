/*
 * Passes control back and forth between the game thread and the host with one mutex, one condition
 * variable and the flag gameRunning, which says whose turn it is. GameThreadYield publishes a
 * frame, clears the flag and sleeps; HostTick sets it and sleeps until it is cleared or the game
 * ends. BeginEmbeddedGameThread must run first on the game thread, or its yields only publish and
 * never wait.
 */
#include "hostinterface/host_interface.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/back_buffer.hpp"
#include "engine/fatal_error.hpp"
#include "utils/display.hpp"
#include "utils/log.hpp"

namespace morvellian {

bool EmbeddedFlag = false;

namespace {

std::mutex handoffMutex;
std::condition_variable handoff;
// Guarded by handoffMutex.
bool gameRunning = false;
bool gameEnded = false;
HostFrame publishedFrame;
std::string startupError;

std::atomic<SDL_threadID> gameThreadId { 0 };
std::atomic<bool> firstFrameProduced { false };
std::atomic<EmbeddedGameExitHook> exitHook { nullptr };

bool IsGameThread()
{
	// The thread id first: only the game thread itself reads the flag it wrote.
	const SDL_threadID id = gameThreadId.load();
	return id != 0 && id == SDL_ThreadID() && EmbeddedFlag;
}

void PublishFrame()
{
	const SDL_Surface *frame = GetBackBufferSdlSurface();
	std::lock_guard lock(handoffMutex);
	if (frame != nullptr) {
		publishedFrame.pixels = static_cast<const uint8_t *>(frame->pixels);
		publishedFrame.pitch = frame->pitch;
		publishedFrame.width = frame->w;
		publishedFrame.height = frame->h;
		publishedFrame.palette = frame->format->palette != nullptr ? frame->format->palette->colors : nullptr;
	} else {
		// Drops the stale pointers but carries the serial over, so the count still rises: after 7
		// comes 8, with null pixels.
		publishedFrame = HostFrame { .serial = publishedFrame.serial };
	}
	++publishedFrame.serial;
}

} // namespace

void BeginEmbeddedGameThread()
{
	std::lock_guard lock(handoffMutex);
	gameThreadId.store(SDL_ThreadID());
	EmbeddedFlag = true;
	gameRunning = true;
	gameEnded = false;
}

void GameThreadYield()
{
	// Must come before the lock below: PublishFrame takes the same non-recursive mutex and would
	// deadlock under it.
	PublishFrame();
	if (!IsGameThread())
		return;
	firstFrameProduced.store(true);
	std::unique_lock lock(handoffMutex);
	gameRunning = false;
	handoff.notify_all();
	// The predicate keeps the thread asleep through spurious wake-ups and through its own
	// notification.
	handoff.wait(lock, [] { return gameRunning; });
}

bool HostTick()
{
	std::unique_lock lock(handoffMutex);
	if (gameEnded)
		return false;
	// When the game thread has already begun its first turn the flag is set, so this tick grants
	// nothing and just waits for the yield.
	if (!gameRunning) {
		gameRunning = true;
		handoff.notify_all();
	}
	handoff.wait(lock, [] { return !gameRunning || gameEnded; });
	return !gameEnded;
}

HostFrame GetPublishedFrame()
{
	std::lock_guard lock(handoffMutex);
	return publishedFrame;
}

bool HasProducedFirstFrame()
{
	return firstFrameProduced.load();
}

bool RecordHostStartupError(std::string_view caption, std::string_view message)
{
	if (firstFrameProduced.load())
		return true;
	std::lock_guard lock(handoffMutex);
	// Later failures are often consequences of the first, so the first text is never overwritten.
	if (startupError.empty()) {
		startupError.reserve(caption.size() + 2 + message.size());
		startupError.append(caption).append(": ").append(message);
	}
	return false;
}

std::string GetHostStartupError()
{
	std::lock_guard lock(handoffMutex);
	return startupError;
}

EmbeddedGameExitHook SetEmbeddedGameExitHook(EmbeddedGameExitHook hook)
{
	// Returns the hook that was installed before, which lets a caller put it back.
	return exitHook.exchange(hook);
}

void OnEmbeddedGameExit(int status)
{
	LogInfo("Embedded game ended with status {}", status);
	{
		// The block frees the mutex before the hook runs, so a host woken from HostTick can take
		// it and return false.
		std::lock_guard lock(handoffMutex);
		gameEnded = true;
		gameRunning = false;
	}
	handoff.notify_all();
	if (EmbeddedGameExitHook hook = exitHook.load(); hook != nullptr)
		hook(status);
	// No host thread to return to: end the process with the status.
	std::exit(status);
}

bool HasEmbeddedGameEnded()
{
	std::lock_guard lock(handoffMutex);
	return gameEnded;
}

void SetHostRequestedSize(int32_t width, int32_t height)
{
	// Each side falls back alone: 0 x 720 becomes 640 x 720.
	ForcedDisplaySize = { width != 0 ? width : 640, height != 0 ? height : 480 };
}

void InitEmbeddedDisplay()
{
	if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_EVENTS) < 0)
		FatalError(SDL_GetError());
	// Here one missing side replaces both, which covers a start without any requested size.
	if (ForcedDisplaySize.width == 0 || ForcedDisplaySize.height == 0)
		ForcedDisplaySize = { 640, 480 };
	SetScreenSize(ForcedDisplaySize.width, ForcedDisplaySize.height);
	InitPaletteAndBackBuffer();
	WindowActiveFlag = 1;
}

} // namespace morvellian

extern "C" void HostSetAdapterName(const char *name)
{
	morvellian::SetGpuAdapterName(name != nullptr ? name : "", name != nullptr ? std::strlen(name) : 0);
}
