#include "engine/gameplay_services.hpp"

#include <cstdio>
#include <string>

#include "engine/core_event_services.hpp"
#include "engine/core_events.hpp"
#include "engine/fatal_error.hpp"
#include "engine/demo_file.hpp"
#include "engine/host_events.hpp"
#include "engine/lifecycle.hpp"
#include "utils/file_util.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "utils/service_slot.hpp"

namespace morvellian {

namespace {

ServiceSlot<GameplayServices> slot;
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

EventHandler GameplayServices::SetEventHandler(EventHandler handler)
{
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

bool LogUnhandledEvent(std::string_view name, int32_t value)
{
	LogVerbose("Unhandled SDL event: {} {}", name, value);
	return true;
}

namespace {

/// Whether the event reaches the handler; the others are logged at verbose level or dropped.
bool IsEventForHandler(const SDL_Event &event)
{
	if (event.type == SDL_QUIT || IsCustomEvent(event.type) || IsHostPointerEventType(event.type))
		return true;
	switch (event.type) {
	case SDL_KEYDOWN:
	case SDL_KEYUP:
		// A key without a key code means nothing to the game.
		if (event.key.keysym.sym == SDLK_UNKNOWN)
			return false;
		if (event.key.keysym.sym == -1)
			return !LogUnhandledEvent(event.type == SDL_KEYDOWN ? "SDL_KEYDOWN" : "SDL_KEYUP", -1);
		return true;
	case SDL_WINDOWEVENT:
	case SDL_TEXTEDITING:
	case SDL_TEXTINPUT:
	case SDL_MOUSEMOTION:
	case SDL_MOUSEBUTTONDOWN:
	case SDL_MOUSEBUTTONUP:
	case SDL_MOUSEWHEEL:
	case SDL_JOYAXISMOTION:
	case SDL_JOYHATMOTION:
	case SDL_JOYBUTTONDOWN:
	case SDL_JOYBUTTONUP:
	case SDL_CONTROLLERAXISMOTION:
	case SDL_CONTROLLERBUTTONDOWN:
	case SDL_CONTROLLERBUTTONUP:
	case SDL_FINGERDOWN:
	case SDL_FINGERUP:
		return true;
	case SDL_KEYMAPCHANGED: return !LogUnhandledEvent("SDL_KEYMAPCHANGED", 0);
	case SDL_AUDIODEVICEADDED: return !LogUnhandledEvent("SDL_AUDIODEVICEADDED", static_cast<int32_t>(event.adevice.which));
	case SDL_AUDIODEVICEREMOVED: return !LogUnhandledEvent("SDL_AUDIODEVICEREMOVED", static_cast<int32_t>(event.adevice.which));
	default: return !LogUnhandledEvent("unknown", static_cast<int32_t>(event.type));
	}
}

} // namespace

bool GameplayServices::FetchMessage(SDL_Event *event, uint16_t *modState)
{
	*modState = 0;
	// Embedded, SDL's queue belongs to the host's window: the core reads only what the host queued for it.
	if (EmbeddedFlag) {
		if (!PollHostEvent(event))
			return false;
	} else if (SDL_WasInit(SDL_INIT_EVENTS) == 0 || SDL_PollEvent(event) == 0) {
		return false;
	}
	*modState = static_cast<uint16_t>(SDL_GetModState());
	// An event the input layers keep, or one without meaning for the handler, is taken as an empty one.
	if ((pollFilter != nullptr && !pollFilter(*event)) || !IsEventForHandler(*event))
		event->type = 0;
	return true;
}

void GameplayServices::CallEventHandler(const SDL_Event &event, uint16_t modState)
{
	if (handler_ != nullptr && event.type != 0)
		handler_(event, modState);
}

std::optional<std::string> GameplayServices::InitDemoPlayback(int32_t number, bool timedemo)
{
	(void)timedemo;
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
	const std::string path = GetPrefPath() + "Vhorak1ReadOnlyTest.foo";
	std::FILE *file = OpenFileUtf8(path.c_str(), "wb");
	if (file == nullptr)
		ShowReadOnlyDirectoryError(GetPrefPath());
	std::fclose(file);
	RemoveFileUtf8(path.c_str());
}

} // namespace morvellian
