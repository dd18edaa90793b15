/*
 * Plays a video in a blocking loop that handles input between frames, and puts music, pointer and
 * redraw state back in order afterwards. The event handler ends playback by clearing MoviePlaying,
 * which the loop checks before each frame. GameMovieServices passes the sound module's video calls
 * on to these functions once InstallGameMovieServices has run.
 */
#include "game/movie_playback.hpp"

#include <SDL.h>

#include "engine/hd_capture.hpp"
#include "engine/lifecycle.hpp"
#include "game/controller_input.hpp"
#include "game/game_ticks.hpp"
#include "game/hd_view_entry_services.hpp"
#include "game/host_embedding_services.hpp"
#include "game/main_loop_services.hpp"
#include "game/video_player_services.hpp"
#include "engine/gameplay_services.hpp"
#include "menus/menu_services.hpp"
#include "options/options.hpp"
#include "sound/effects.hpp"
#include "sound/music.hpp"
#include "sound/sound_video_services.hpp"
#include "menus/engine_services.hpp"
#include "video/svid.hpp"
#include "world_view/hd_view_services.hpp"

namespace morvellian {

bool MoviePlaying = false;
bool MovieLoops = false;

namespace {

constexpr int kLoopingFlags = 0x100C0808;
constexpr int kOnceFlags = 0x10280808;
constexpr int kEventsPerFrame = 32;

bool IsSkipPadButton(PadButton button)
{
	return button == PadButton::A || button == PadButton::B || button == PadButton::Start || button == PadButton::Select;
}

void HandleMovieEvent(const SDL_Event &event, bool userCanSkip)
{
	if (userCanSkip) {
		// One event can yield several pad buttons. Only presses count, and a skip returns at once,
		// so the same event is not handled again below.
		for (const PadButtonEvent &pad : GetControllerButtonEvents(event)) {
			if (!pad.up && IsSkipPadButton(pad.button)) {
				MoviePlaying = false;
				return;
			}
		}
	}
	switch (event.type) {
	case SDL_QUIT:
		// The video is closed before the program's own cleanup starts.
		EndMoviePlayback();
		CleanupAndExit(0);
	case SDL_WINDOWEVENT:
		if (!*OptionsInstance().Gameplay.pauseOnFocusLoss)
			break;
		if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
			PauseOnFocusLost();
		else if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
			ResumeOnFocusGained();
		break;
	case SDL_KEYDOWN:
	case SDL_MOUSEBUTTONUP:
		if (userCanSkip || (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE))
			MoviePlaying = false;
		break;
	default:
		break;
	}
}

class GameMovieServices final : public SoundVideoServices {
public:
	bool IsVideoPlaying() override { return MoviePlaying; }
	// The namespace is needed: without it the name would find this method, which would call itself
	// forever.
	void PlayMovieFile(std::string_view path, bool skippable) override { morvellian::PlayMovieFile(path, skippable); }
	void PlayInGameMovie(std::string_view path) override { PlayMovieWithFades(path); }
	void SetVideoLooping(bool looping) override { MovieLoops = looping; }
	void PauseVideoSound() override { SVidMuteAudio(); }
	void ResumeVideoSound() override { SVidUnmuteAudio(); }
};

} // namespace

void PlayMovieFile(std::string_view path, bool userCanSkip)
{
	// Returns before anything is changed, so music and caches stay as they are.
	if (GetGameplayServices().IsDemoActive() || HeadlessMode() || EmbeddedInHost)
		return;
	ResetHdLightOverlay();
	ResetHdSpriteBatches();
	HdViewServices &hd = GetHdViewServices();
	hd.ResetHdTileAtlas();
	hd.RefreshHdUi();
	MoviePlaying = true;
	SetMusicSuspended(true);
	StopStreamedEffect();

	// If the video cannot be opened, there is no playback to end, but the music still resumes
	// below.
	if (SVidPlayBegin(path, MovieLoops ? kLoopingFlags : kOnceFlags)) {
		while (MoviePlaying) {
			SDL_Event event;
			uint16_t modState = 0;
			// The limit keeps a flood of events from holding up the picture; the rest wait for the
			// next frame.
			for (int i = 0; i < kEventsPerFrame && MoviePlaying && GetGameplayServices().FetchMessage(&event, &modState); ++i)
				HandleMovieEvent(event, userCanSkip);
			if (!MoviePlaying || !AdvanceMovieFrame())
				break;
		}
		EndMoviePlayback();
	}
	SetMusicSuspended(false);
	MoviePlaying = false;

	// Pointer movement during the video did not go through the game, so its position is read anew.
	int x = 0;
	int y = 0;
	SDL_GetMouseState(&x, &y);
	GetEngineServices().SetMousePosition(x, y);
	GetMenuServices().ResetRedrawStates();
}

void PlayMovieWithFades(std::string_view path)
{
	EngineServices &engine = GetEngineServices();
	engine.PaletteFadeOut(8);
	PlayMovieFile(path, false);
	// The old picture is cleared and the game view drawn while the palette is still dark, so the
	// fade-in does not show the video's last image.
	engine.ClearScreenBuffer();
	GetMenuServices().RedrawEverything();
	engine.RenderModalFrame();
	engine.PaletteFadeIn(8);
	GetMenuServices().RedrawEverything();
}

void InstallGameMovieServices()
{
	static GameMovieServices services;
	// A test's own services stay.
	if (SoundVideoServices *previous = SetSoundVideoServices(&services); previous != nullptr && previous != &services)
		SetSoundVideoServices(previous);
	// Setting an empty platform returns the current one, so its other hooks survive when it is put
	// back with these two replaced.
	VideoPlatform platform = SetVideoPlatform({});
	platform.hasKeyboardFocus = WindowHasKeyboardFocus;
	platform.stopAllEffects = [] { GetEngineServices().StopAllEffects(); };
	SetVideoPlatform(platform);
}

} // namespace morvellian
