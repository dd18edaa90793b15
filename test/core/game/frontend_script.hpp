#pragma once
// Drives front-end screens in a test as the host and a player do: one step per presented frame, either a
// front-end command posted for the screen then shown or an SDL event queued for it. Install
// `PresentScripted` as the frame presenter with `RunningScript` pointing at the script; every published
// screen is kept in `seen`. A screen that runs 200 frames on is a fault in the test or the screen.
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <SDL.h>

#include "menus/frontend_screen.hpp"

namespace morvellian::test {

struct FrontendStepScript {
	std::deque<std::variant<FrontendCommand, SDL_Event>> steps;
	std::vector<FrontendPublished> seen;
	int presents = 0;

	/// The screens seen, each once (a screen is published once per frame).
	std::vector<FrontendPublished> Screens() const
	{
		std::vector<FrontendPublished> screens;
		for (const FrontendPublished &published : seen) {
			if (screens.empty() || screens.back().serial != published.serial)
				screens.push_back(published);
		}
		return screens;
	}
};

inline FrontendStepScript *RunningScript = nullptr;

inline void PresentScripted()
{
	FrontendStepScript &script = *RunningScript;
	const FrontendPublished &published = PublishedFrontend();
	if (++script.presents > 200)
		throw std::runtime_error("the screens ran on without a step on " + published.title);
	script.seen.push_back(published);
	if (script.steps.empty())
		return;
	if (const auto *event = std::get_if<SDL_Event>(&script.steps.front())) {
		SDL_Event copy = *event;
		SDL_PushEvent(&copy);
		script.steps.pop_front();
		return;
	}
	FrontendCommand command = std::get<FrontendCommand>(script.steps.front());
	command.serial = published.serial;
	if (PostFrontendCommand(command))
		script.steps.pop_front();
}

/// A key press and a typed text, as a player's steps.
inline SDL_Event KeyStep(SDL_Keycode key)
{
	SDL_Event event {};
	event.type = SDL_KEYDOWN;
	event.key.keysym.sym = key;
	return event;
}

inline SDL_Event TextStep(const char *text)
{
	SDL_Event event {};
	event.type = SDL_TEXTINPUT;
	std::strncpy(event.text.text, text, sizeof(event.text.text) - 1);
	return event;
}

/// The texts of a published screen's entries.
inline std::vector<std::string> Labels(const FrontendPublished &published)
{
	std::vector<std::string> labels;
	for (const FrontendListItem &entry : published.entries)
		labels.push_back(entry.text);
	return labels;
}

} // namespace morvellian::test
