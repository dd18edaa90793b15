/*
 * Turns palette assets into the colours on screen and keeps the blend tables in step with them. A
 * load fills LogicalPalette and the red item translation, and the blend tables are then built from
 * it; nothing is shown until ApplyPalette or a fade passes colours through the brightness table
 * into SystemPalette and uploads them. Cycling avoids a rebuild by rotating both palettes together
 * with the rows and columns of BlendTable, then refreshing the pair table and uploading the
 * changed indices. The options, the hooks and a few counters are the shared state between calls.
 */
#include "palette/palette.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "data/services.hpp"
#include "engine/assets.hpp"
#include "engine/back_buffer.hpp"
#include "engine/blend_tables.hpp"
#include "engine/fatal_error.hpp"
#include "palette/blend_services.hpp"
#include "engine/random.hpp"
#include "options/options.hpp"

namespace morvellian {

std::array<SDL_Color, 256> LogicalPalette;
std::array<SDL_Color, 256> SystemPalette;
std::array<SDL_Color, 32> CleanWaterColours;
int WaterCleansingSteps = 0;

namespace {

PaletteHooks Hooks {
	.paletteObject = GetPaletteObject,
	.backBuffer = GetBackBufferSdlSurface,
	.presentFrame = PresentFrame,
};
// Set by PaletteFadeIn alone. ApplyPalette does not touch it, so a PaletteFadeOut with no
// PaletteFadeIn before it returns without blacking anything.
bool FadedIn = false;
std::array<uint8_t, 256> UnusableItemTrn {};
bool UnusableItemTrnBuilt = false;
bool CryptToggle = false;
constexpr std::string_view TownPalettePath = "levels\\towndata\\town.pal";
uint8_t NestCounter = 0;

[[noreturn]] void PaletteSdlError(int line)
{
	FatalErrorAtLine("SDL Error", SDL_GetError(), "Source\\engine\\palette", line);
}

void RedrawThroughHook()
{
	if (Hooks.redrawEverything != nullptr)
		Hooks.redrawEverything();
}

void PresentFrameThroughHook()
{
	if (Hooks.presentFrame != nullptr)
		Hooks.presentFrame();
}

uint8_t CurrentLevelType()
{
	return Hooks.currentLevelType != nullptr ? Hooks.currentLevelType() : static_cast<uint8_t>(LevelTypeTown);
}

int BrightnessValue()
{
	return *OptionsInstance().Graphics.brightness;
}

/// The brightness curve as a table; it is made again only when the brightness changed.
const std::array<uint8_t, 256> &BrightnessTable()
{
	static std::array<uint8_t, 256> table;
	static int madeFor = -1;
	const int value = BrightnessValue();
	// madeFor starts at -1 while the table is still unfilled, so the second test keeps a
	// brightness of -1 from matching it. A negative brightness is therefore computed again on each
	// call.
	if (value == madeFor && value >= 0)
		return table;
	const float k = static_cast<float>(value) / 50.0F;
	for (int i = 0; i < 256; ++i) {
		const float x = static_cast<float>(i) / 255.0F;
		// The curve is x + k * x * (1 - x), which keeps 0 and 255 fixed for every k. At brightness
		// 50, k is 1 and entry 128 becomes 192.
		float y = (1.0F + k) * x - k * x * x;
		// Above brightness 50 the curve passes 1 before x gets there: at brightness 100 an x of
		// 0.75 gives 1.125, which would wrap in the byte cast without the clamp.
		y = std::clamp(y, 0.0F, 1.0F);
		table[i] = static_cast<uint8_t>(y * 255.0F + 0.5F);
	}
	madeFor = value;
	return table;
}

void ApplyBrightnessAndUpload()
{
	ApplyBrightnessCurve(SystemPalette, LogicalPalette);
	UpdateSystemPalette(0, 256);
	RedrawThroughHook();
}

void SetBrightnessValue(int value)
{
	OptionsInstance().Graphics.brightness.StoreValue(value);
}

/// Rotates first ... last by one place. Forward: entry first goes to last and the others move down;
/// backward: entry last goes to first and the others move up.
template <typename T>
void RotateRange(T *items, int first, int last, bool forward)
{
	if (forward)
		std::rotate(items + first, items + first + 1, items + last + 1);
	else
		std::rotate(items + first, items + last, items + last + 1);
}

// Moves whole 256-byte rows as one block, so the row that would be overwritten is saved first.
// Source and destination overlap by all but one row, hence memmove. For 1 ... 31, 30 rows move and
// the saved one fills the gap.
void RotateBlendRows(int first, int last, bool forward)
{
	uint8_t saved[256];
	if (forward) {
		std::memcpy(saved, BlendTable[first], sizeof(saved));
		std::memmove(BlendTable[first], BlendTable[first + 1], sizeof(saved) * (last - first));
		std::memcpy(BlendTable[last], saved, sizeof(saved));
	} else {
		std::memcpy(saved, BlendTable[last], sizeof(saved));
		std::memmove(BlendTable[first + 1], BlendTable[first], sizeof(saved) * (last - first));
		std::memcpy(BlendTable[first], saved, sizeof(saved));
	}
}

/// The colours move with their blend rows and columns, so the table stays consistent without a rebuild.
void RotateEverywhere(int first, int last, bool forward)
{
	RotateRange(LogicalPalette.data(), first, last, forward);
	RotateRange(SystemPalette.data(), first, last, forward);
	// A cell is addressed by two colours, so the columns turn here and the rows below; doing only
	// one would pair moved colours with old results. The values in the cells are not renumbered: a
	// cell naming an index inside the range would show whichever colour has moved there.
	for (auto &row : BlendTable)
		RotateRange(row, first, last, forward);
	RotateBlendRows(first, last, forward);
}

} // namespace

PaletteHooks SetPaletteHooks(const PaletteHooks &hooks)
{
	PaletteHooks previous = Hooks;
	Hooks = hooks;
	return previous;
}

std::expected<void, std::string> ReadPaletteFile(std::string_view path, std::span<SDL_Color> colours)
{
	SdlRwopsUniquePtr stream(OpenAssetRwops(path));
	if (stream == nullptr)
		return std::unexpected(FormatFailedToOpenFileMessage(path, SDL_GetError()));
	std::vector<uint8_t> bytes(colours.size() * 3);
	// Clears any older SDL error, so that a file that is merely too short is not reported with an
	// unrelated message.
	SDL_ClearError();
	// Reads everything as a single item, so a short file yields 0 instead of a partial count. The
	// caller's colours are written only after this succeeds.
	if (!bytes.empty() && SDL_RWread(stream.get(), bytes.data(), bytes.size(), 1) != 1)
		return std::unexpected(FormatFailedToReadFileMessage(path, bytes.size(), SDL_GetError()));
	for (std::size_t i = 0; i < colours.size(); ++i) {
		colours[i].r = bytes[i * 3];
		colours[i].g = bytes[i * 3 + 1];
		colours[i].b = bytes[i * 3 + 2];
	}
	return {};
}

namespace {

/// The logical palette := the colours (opaque), with the red translation of unusable items.
void SetLogicalPalette(std::span<const SDL_Color, 256> colours)
{
	for (std::size_t i = 0; i < colours.size(); ++i)
		LogicalPalette[i] = SDL_Color { colours[i].r, colours[i].g, colours[i].b, 255 };
	UnusableItemTrn = MakeRedTranslation(LogicalPalette);
	UnusableItemTrnBuilt = true;
}

} // namespace

std::expected<void, std::string> TryLoadPalette(std::string_view path)
{
	if (SDL_LogGetPriority(SDL_LOG_CATEGORY_APPLICATION) <= SDL_LOG_PRIORITY_VERBOSE)
		SDL_LogVerbose(SDL_LOG_CATEGORY_APPLICATION, "%s", fmt::format("Loading palette from {}", path).c_str());
	std::array<SDL_Color, 256> colours {};
	if (auto result = ReadPaletteFile(path, colours); !result)
		return result;
	SetLogicalPalette(colours);
	return {};
}

void LoadPalette(std::string_view path)
{
	if (auto result = TryLoadPalette(path); !result)
		DataFatalError(result.error());
}

std::array<uint8_t, 256> MakeRedTranslation(std::span<const SDL_Color, 256> colours)
{
	std::vector<uint8_t> reds;
	for (int i = 0; i < 256; ++i) {
		const SDL_Color &c = colours[static_cast<std::size_t>(i)];
		// Black would pass the second test as 0 >= 0, so red must be above 0. With green 100 as
		// the stronger of the other two, red 200 counts and red 199 does not.
		if (c.r > 0 && c.r >= 2 * std::max(c.g, c.b))
			reds.push_back(static_cast<uint8_t>(i));
	}
	std::array<uint8_t, 256> table {};
	for (int i = 0; i < 256; ++i) {
		table[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
		const SDL_Color &c = colours[static_cast<std::size_t>(i)];
		const int brightness = std::max({ c.r, c.g, c.b });
		// One more than the largest possible distance, 255, so the first red is taken whatever its
		// distance. The strict comparison below lets the lowest index win a tie. A grey of 120
		// with reds of 100 and 150 maps to the 100.
		int best = 256;
		for (const uint8_t red : reds) {
			const int distance = std::abs(colours[red].r - brightness);
			if (distance < best) {
				best = distance;
				table[static_cast<std::size_t>(i)] = red;
			}
		}
	}
	return table;
}

const uint8_t *GetUnusableItemTrn()
{
	// The address is the same after every load, but the bytes behind it change with the palette.
	return UnusableItemTrnBuilt ? UnusableItemTrn.data() : nullptr;
}

std::pair<int, int> BlendSkipRangeForLevelType(uint8_t levelType)
{
	// These ranges cover the indices that the cycling functions below rotate on the same levels: 1
	// ... 31 in the caves and the crypt, 1 ... 15 in the nest. A change to a cycled range has to
	// be made here too.
	switch (levelType) {
	case LevelTypeCaves:
	case LevelTypeCrypt:
		return { 1, 31 };
	case LevelTypeNest:
		return { 1, 15 };
	default:
		return { -1, -1 };
	}
}

void LoadPaletteWithBlending(std::string_view path)
{
	LoadPalette(path);
	const auto [first, last] = BlendSkipRangeForLevelType(CurrentLevelType());
	BuildBlendTables(LogicalPalette, first, last);
}

bool ShowFrontendPalette()
{
	if (!TryLoadPalette(TownPalettePath))
		return false;
	BuildBlendTables(LogicalPalette, -1, -1);
	ApplyPalette(LogicalPalette);
	return true;
}

void ShowFrontendPalette(std::span<const SDL_Color, 256> colours)
{
	SetLogicalPalette(colours);
	BuildBlendTables(LogicalPalette, -1, -1);
	ApplyPalette(LogicalPalette);
}

void LoadLevelPalette(uint8_t levelType)
{
	if (levelType == LevelTypeTown) {
		LoadPaletteWithBlending(TownPalettePath);
		return;
	}
	if (levelType == LevelTypeCrypt) {
		LoadPaletteWithBlending("nlevels\\l5data\\l5base.pal");
		return;
	}
	// Town and crypt have returned by now, so they draw no number from the game generator. For
	// level type 1 a draw of 2 gives levels\l1data\l1_3.pal; in the nest the same draw gives
	// number 3 or 4, depending on the art option.
	int r = Hooks.gameRandomBelow != nullptr ? Hooks.gameRandomBelow(4) : GameRandomBelow(4);
	r = std::max(r, 0);
	std::string path;
	if (levelType == LevelTypeNest) {
		const int number = *OptionsInstance().Graphics.alternateNestArt ? r + 1 : r + 2;
		path = fmt::format("nlevels\\l6data\\l6base{}.pal", number);
	} else {
		path = fmt::format("levels\\l{0}data\\l{0}_{1}.pal", levelType, r + 1);
	}
	LoadPalette(path);
	// The range comes from the current level type, not from the argument, so the two have to agree
	// when this is called.
	const auto [first, last] = BlendSkipRangeForLevelType(CurrentLevelType());
	BuildBlendTables(LogicalPalette, first, last);
}

void ApplyBrightnessCurve(std::span<SDL_Color, 256> dst, std::span<const SDL_Color, 256> src)
{
	const std::array<uint8_t, 256> &table = BrightnessTable();
	for (std::size_t i = 0; i < 256; ++i) {
		dst[i].r = table[src[i].r];
		dst[i].g = table[src[i].g];
		dst[i].b = table[src[i].b];
	}
}

void UpdateSystemPalette(int first, int count)
{
	SDL_Palette *palette = Hooks.paletteObject != nullptr ? Hooks.paletteObject() : nullptr;
	if (palette == nullptr)
		return;
	if (SDL_SetPaletteColors(palette, SystemPalette.data() + first, first, count) < 0)
		PaletteSdlError(__LINE__);
	SDL_Surface *backBuffer = Hooks.backBuffer != nullptr ? Hooks.backBuffer() : nullptr;
	// Attaches the palette only if the back buffer holds a different one; otherwise the colours
	// set above already reach it through the shared object.
	if (backBuffer != nullptr && backBuffer->format->palette != palette) {
		if (SDL_SetSurfacePalette(backBuffer, palette) < 0)
			PaletteSdlError(__LINE__);
	}
}

void ApplyPalette(std::span<const SDL_Color, 256> colours)
{
	ApplyBrightnessCurve(SystemPalette, colours);
	UpdateSystemPalette(0, 256);
	RedrawThroughHook();
}

void SetPaletteBlack()
{
	for (SDL_Color &c : SystemPalette)
		c.r = c.g = c.b = 0;
	UpdateSystemPalette(0, 256);
}

void ScalePaletteRgb(int level, std::span<SDL_Color, 256> dst, std::span<const SDL_Color, 256> src)
{
	for (std::size_t i = 0; i < 256; ++i) {
		// Level 256 keeps a value as it is and 128 halves it, 200 to 100. A higher level could
		// overflow the byte.
		dst[i].r = static_cast<uint8_t>((src[i].r * level) >> 8);
		dst[i].g = static_cast<uint8_t>((src[i].g * level) >> 8);
		dst[i].b = static_cast<uint8_t>((src[i].b * level) >> 8);
	}
}

void PaletteFadeIn(int /*speed*/, std::span<const SDL_Color, 256> colours)
{
	std::array<SDL_Color, 256> target;
	// ApplyBrightnessCurve writes no alpha and the array starts uninitialised, so alpha has to be
	// filled in here.
	for (SDL_Color &c : target)
		c.a = 255;
	ApplyBrightnessCurve(target, colours);
	SystemPalette = target;
	UpdateSystemPalette(0, 256);
	RedrawThroughHook();
	PresentFrameThroughHook();
	FadedIn = true;
}

void PaletteFadeOut(int /*speed*/, std::span<const SDL_Color, 256> /*colours*/)
{
	if (!FadedIn)
		return;
	// Blacks only the shown colours; LogicalPalette survives and can be applied again later.
	for (SDL_Color &c : SystemPalette)
		c.r = c.g = c.b = 0;
	UpdateSystemPalette(0, 256);
	PresentFrameThroughHook();
	FadedIn = false;
}

bool IsPaletteFadedIn()
{
	return FadedIn;
}

void SetPaletteColor(int index, SDL_Color colour)
{
	if (index < 0 || index > 255)
		return;
	// Has to come before the blend rebuild at the end, which reads the new colour from
	// LogicalPalette.
	LogicalPalette[index] = colour;
	const std::array<uint8_t, 256> &table = BrightnessTable();
	SystemPalette[index].r = table[colour.r];
	SystemPalette[index].g = table[colour.g];
	SystemPalette[index].b = table[colour.b];
	UpdateSystemPalette(index, 1);
	RebuildBlendTableEntry(LogicalPalette, index);
}

int SetBrightnessLevel(int value)
{
	// A negative value makes the call a plain query, with no store and no upload.
	if (value >= 0) {
		SetBrightnessValue(value);
		ApplyBrightnessAndUpload();
	}
	return BrightnessValue();
}

void BrightnessStepDown()
{
	const int value = BrightnessValue();
	if (value <= 0)
		return;
	SetBrightnessValue(std::max(value - 5, 0));
	ApplyBrightnessAndUpload();
}

void BrightnessStepUp()
{
	const int value = BrightnessValue();
	if (value >= 100)
		return;
	SetBrightnessValue(std::min(value + 5, 100));
	ApplyBrightnessAndUpload();
}

void SnapBrightnessOption()
{
	// Integer division rounds down to the step: 73 becomes 70. Clamping first brings 130 to 100.
	const int value = std::clamp(BrightnessValue(), 0, 100) / 5 * 5;
	SetBrightnessValue(value);
}

void CyclePaletteColors()
{
	RotateEverywhere(1, 31, true);
	// Must follow the rotation, because the pair entries are taken from row 0 of the blend table,
	// whose columns have just moved.
	RefreshBlendPairTable(1, 31);
	UpdateSystemPalette(1, 31);
}

void RotatePaletteRange(int first, int last)
{
	// A range of one index or fewer has nothing to rotate, and bounds outside the palette are
	// ignored.
	if (first < 0 || last > 255 || first >= last)
		return;
	RotateEverywhere(first, last, false);
	RefreshBlendPairTable(first, last);
}

void CyclePaletteColorsCrypt()
{
	// The toggle starts false, so the first step after a reset moves both ranges. One upload then
	// covers 1 ... 31 whether or not the lower range moved.
	if (!CryptToggle)
		RotatePaletteRange(1, 15);
	RotatePaletteRange(16, 31);
	UpdateSystemPalette(1, 31);
	CryptToggle = !CryptToggle;
}

void CyclePaletteColorsNest()
{
	if (NestCounter == 2) {
		RotatePaletteRange(1, 8);
		RotatePaletteRange(9, 15);
		UpdateSystemPalette(1, 15);
		NestCounter = 0;
	} else {
		++NestCounter;
	}
}

void StepPoisonedWaterPalette()
{
	if (WaterCleansingSteps > 0) {
		// Counts up from index 0 at 32 steps to index 31 at 1 step. The cap keeps the index from
		// going negative: with more than 32 steps left, index 0 is set again each tick until the
		// count falls below 32.
		const int index = 32 - std::min(WaterCleansingSteps, 32);
		SetPaletteColor(index, CleanWaterColours[index]);
		--WaterCleansingSteps;
		return;
	}
	CyclePaletteColors();
}

void ResetPaletteState()
{
	FadedIn = false;
	CryptToggle = false;
	NestCounter = 0;
}

} // namespace morvellian
