#pragma once
// Engine services of start-up, shut-down and the running game: the archive sets (over the archive
// discovery), the sound and music requests (over sound/), and, with no full implementation yet, the frame
// counter, frame rendering, the light and vision lists and a few display helpers.
//
// Callers reach them through `GetEngineServices()`. Every method's body is the least that the game needs today and
// says so; the areas that build the real services replace the body (or install a full implementation),
// and tests install a recording one with `SetEngineServices`.
#include <cstdint>
#include <expected>
#include <string>

#include <SDL.h>

namespace morvellian {

class EngineServices {
public:
	virtual ~EngineServices() = default;

	// Archives.
	/// The core's own archives, and whether the expansion's archive is present (archive discovery).
	virtual void LoadCoreArchives();
	virtual bool IsExpansionArchivePresent();
	/// The archive of the chosen language.
	virtual void LoadLanguageArchive();
	/// The classic data archives; fatal when missing.
	virtual void InitMainDataArchives();
	/// Saves a running multiplayer game's hero and stash, closes every open archive and the network game
	/// (`ReleaseDataArchives`), and drops the mods' folders.
	virtual void CloseArchives();
	/// The version files of the core's archive and of the font archive (discovery/asset_versions.hpp).
	virtual bool IsCoreArchiveOutOfDate();
	virtual bool AreFontsOutOfDate();

	// Audio. Effects and music go to the host as sound events (sound/music.hpp, sound/effects.hpp), so
	// there are no effect samples to load, free or stop. A core that runs alone opens an audio output for
	// the samples it plays itself (sound/sound_output.hpp): the videos' sound.
	/// Installs the restart of the audio output options, settles sound and music from the volumes and,
	/// unless embedded, opens the audio output.
	virtual void InitAudio();
	virtual bool IsSoundInitialised() { return false; }
	/// Reads the effect table when it is empty (there are no samples to load).
	virtual void LoadUiEffects();
	virtual void UnloadEffectSamples(bool freeAll);
	/// Closes the audio output.
	virtual void ShutdownAudio();
	virtual void StopAllEffects() { }
	virtual void PlaySfx(int32_t effect);
	virtual void StopMusic();
	virtual void StopStreamedSpeech();
	virtual void UpdateStreamedEffect() { }
	virtual void MuteMusic();
	virtual void UnmuteMusic();
	/// Checks the local player's class against the loaded classes.
	virtual void LoadPlayerClassEffects();
	/// The music track of a level type: 0..6 the track of the same number, any other type 7.
	virtual uint32_t GetMusicTrackForLevelType(int8_t levelType);
	/// The track the music plays (8: none).
	virtual uint32_t PlayingMusicTrack();
	/// Stops the current track and asks the host for the given one.
	virtual void StartMusicStream(uint32_t track);
	/// Waits the time on the game thread (tests count it instead).
	virtual void SleepMilliseconds(uint32_t milliseconds);
	/// The music is switched off ("Music" muted). Least: never.
	virtual bool IsMusicMuted() { return false; }

	// Display and frames.
	/// Switches the frame counter on (view/frame_counter.hpp; the frame composition draws it).
	virtual void EnableFrameCounter();
	[[nodiscard]] bool IsFrameCounterEnabled() const;
	/// Moves the game's mouse to a window position (the canvas position follows the interface scale).
	virtual void SetMousePosition(int32_t x, int32_t y);
	virtual void UpdateViewSize() { }
	/// Draws the game screen and hands the frame to the host; the screen without the world (menus and
	/// overlays over a still game); a fresh picture. Through the renderers the frame composition installs
	/// (`SetGameFrameRenderers`); without them the frame is handed over as it is and the pending redraw
	/// requests count as done.
	virtual void RenderGameFrame();
	virtual void RenderModalFrame();
	virtual void ClearScreenBuffer();
	virtual void FreeDisplay() { }
	/// A display notice pending from start-up, shown once as a player message. Least: none.
	virtual void ShowDisplayNotice() { }
	/// No frames are drawn (a test or tool run). Least: false.
	virtual bool IsHeadless() { return false; }
	/// Copies the back buffer (or the rectangle of it) to the output and presents it. Least: the frame is
	/// handed to the host as it is.
	virtual void PresentBackBuffer(const SDL_Rect *rect);
	/// The palette surface's current pixel buffer, which changes when the display flips buffers. Least: the
	/// display draws into one buffer, so it never changes.
	virtual const void *PaletteSurfacePixels();
	/// The display draws through an SDL renderer (not to the window's own surface). Least: it does not.
	virtual bool HasSdlRenderer() { return false; }
	/// The hardware cursor is in use. Least: the host draws the pointer.
	virtual bool IsHardwareCursorInUse() { return false; }
	/// Forgets what the world drawing kept of the last level.
	virtual void ResetDrawingState() { }
	/// Marks the level's 3D geometry for rebuilding. Least: there is no 3D level geometry yet.
	virtual void MarkLevelGeometryDirty() { }

	// Palette steps of the game loop (over palette).
	virtual void SetPaletteBlack();
	virtual void PaletteFadeIn(int steps);
	virtual void PaletteFadeOut(int steps);
	virtual void CyclePaletteColors();
	virtual void CycleHivePalette();
	virtual void CycleCryptPalette();

	// Lights and vision of a dungeon tick: the changed lights are re-stamped, the players' vision recast.
	virtual void ProcessLightList();
	virtual void ProcessVisionList();
	/// Starts the level's lights afresh.
	virtual void InitLighting();
	/// Clears the players' vision records of the level.
	virtual void ResetVisionRecords() { }
	/// The infravision, stone and pause colour translations.
	virtual std::expected<void, std::string> LoadTranslationTables();
};

/// The frame composition's entry points, installed from above the engine services.
struct GameFrameRenderers {
	void (*renderGameFrame)() = nullptr;
	void (*renderModalFrame)() = nullptr;
	void (*clearScreenBuffer)() = nullptr;
};
/// Installs the renderers; returns the previous ones.
GameFrameRenderers SetGameFrameRenderers(const GameFrameRenderers &renderers);

/// The engine services in use.
EngineServices &GetEngineServices();
/// Installs the services (null: the built-in least ones); returns the previous installed ones.
EngineServices *SetEngineServices(EngineServices *services);

} // namespace morvellian
