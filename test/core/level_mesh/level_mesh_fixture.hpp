#pragma once
// The level mesh suites' fixture: the grey test palette, the standard pieces loaded for a level type, the
// level mesh's services, door options and level globals reset, and helpers that read a built mesh.
#include <array>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "fixtures/level_art/level_art.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "levels/triggers.hpp"
#include "level_mesh/level_mesh.hpp"
#include "level_mesh/piece_images.hpp"
#include "survivors/survivors_services.hpp"

namespace morvellian {

class LevelMeshTest : public ::testing::Test {
public:
	void SetUp() override
	{
		level_art_fixture::InstallGreyPalette();
		SetDoorModelMask(0);
		for (uint32_t family = 0; family < 4; ++family)
			SetDoorProfile(family, 0, 0);
		CurrentLevel = 1;
		OnSetLevel = false;
		SurvivorsModeActive = false;
		SurvivorsSectorMapActive = false;
		std::memset(SpecialPieceMap, 0, sizeof(SpecialPieceMap));
		TriggerCount = 0;
		ClearPieceImageCaches();
		ResetAtlasTileCaches();
		MarkLevelMeshDirty();
		// Tests that write the stair grids themselves get the full ground search.
		std::memset(state.landingFreeGrid, 0, sizeof(state.landingFreeGrid));
		LoadArt(DTYPE_CATHEDRAL);
	}
	void TearDown() override
	{
		CurrentLevel = 0;
		CurrentLevelType = DTYPE_TOWN;
		MicroTileCount = 0;
	}

	/// The standard pieces for the level type, loaded; `extra` adds frames and pieces first.
	template <typename Extra>
	void LoadArt(int8_t levelType, Extra &&extra)
	{
		art.reset(); // one asset folder at a time
		art = std::make_unique<level_art_fixture::LevelArt>(levelType);
		level_art_fixture::AddStandardPieces(*art);
		extra(*art);
		art->Load();
		services.art = art->Art();
		ClearPieceImageCaches();
		MarkLevelMeshDirty();
	}
	void LoadArt(int8_t levelType)
	{
		LoadArt(levelType, [](level_art_fixture::LevelArt &) {});
	}

	/// A rebuild with a full cache reset.
	const LevelMesh &Rebuild()
	{
		MarkLevelMeshDirty();
		EXPECT_TRUE(BuildLevelMesh3D(state));
		return state.mesh;
	}

	/// The atlas pixel under a vertex's atlas coordinates.
	std::array<uint8_t, 4> AtlasColourAt(float u, float v) const
	{
		const LevelMesh &mesh = state.mesh;
		const int x = std::clamp(static_cast<int>(u * static_cast<float>(mesh.atlasWidth)), 0, mesh.atlasWidth - 1);
		const int y = std::clamp(static_cast<int>(v * static_cast<float>(mesh.atlasHeight)), 0, mesh.atlasHeight - 1);
		std::array<uint8_t, 4> rgba;
		std::memcpy(rgba.data(), &mesh.atlasPixels[(static_cast<size_t>(y) * mesh.atlasWidth + x) * 4], 4);
		return rgba;
	}
	/// The atlas colour at the middle of quad q (vertices 4q .. 4q + 3) of the mesh.
	std::array<uint8_t, 4> QuadColour(size_t q) const
	{
		const LevelVertex *v = &state.mesh.vertices[4 * q];
		return AtlasColourAt((v[0].u + v[2].u) * 0.5F, (v[0].v + v[2].v) * 0.5F);
	}

	LevelMeshState &state = GetLevelMeshState();
	level_art_fixture::FakeLevelMeshServices services;
	std::unique_ptr<level_art_fixture::LevelArt> art;
};

inline std::array<uint8_t, 4> Grey(uint8_t k)
{
	return { k, k, k, 255 };
}

} // namespace morvellian
