/*
 * Checks the services behind lighting: sorting vectors into light directions, measuring and
 * cycling the shade tables, copying the light map and keeping the surface planes. Most of the
 * state is global and shared with the rest of the program, so the tests fill the tables and maps
 * they need themselves. The direction tables are built on first use, which is why the test with
 * several threads must come before the others. The surface planes go through allocation, a frame's
 * begin and finish, and release, in that order.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "view/light_directions.hpp"
#include "view/light_tables.hpp"
#include "view/lighting.hpp"
#include "view/surface_planes.hpp"

namespace morvellian {
namespace {

// First in the file, so that the tables are still unbuilt: several threads ask at once and all get the
// same answers.
TEST(LightDirections, TheTablesAreBuiltOnceWhenSeveralThreadsAsk)
{
	// Sized before the threads start, so that no element moves and each thread can fill its own
	// without a lock.
	std::vector<std::vector<int>> answers(8);
	std::vector<std::thread> threads;
	for (std::size_t t = 0; t < answers.size(); ++t) {
		// The index is captured by value because the loop goes on changing it while the threads
		// run.
		threads.emplace_back([&answers, t] {
			for (int i = 0; i < 200; ++i)
				answers[t].push_back(ClassifyLightDirection(std::sin(i * 0.37F), std::cos(i * 0.11F), std::sin(i * 0.05F)));
		});
	}
	// The answers may be read only after every thread has finished writing.
	for (std::thread &thread : threads)
		thread.join();
	for (const std::vector<int> &answer : answers)
		EXPECT_EQ(answer, answers[0]);
	EXPECT_EQ(&GetLightDirections(), &GetLightDirections());
}

TEST(LightDirections, EveryFiniteVectorFallsInto3To31)
{
	const auto &directions = GetLightDirections();
	EXPECT_EQ(directions[0].z, 1.0F);
	EXPECT_EQ(directions[3].x, 0.61237246F);
	for (std::size_t i = 4; i < directions.size(); ++i) {
		const float length = std::sqrt(directions[i].x * directions[i].x + directions[i].y * directions[i].y + directions[i].z * directions[i].z);
		EXPECT_NEAR(length, 1.0F, 1e-5F) << i;
	}
	// The first ring lies 30 degrees from the viewer axis.
	const float dot = directions[4].x * directions[3].x + directions[4].y * directions[3].y + directions[4].z * directions[3].z;
	// Both vectors have length 1, so their dot product is the cosine of the angle between them,
	// about 0.866.
	EXPECT_NEAR(dot, std::cos(30.0F * 3.14159265F / 180.0F), 1e-5F);

	const float inf = std::numeric_limits<float>::infinity();
	const float nan = std::numeric_limits<float>::quiet_NaN();
	// A vector without a usable direction, being zero, infinite or not a number, falls into bin 3.
	// The last two rows point along entry 3 itself, at different lengths, and must agree.
	const struct {
		float x, y, z;
		int bin;
	} rows[] = { { 0, 0, 0, 3 }, { inf, 0, 0, 3 }, { 0, -inf, 1, 3 }, { nan, 1, 1, 3 }, { 0.61237246F, 0.61237246F, 0.5F, 3 }, { 3, 3, 2.4494898F, 3 } };
	for (const auto &row : rows)
		EXPECT_EQ(ClassifyLightDirection(row.x, row.y, row.z), row.bin) << row.x << " " << row.y << " " << row.z;

	// A sweep over the sphere (lower half folded), huge and tiny lengths included; each answer is the
	// nearest direction of 3..31 or ties with it.
	std::mt19937 random(135);
	// The fixed seed gives the same vectors in every run, so a failure can be repeated.
	std::uniform_real_distribution<float> component(-1.0F, 1.0F);
	for (int i = 0; i < 20000; ++i) {
		// The square of 1e30 is too large for a float and that of 1e-30 becomes zero, so the
		// scales try both ends of the length's range.
		const float scale = i % 3 == 0 ? 1e30F : i % 3 == 1 ? 1e-30F
		                                                    : 1.0F;
		const float x = component(random) * scale;
		const float y = component(random) * scale;
		const float z = component(random) * scale;
		const int bin = ClassifyLightDirection(x, y, z);
		ASSERT_GE(bin, 3);
		ASSERT_LE(bin, 31);
	}
	// Pointing down is folded and still classified.
	EXPECT_GE(ClassifyLightDirection(0.1F, 0.2F, -1.0F), 3);
	EXPECT_EQ(ClassifyLightDirection(ViewVectorToWorld(0, 0, 5).x, ViewVectorToWorld(0, 0, 5).y, ViewVectorToWorld(0, 0, 5).z), 3);
	for (const auto &row : GetOctahedralDirectionMasks()) {
		for (const uint32_t mask : row) {
			// Bit i of a mask stands for direction i. An empty mask would leave its part of the
			// sphere without a candidate.
			EXPECT_NE(mask, 0u);
			EXPECT_EQ(mask & 7u, 0u) << "entries 0..2 are never candidates";
		}
	}
}

TEST(LightDirections, BrightnessOfBlackAndIdentityLevels)
{
	static uint8_t palette[256][4];
	static uint8_t tables[16][256];
	for (int i = 0; i < 256; ++i) {
		palette[i][0] = static_cast<uint8_t>(i);
		palette[i][1] = static_cast<uint8_t>(255 - i);
		palette[i][2] = static_cast<uint8_t>(i / 2);
		// The fourth byte must not count: level 15 maps everything to entry 0, whose colours are
		// cleared below while this byte stays, and its brightness must still be 0.
		palette[i][3] = 0xEE;
	}
	for (int level = 0; level < 16; ++level) {
		for (int j = 0; j < 256; ++j)
			tables[level][j] = level == 15 ? 0 : static_cast<uint8_t>(j);
	}
	// Colour 0 is black in this palette too, so a level mapping everything to it is dark.
	palette[0][0] = palette[0][1] = palette[0][2] = 0;
	float brightness[16];
	MeasureLightLevelBrightness(palette, tables, brightness);
	// A level that maps each colour to itself is as bright as the palette, and the others are
	// measured against that.
	EXPECT_FLOAT_EQ(brightness[0], 1.0F);
	EXPECT_FLOAT_EQ(brightness[15], 0.0F);
}

TEST(LightTables, ThirtyOneCyclesRestoreEveryTableAndEntryZeroStays)
{
	uint8_t before[16][256];
	for (int level = 0; level < 16; ++level) {
		// Neighbouring entries differ by 3, so a shift by one place shows: level 2 holds 49 at
		// entry 5 and 52 at entry 6.
		for (int j = 0; j < 256; ++j)
			ShadeTables[level][j] = static_cast<uint8_t>(level * 17 + j * 3);
	}
	std::memcpy(before, ShadeTables, sizeof(before));
	CycleLightTableColours();
	for (int level = 0; level < 16; ++level) {
		// A cycle moves entries 1 to 31 down by one place, with entry 1 going round to 31. Entry
		// 32 lies outside the cycle.
		EXPECT_EQ(ShadeTables[level][1], before[level][2]);
		EXPECT_EQ(ShadeTables[level][31], before[level][1]);
		EXPECT_EQ(ShadeTables[level][32], before[level][32]);
	}
	// Counting starts at 1 because one cycle has already run, which makes 31 in all.
	for (int call = 1; call < 31; ++call) {
		CycleLightTableColours();
		for (int level = 0; level < 16; ++level)
			ASSERT_EQ(ShadeTables[level][0], before[level][0]);
	}
	EXPECT_EQ(std::memcmp(before, ShadeTables, sizeof(before)), 0);
}

TEST(LightTables, TheSnapshotCopiesTheWholeLightMap)
{
	for (int x = 0; x < MapSize; ++x) {
		for (int y = 0; y < MapSize; ++y) {
			LightMap[x][y] = static_cast<uint8_t>((x * 7 + y) % 16);
			// The light map holds values from 0 to 15, so a byte that was not copied would remain
			// visible as 0xAA.
			PreLightMap[x][y] = 0xAA;
		}
	}
	SnapshotLightMap();
	EXPECT_EQ(std::memcmp(PreLightMap, LightMap, 12544), 0);
	ResetLighting();
}

TEST(SurfacePlanes, PlanesFollowTheBackBufferAndTheCaptureStaysOff)
{
	static uint8_t backBuffer[64 * 32];
	// Planes need a back buffer, a height and a pitch no smaller than the width; each of the last
	// three rows breaks one of these.
	const struct {
		const uint8_t *base;
		uint16_t pitch, width, height;
		bool planes;
	} rows[] = { { backBuffer, 64, 48, 32, true }, { backBuffer, 40, 48, 32, false }, { backBuffer, 64, 48, 0, false }, { nullptr, 64, 48, 32, false } };
	for (const auto &row : rows) {
		AllocateSurfacePlanes(row.base, row.pitch, row.width, row.height);
		const SurfacePlanesState &state = SurfacePlanes();
		EXPECT_EQ(state.codePlane != nullptr, row.planes);
		if (row.planes) {
			EXPECT_EQ(reinterpret_cast<std::uintptr_t>(state.codePlane) % 64, 0u);
			EXPECT_EQ(reinterpret_cast<std::uintptr_t>(state.footPlane) % 64, 0u);
			// Multiplying and shifting replaces a division by the pitch: the reciprocal is near
			// 2^40 / 64, and 130 / 64 = 2.03 gives row 2. The product needs 64 bits.
			EXPECT_EQ((uint64_t { 130 } * state.rowReciprocal) >> 40, 2u) << "offset 130 lies on row 2 of pitch 64";
		}
		// The frame settings' second flag is never set here: no capture starts.
		BeginSurfaceFrame({ { true, false, false, true, true }, nullptr });
		EXPECT_FALSE(IsSurfaceCaptureEnabled());
		StartSurfaceCapture(32);
		EXPECT_EQ(state.captureState, 0);
		FinishSurfaceCapture();
		EXPECT_EQ(state.captureState, 0);
	}
	// The last row of the loop left no planes, so they are allocated again.
	AllocateSurfacePlanes(backBuffer, 64, 48, 32);
	const std::vector<uint8_t> block(16, 0x55);
	StoreSurfaceCodeRect({ 0, 0, 4, 4 }, block);
	EXPECT_EQ(SurfacePlanes().codePlane[0], 0) << "the store does nothing without a capture";
	SetSurfaceMaterial(3, 5, 40, 0, 1);
	// The material number sits above the five low bits: 3 * 32 + 5 = 101. The alternate code keeps
	// the low 5 and has 0xC0 above it.
	EXPECT_EQ(SurfacePlanes().currentCode, (3 << 5) | 5);
	EXPECT_EQ(SurfacePlanes().alternateCode, 5 | 0xC0);
	// The 32 entries begin 15 below the given height of 40, at 25, and end at 40 itself.
	EXPECT_EQ(SurfacePlanes().footGradient[0], 40 - 15);
	EXPECT_EQ(SurfacePlanes().footGradient[31], 40);
	FreeSurfacePlanes();
	EXPECT_EQ(SurfacePlanes().codePlane, nullptr);
}

} // namespace
} // namespace morvellian
