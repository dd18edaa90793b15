/*
 * Passes the built-in engine services on to free functions of the archive, sound, palette and view
 * code. Callers get the object in use from `slot`. Frame drawing takes one more hop through
 * `frameRenderers`, function pointers kept apart from the slot, so swapping the services leaves
 * the renderers installed. Where a method shares its name with the free function, the
 * `morvellian::` prefix is needed, since the plain name would find the method itself.
 */
#include "menus/engine_services.hpp"

#include "discovery/archive_discovery.hpp"
#include "discovery/asset_versions.hpp"
#include "engine/assets.hpp"
#include "engine/back_buffer.hpp"
#include "palette/palette.hpp"
#include "render/ui_canvas.hpp"
#include "view/frame_counter.hpp"
#include "view/lighting.hpp"
#include "menus/menu_services.hpp"
#include "sound/effects.hpp"
#include "sound/music.hpp"
#include "sound/sound_output.hpp"
#include "utils/service_slot.hpp"

namespace morvellian {

namespace {

ServiceSlot<EngineServices> slot;
// Starts with null pointers, so frames take the fallbacks below until `SetGameFrameRenderers`
// runs.
GameFrameRenderers frameRenderers;

} // namespace

EngineServices &GetEngineServices()
{
	return slot.Get();
}

EngineServices *SetEngineServices(EngineServices *services)
{
	return slot.Set(services);
}

GameFrameRenderers SetGameFrameRenderers(const GameFrameRenderers &renderers)
{
	// Copied before the overwrite, so the caller can hand the old set back later. Null members are
	// accepted, as each pointer is tested where it is called.
	const GameFrameRenderers previous = frameRenderers;
	frameRenderers = renderers;
	return previous;
}

void EngineServices::LoadCoreArchives()
{
	morvellian::LoadCoreArchives();
}

bool EngineServices::IsExpansionArchivePresent()
{
	return IsAshmournArchiveFound;
}

void EngineServices::LoadLanguageArchive()
{
	morvellian::LoadLanguageArchive();
}

void EngineServices::InitMainDataArchives()
{
	morvellian::InitMainDataArchives();
}

void EngineServices::CloseArchives()
{
	ReleaseDataArchives();
	UnloadModArchives();
}

bool EngineServices::IsCoreArchiveOutOfDate()
{
	return AreAssetsOutdated();
}

bool EngineServices::AreFontsOutOfDate()
{
	return AreFontsOutdated();
}

void EngineServices::EnableFrameCounter()
{
	StartFrameCounter();
}

bool EngineServices::IsFrameCounterEnabled() const
{
	return IsFrameCounterOn();
}

void EngineServices::SetMousePosition(int32_t x, int32_t y)
{
	morvellian::SetMousePosition(Point { x, y });
}

void EngineServices::RenderGameFrame()
{
	if (frameRenderers.renderGameFrame != nullptr) {
		frameRenderers.renderGameFrame();
		return;
	}
	GetMenuServices().MarkRedrawComplete();
	PresentFrame();
}

void EngineServices::RenderModalFrame()
{
	// Tests its own pointer: a set holding only `renderGameFrame` draws game frames but still
	// takes the fallback for modal ones.
	if (frameRenderers.renderModalFrame != nullptr) {
		frameRenderers.renderModalFrame();
		return;
	}
	GetMenuServices().MarkRedrawComplete();
	PresentFrame();
}

void EngineServices::ClearScreenBuffer()
{
	// There is no fallback here: without a renderer the buffer keeps its pixels.
	if (frameRenderers.clearScreenBuffer != nullptr)
		frameRenderers.clearScreenBuffer();
}

void EngineServices::InitAudio()
{
	InstallAudioRestartCallbacks();
	morvellian::InitAudio();
	StartSoundOutput();
}

void EngineServices::ShutdownAudio()
{
	StopSoundOutput();
}

void EngineServices::LoadUiEffects()
{
	morvellian::LoadUiEffects();
}

void EngineServices::UnloadEffectSamples(bool freeAll)
{
	morvellian::UnloadEffectSamples(freeAll);
}

void EngineServices::PlaySfx(int32_t effect)
{
	// The effect number must fit 16 bits: 300 passes unchanged, but 40000 would arrive as -25536.
	morvellian::PlaySfx(static_cast<int16_t>(effect));
}

void EngineServices::SleepMilliseconds(uint32_t milliseconds)
{
	SDL_Delay(milliseconds);
}

void EngineServices::StopMusic()
{
	morvellian::StopMusic();
}

void EngineServices::StopStreamedSpeech()
{
	StopStreamedEffect();
}

void EngineServices::MuteMusic()
{
	morvellian::MuteMusic();
}

void EngineServices::UnmuteMusic()
{
	morvellian::UnmuteMusic();
}

void EngineServices::LoadPlayerClassEffects()
{
	morvellian::LoadPlayerClassEffects();
}

uint32_t EngineServices::GetMusicTrackForLevelType(int8_t levelType)
{
	return morvellian::GetMusicTrackForLevelType(levelType);
}

uint32_t EngineServices::PlayingMusicTrack()
{
	return CurrentMusicTrack;
}

void EngineServices::StartMusicStream(uint32_t track)
{
	music_start(track);
}

void EngineServices::PresentBackBuffer(const SDL_Rect *rect)
{
	(void)rect;
	// The whole frame goes out even when `rect` names only a part of it.
	PresentFrame();
}

const void *EngineServices::PaletteSurfacePixels()
{
	const SDL_Surface *surface = GetBackBufferForReading();
	// Null when there is no surface to read, so callers must test the pointer before reading
	// pixels.
	return surface != nullptr ? surface->pixels : nullptr;
}

void EngineServices::InitLighting()
{
	ResetLighting();
}

void EngineServices::ProcessLightList()
{
	morvellian::ProcessLightList();
}

void EngineServices::ProcessVisionList()
{
	morvellian::ProcessVisionList();
}

std::expected<void, std::string> EngineServices::LoadTranslationTables()
{
	// A failure travels back as text in the result; nothing is reported here.
	return LoadColourTranslations();
}

void EngineServices::SetPaletteBlack()
{
	morvellian::SetPaletteBlack();
}

void EngineServices::PaletteFadeIn(int steps)
{
	// The caller chooses only the number of steps; the colours come from `LogicalPalette` as it
	// stands at the call.
	morvellian::PaletteFadeIn(steps, LogicalPalette);
}

void EngineServices::PaletteFadeOut(int steps)
{
	morvellian::PaletteFadeOut(steps, LogicalPalette);
}

void EngineServices::CyclePaletteColors()
{
	morvellian::CyclePaletteColors();
}

void EngineServices::CycleHivePalette()
{
	CyclePaletteColorsNest();
}

void EngineServices::CycleCryptPalette()
{
	CyclePaletteColorsCrypt();
}

} // namespace morvellian
