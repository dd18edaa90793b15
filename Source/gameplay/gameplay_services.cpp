/*
 * Keeps the current gameplay services and supplies their base behaviour: polling events, passing
 * them to one handler, arming demos, pacing the loop and probing the save folder. `FetchEvent`
 * yields an event with its modifier state, and `HandleEvent` takes the same pair to the installed
 * handler.
 */
#include "gameplay/gameplay_services.hpp"

#include <cstdio>
#include <string>

#include "engine/fatal_error.hpp"
#include "gameplay/demo_file.hpp"
#include "engine/host_events.hpp"
#include "engine/lifecycle.hpp"
#include "utils/file_util.hpp"
#include "utils/paths.hpp"
#include "utils/service_slot.hpp"

namespace morvellian {

namespace {

ServiceSlot<GameplayServices> slot;
// Kept outside the services object, so the filter stays in force when `SetGameplayServices`
// switches to another one.
EventPollFilter pollFilter = nullptr;

} // namespace

GameplayServices &GetGameplayServices()
{
	return slot.Get();
}

GameplayServices *SetGameplayServices(GameplayServices *services)
{
	return slot.Set(services);
}

EventHandler GameplayServices::InstallEventHandler(EventHandler handler)
{
	// The old handler is returned so that the caller can put it back later.
	EventHandler previous = handler_;
	handler_ = handler;
	return previous;
}

EventPollFilter SetEventPollFilter(EventPollFilter filter)
{
	const EventPollFilter previous = pollFilter;
	pollFilter = filter;
	return previous;
}

bool GameplayServices::FetchEvent(SDL_Event *event, uint16_t *modState)
{
	// An event the filter rejects is already off the queue and is lost; the loop then tries the
	// next one. False therefore means that no event is left, not that one was rejected.
	for (;;) {
		*modState = 0;
		// Embedded, SDL's queue belongs to the host's window: the core reads only what the host queued for it.
		if (EmbeddedFlag) {
			if (!PollHostEvent(event))
				return false;
		} else if (SDL_WasInit(SDL_INIT_EVENTS) == 0 || SDL_PollEvent(event) == 0) {
			return false;
		}
		*modState = static_cast<uint16_t>(SDL_GetModState());
		if (pollFilter == nullptr || pollFilter(*event))
			return true;
	}
}

void GameplayServices::HandleEvent(const SDL_Event &event, uint16_t modState)
{
	if (handler_ != nullptr)
		handler_(event, modState);
}

std::optional<std::string> GameplayServices::InitDemoPlayback(int32_t number, bool timedemo)
{
	(void)timedemo;
	// The flag below is raised only once the whole file has parsed; on an error it keeps its
	// value.
	if (std::expected<DemoFile, std::string> demo = LoadDemoFile(number); !demo)
		return demo.error();
	demoActive_ = true;
	return std::nullopt;
}

void GameplayServices::SetDemoRecording(int32_t number, bool createReference)
{
	recordNumber_ = number;
	createReference_ = createReference;
}

bool GameplayServices::GetRunGameLoop(bool &drawFrame, bool &processInput)
{
	drawFrame = true;
	processInput = true;
	return true;
}

void GameplayServices::CheckSaveFolderWritable()
{
	// A folder that is not there is not read-only: say so.
	if (const std::string folder = GetPrefPath(); !folder.empty() && !DirectoryExists(folder.c_str()))
		ShowMissingSaveFolderError(folder);
	// Creating a file proves that the folder can be written to. It is closed before removal
	// because Windows does not delete a file that is still open in this way.
	const std::string path = GetPrefPath() + "Vhorak1ReadOnlyTest.foo";
	std::FILE *file = OpenFileUtf8(path.c_str(), "wb");
	if (file == nullptr)
		ShowReadOnlyDirectoryError(GetPrefPath());
	std::fclose(file);
	RemoveFileUtf8(path.c_str());
}

} // namespace morvellian
