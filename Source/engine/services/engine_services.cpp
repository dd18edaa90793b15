/*
 * Implements the engine's service object as a thin layer over free functions and globals for
 * archives, palette, lighting, music and presentation. GetEngineServices and SetEngineServices
 * share one slot, through which callers reach the current object. The methods mostly forward, so
 * the state they change lives in the modules they call.
 */
#include "engine/services/engine_services.hpp"

#include "discovery/archive_discovery.hpp"
#include "engine/assets.hpp"
#include "engine/back_buffer.hpp"
#include "engine/palette/palette.hpp"
#include "engine/render/ui_canvas.hpp"
#include "engine/view/lighting.hpp"
#include "menus/menu_services.hpp"
#include "sound/music.hpp"
#include "utils/service_slot.hpp"

namespace morvellian {

namespace {

ServiceSlot<EngineServices> slot;

} // namespace

EngineServices &GetEngineServices()
{
	return slot.Get();
}

EngineServices *SetEngineServices(EngineServices *services)
{
	return slot.Set(services);
}

void EngineServices::LoadCoreArchives()
{
	// The namespace qualifier is needed: inside the member, the bare name would find the method
	// itself and recurse without end. The same holds for the other qualified calls below.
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
	UnloadModArchives();
	LoadedMpqArchives.clear();
}

void EngineServices::EnableFrameCounter()
{
	frameCounter_ = true;
}

void EngineServices::SetMousePosition(int32_t x, int32_t y)
{
	morvellian::SetMousePosition(Point { x, y });
}

void EngineServices::RenderGameFrame()
{
	// The redraw is marked done before the frame is presented, here and for modal frames.
	GetMenuServices().MarkRedrawDone();
	PresentFrame();
}

void EngineServices::RenderModalFrame()
{
	GetMenuServices().MarkRedrawDone();
	PresentFrame();
}

uint32_t EngineServices::PlayingMusicTrack()
{
	return CurrentMusicTrack;
}

void EngineServices::StartMusicStream(uint32_t track)
{
	// Records the track number that PlayingMusicTrack returns; no audio call is made here.
	CurrentMusicTrack = track;
}

void EngineServices::PresentBackBuffer(const SDL_Rect *rect)
{
	(void)rect;
	// The rectangle is ignored and the frame is presented as a whole.
	PresentFrame();
}

const void *EngineServices::PaletteSurfacePixels()
{
	const SDL_Surface *surface = GetBackBufferSdlSurface();
	// Null tells the caller that there is no back buffer surface at present.
	return surface != nullptr ? surface->pixels : nullptr;
}

void EngineServices::InitLighting()
{
	ResetLighting();
}

std::expected<void, std::string> EngineServices::LoadTranslationTables()
{
	return LoadColourTranslations();
}

void EngineServices::SetPaletteBlack()
{
	morvellian::SetPaletteBlack();
}

void EngineServices::PaletteFadeIn(int steps)
{
	// Both fades work with LogicalPalette, so callers pass just the number of steps.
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
