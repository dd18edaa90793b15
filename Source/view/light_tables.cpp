/*
 * Fills the tables that the lighting code reads for a given level type. A general shade ramp is
 * written first and hell, nest and crypt then overwrite parts of it, so that order matters. The
 * falloff curve also depends on the level type, while the cone distances do not.
 */
#include "view/light_tables.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "view/lighting.hpp"

namespace morvellian {

namespace {

constexpr int LevelTypeHell = 4;
constexpr int LevelTypeNest = 5;
constexpr int LevelTypeCrypt = 6;

/// The palette's runs of colours from bright to dark.
constexpr int PaletteRuns[] = { 16, 16, 16, 16, 16, 16, 16, 16, 8, 8, 8, 8, 16, 16, 16, 16, 16, 16 };

} // namespace

const uint8_t *BrightestShadeTable = nullptr;
const uint8_t *DarkestShadeTable = nullptr;

void BuildLightTables(int levelType)
{
	for (int shade = 0; shade < 16; ++shade) {
		int start = 0;
		for (const int n : PaletteRuns) {
			for (int k = 0; k < n; ++k) {
				const int colour = start + k;
				// A shade moves a colour down its run in proportion to the run's length: shade 4
				// is 4 places in a run of 16 but 2 in a run of 8. Moving past the end gives 0.
				const int shaded = start + k + (n * shade) / 16;
				ShadeTables[shade][colour] = colour == 0 || shaded > start + n - 1 || shaded == 255 ? 0 : static_cast<uint8_t>(shaded);
			}
			start += n;
		}
	}
	for (uint8_t &entry : ShadeTables[15])
		entry = 0;
	BrightestShadeTable = ShadeTables[0];
	DarkestShadeTable = ShadeTables[15];

	if (levelType == LevelTypeHell) {
		// Entries 1..16 rise and 16..31 mirror them, so the rotation of 1..31 meets no hard step.
		for (int shade = 0; shade < 15; ++shade) {
			const int g = 15 - shade;
			for (int j = 0; j < 16; ++j) {
				const auto value = static_cast<uint8_t>(1 + (g * (j + 1)) / 16);
				ShadeTables[shade][j + 1] = value;
				ShadeTables[shade][31 - j] = value;
			}
		}
		BrightestShadeTable = nullptr;
	}
	const bool nestOrCrypt = levelType == LevelTypeNest || levelType == LevelTypeCrypt;
	if (nestOrCrypt) {
		for (auto &table : ShadeTables)
			for (int i = 0; i < 16; ++i)
				table[i] = static_cast<uint8_t>(i);
		ShadeTables[15][0] = 0;
		for (int i = 1; i < 16; ++i)
			ShadeTables[15][i] = 1;
		DarkestShadeTable = nullptr;
	}

	for (int radius = 0; radius < 16; ++radius) {
		const int reach = (radius + 1) * 8;
		for (int distance = 0; distance < 128; ++distance) {
			if (distance > reach) {
				LightFalloffTable[radius][distance] = 15;
				continue;
			}
			const float f = static_cast<float>(distance) / static_cast<float>(reach);
			float v;
			if (nestOrCrypt) {
				const float scaled = static_cast<float>(radius) * 1.25f;
				// Small lights stay dim at their centre: radius 4 starts at level 10, while radius
				// 12 and above start at 0.
				v = std::max(f * f * scaled + (15.0f - scaled), 0.0f);
			} else {
				v = f * 15.0f;
			}
			LightFalloffTable[radius][distance] = static_cast<uint8_t>(v + 0.5f);
		}
	}

	for (int i = 0; i < 8; ++i)
		for (int j = 0; j < 8; ++j)
			for (int k = 0; k < 16; ++k)
				for (int l = 0; l < 16; ++l) {
					// The largest distance, about 169, still fits a byte; ApplyLightToMap skips
					// those from 128 up.
					const double dx = 8.0 * k - i;
					const double dy = 8.0 * l - j;
					ConeDistanceTable[i][j][k][l] = static_cast<uint8_t>(std::sqrt(dx * dx + dy * dy));
				}
}

void SnapshotLightMap()
{
	std::memcpy(PreLightMap, LightMap, sizeof(PreLightMap));
}

void CycleLightTableColours()
{
	for (auto &table : ShadeTables)
		std::rotate(&table[1], &table[2], &table[32]);
}

} // namespace morvellian
