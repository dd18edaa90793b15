#pragma once
// The palette: the colours behind every palette index the core draws.
//
// The logical palette is what was loaded; the system palette is what is shown (the logical palette
// through the brightness curve, or black after a fade-out) and is uploaded to the SDL palette object that
// the back buffer uses. Loading a palette also rebuilds the blend tables; colour cycling rotates the
// animated ranges of some levels in the palettes and in the blend table together.
//
// The palette reaches its neighbours through `PaletteHooks`: the palette object, the back buffer and the
// frame presentation default to the display's (engine/back_buffer.hpp); full redraws, the game's random
// generator and the current level type are installed by the interface and game code. A hook that is not
// installed does nothing (no palette object: nothing is uploaded; no level type: the town), except the
// random hook, which falls back to the game generator.
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <SDL.h>

namespace morvellian {

/// Level types as the palette code distinguishes them.
enum : uint8_t {
	LevelTypeTown = 0,
	LevelTypeCathedral = 1,
	LevelTypeCatacombs = 2,
	LevelTypeCaves = 3,
	LevelTypeHell = 4,
	LevelTypeNest = 5,
	LevelTypeCrypt = 6,
};

struct PaletteHooks {
	SDL_Palette *(*paletteObject)() = nullptr; ///< the SDL palette every 8-bit surface uses
	SDL_Surface *(*backBuffer)() = nullptr;    ///< the 8-bit back buffer
	void (*presentFrame)() = nullptr;          ///< hands the frame to the host once
	void (*redrawEverything)() = nullptr;      ///< marks the whole screen for redrawing
	int32_t (*gameRandomBelow)(int32_t n) = nullptr;
	uint8_t (*currentLevelType)() = nullptr;
};

/// Installs the hooks; returns the previous set.
PaletteHooks SetPaletteHooks(const PaletteHooks &hooks);

extern std::array<SDL_Color, 256> LogicalPalette;
extern std::array<SDL_Color, 256> SystemPalette;

/// Reads colours.size() colours (3 bytes each: red, green, blue) of a palette asset; alpha is not written.
std::expected<void, std::string> ReadPaletteFile(std::string_view path, std::span<SDL_Color> colours);

/// Fills the logical palette from a palette asset (alpha 255); a missing or short file leaves it as it was.
std::expected<void, std::string> TryLoadPalette(std::string_view path);
/// TryLoadPalette, with a missing or short file fatal.
void LoadPalette(std::string_view path);
/// LoadPalette, then the blend tables for the current level type.
void LoadPaletteWithBlending(std::string_view path);
/// Chooses and loads the palette of a level type.
void LoadLevelPalette(uint8_t levelType);
/// The colours of the front end's screens, which bring no art of their own: the town's palette with its
/// blend tables, shown at once at the brightness setting (the end of a game leaves the shown palette black).
/// False, with the palettes as they were, when the data has no town palette.
bool ShowFrontendPalette();
/// The colours of a front-end screen's own art (its background's palette), shown at once in the same way.
void ShowFrontendPalette(std::span<const SDL_Color, 256> colours);

/// The index range (first, last) that the blend search leaves out on a level type; (-1, -1) for none.
std::pair<int, int> BlendSkipRangeForLevelType(uint8_t levelType);

/// dst rgb = brightness curve of src rgb for all 256 colours; dst alpha is left alone.
void ApplyBrightnessCurve(std::span<SDL_Color, 256> dst, std::span<const SDL_Color, 256> src);
/// Makes the colours (through the brightness curve) the colours in effect.
void ApplyPalette(std::span<const SDL_Color, 256> colours);
/// Uploads `count` system palette entries from `first` to the palette object.
void UpdateSystemPalette(int first, int count);
void SetPaletteBlack();
/// dst rgb = src rgb x level >> 8 (level 0 ... 256).
void ScalePaletteRgb(int level, std::span<SDL_Color, 256> dst, std::span<const SDL_Color, 256> src);

/// Shows the colours at once; the speed has no effect.
void PaletteFadeIn(int speed, std::span<const SDL_Color, 256> colours);
/// Turns every colour black at once, only when faded in; neither argument has an effect.
void PaletteFadeOut(int speed, std::span<const SDL_Color, 256> colours);
[[nodiscard]] bool IsPaletteFadedIn();

/// Changes one logical colour and its shown colour, and the blend entries of that index.
void SetPaletteColor(int index, SDL_Color colour);

/// Sets "Brightness Correction" and applies it unless value < 0; returns the option's value.
int SetBrightnessLevel(int value);
void BrightnessStepDown();
void BrightnessStepUp();
/// Keeps the brightness a multiple of 5 within 0 ... 100 (no upload).
void SnapBrightnessOption();

/// Forward rotation of indices 1 ... 31 (caves: water).
void CyclePaletteColors();
/// Backward rotation of first ... last in the palettes and the blend table (no upload).
void RotatePaletteRange(int first, int last);
/// Crypt: 16 ... 31 every step, 1 ... 15 every second step.
void CyclePaletteColorsCrypt();
/// Nest: 1 ... 8 and 9 ... 15 on every third step.
void CyclePaletteColorsNest();

/// The poisoned-water quest level: the quest code fills the clean water colours and the number of
/// colours still to change when the level loads.
extern std::array<SDL_Color, 32> CleanWaterColours;
extern int WaterCleansingSteps;
/// One tick on that level: while colours remain, colour 32 - n takes its clean colour and n goes down;
/// afterwards the water cycles as in the caves.
void StepPoisonedWaterPalette();

/// The red colour translation for items the shown hero cannot use: every index to the palette's red of
/// the nearest brightness (its strongest channel). Colours count as red when their red is at least twice
/// their green and blue; a palette without any maps every index to itself.
[[nodiscard]] std::array<uint8_t, 256> MakeRedTranslation(std::span<const SDL_Color, 256> colours);
/// The red translation of the last palette loaded; null before the first.
[[nodiscard]] const uint8_t *GetUnusableItemTrn();

/// Clears the fade flag and the cycling counters (start of a run; tests).
void ResetPaletteState();

} // namespace morvellian
