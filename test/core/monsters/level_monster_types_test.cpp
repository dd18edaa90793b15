// The monster types of a level: the fixed and quest types, the random fill within the graphics budget,
// the slot limit, sounds, and the sprites read once per sprite name with their colour translations.
#include "monsters/level_monster_types.hpp"

#include <SDL.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/random.hpp"
#include "render/clx_loading.hpp"
#include "menus/engine_services.hpp"
#include "fixtures/clx/clx_writer.hpp"
#include "fixtures/gamedata/classic_art.hpp"
#include "fixtures/levels/level_fixtures.hpp"
#include "fixtures/monsters/monster_world.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"
#include "monsters/monster_services.hpp"
#include "monsters/monster_tick.hpp"
#include "world/world_ids.hpp"

namespace morvellian {
namespace {

namespace Sample = test::SampleMonster;

// Copies the type ids of the slots in use, in slot order; LevelMonsterTypeCount marks where the
// used part of the table ends.
std::vector<int16_t> SlotTypes()
{
	std::vector<int16_t> types;
	for (size_t i = 0; i < LevelMonsterTypeCount; ++i)
		types.push_back(LevelMonsterTypes[i].typeId);
	return types;
}

class LevelMonsterTypesTest : public ::testing::Test {
protected:
	// The world member is constructed before SetUp runs, so the level's type list is reset after
	// the sample world exists.
	void SetUp() override { InitLevelMonsters(); }
	test::SampleMonsterWorld world;
};

TEST_F(LevelMonsterTypesTest, TheRandomFillStaysWithinTheGraphicsBudget)
{
	// A fixed seed makes the random fill repeatable.
	SetGameRandomSeed(5);
	ASSERT_TRUE(ChooseLevelMonsterTypes().has_value());
	std::vector<int16_t> types = SlotTypes();
	ASSERT_FALSE(types.empty());
	EXPECT_EQ(types.front(), MT_GOLEM);
	EXPECT_EQ(LevelMonsterTypes[0].placement, PlacementSpecial);
	EXPECT_LE(MonsterGraphicsLoad, 4000);
	for (const int16_t hidden : { Sample::Hidden, Sample::Deep })
		EXPECT_EQ(std::count(types.begin(), types.end(), hidden), 0) << "never picked or out of the level range";
	// Adds up the graphics cost again from the chosen types. The running total must match it, with
	// the golem in slot 0 included.
	int32_t load = 0;
	for (const int16_t type : types)
		load += MonsterTypeTable[type].image;
	EXPECT_EQ(load, MonsterGraphicsLoad);

	// Every candidate above the budget: no random type at all.
	for (MonsterTypeRecord &type : MonsterTypeTable) {
		// At 4001 a single type already exceeds the budget of 4000. Types marked Never keep their
		// cost, as the random fill does not consider them.
		if (type.availability != MonsterAvailability::Never)
			type.image = 4001;
	}
	// Empties the slots and the load of the first choice, so that the second one starts from
	// nothing.
	InitLevelMonsters();
	ASSERT_TRUE(ChooseLevelMonsterTypes().has_value());
	EXPECT_EQ(SlotTypes(), std::vector<int16_t> { MT_GOLEM });
}

TEST_F(LevelMonsterTypesTest, FixedLevelsGetTheirOwnTypes)
{
	// Level 16 has a fixed list, so the exact slot order can be compared without setting a seed.
	CurrentLevel = 16;
	ASSERT_TRUE(ChooseLevelMonsterTypes().has_value());
	EXPECT_EQ(SlotTypes(), (std::vector<int16_t> { MT_GOLEM, MT_ADVOCATE, MT_RBLACK, MT_VHORAK }));
	EXPECT_EQ(LevelMonsterTypes[3].placement, PlacementSpecial);

	InitLevelMonsters();
	CurrentLevel = 1;
	// With OnSetLevel set, SetLevelId decides the types: the golem and one quest type, with no
	// random fill.
	OnSetLevel = true;
	SetLevelId = 1;
	ASSERT_TRUE(ChooseLevelMonsterTypes().has_value());
	EXPECT_EQ(SlotTypes(), (std::vector<int16_t> { MT_GOLEM, MT_SKING }));
	OnSetLevel = false;
}

TEST_F(LevelMonsterTypesTest, AddingAKnownTypeOnlyJoinsThePlacementBits)
{
	// A second add of the same type returns the slot it already has. The placement bits are joined
	// with OR, and neither the count nor the graphics load grows.
	const size_t slot = *AddMonsterType(Sample::Walker, PlacementScatter);
	const int32_t load = MonsterGraphicsLoad;
	EXPECT_EQ(AddMonsterType(Sample::Walker, PlacementUnique), slot);
	EXPECT_EQ(LevelMonsterTypes[slot].placement, PlacementScatter | PlacementUnique);
	EXPECT_EQ(MonsterGraphicsLoad, load);
	EXPECT_EQ(LevelMonsterTypeCount, 1u);
	EXPECT_EQ(FindLevelMonsterTypeSlot(Sample::Walker), slot);
	// A type that is not on the level yields the count, one past the last used slot, so callers
	// must compare the result before using it as an index.
	EXPECT_EQ(FindLevelMonsterTypeSlot(Sample::Rover), LevelMonsterTypeCount);
	EXPECT_FALSE(AddMonsterType(-1, PlacementScatter).has_value());
	EXPECT_FALSE(AddMonsterTypeForUnique(3, PlacementUnique).has_value()) << "no unique table";

	// Five animations without the special one, whatever its frame count says.
	MonsterTypeTable[Sample::Rover].frames[5] = 9;
	const size_t rover = *AddMonsterType(Sample::Rover, PlacementScatter);
	EXPECT_EQ(LevelMonsterTypes[rover].anims[4].frameCount, 16);
	EXPECT_EQ(LevelMonsterTypes[rover].anims[5].frameCount, 0);

	// Ids that already have a slot succeed without raising the count, so the loop runs on the
	// count and not on a fixed number of ids.
	for (int16_t id = 0; LevelMonsterTypeCount < MaxLevelMonsterTypes; ++id)
		ASSERT_TRUE(AddMonsterType(id, PlacementSpecial).has_value());
	// The refused type must be one without a slot, because a known type would simply join its slot
	// even when the table is full.
	auto refused = AddMonsterType(MT_DARAZO, PlacementSpecial);
	ASSERT_FALSE(refused.has_value()) << "a 25th type";
	EXPECT_NE(refused.error().find("24 monster types"), std::string::npos) << refused.error();
}

TEST_F(LevelMonsterTypesTest, SkeletonAndGoatKinds)
{
	EXPECT_TRUE(IsSkeletonType(MT_WSKELAX));
	EXPECT_TRUE(IsSkeletonType(MT_XSKELSD));
	EXPECT_FALSE(IsSkeletonType(MT_RFALLSD));
	EXPECT_TRUE(IsGoatType(MT_NGOATMC));
	EXPECT_TRUE(IsGoatType(MT_GGOATBW));
	EXPECT_FALSE(IsGoatType(MT_FIEND));
	// With no skeleton type on the level there is nothing to pick. Later there is exactly one
	// skeleton beside the walker, so the pick has a single possible result.
	EXPECT_FALSE(PickSkeletonSlot().has_value());
	AddMonsterType(Sample::Walker, PlacementScatter);
	const size_t skeleton = *AddMonsterType(Sample::Skeleton, PlacementScatter);
	EXPECT_EQ(PickSkeletonSlot(), skeleton);
}

// Hands out a dummy handle for each sound and records the path before testing for failure, so the
// refused path also ends up in the list.
struct SoundedServices : MonsterServices {
	std::expected<MonsterSoundHandle, std::string> LoadSoundSample(std::string_view path) override
	{
		loaded.emplace_back(path);
		if (path == failing)
			return std::unexpected(std::string("no such sound"));
		return std::make_shared<int>(1);
	}
	std::vector<std::string> loaded;
	std::string failing;
};

// Stays headless but reports working sound, which lets the sound loading run without any sprite
// files.
struct SoundEngine : test::HeadlessEngine {
	bool IsSoundInitialised() override { return true; }
};

TEST_F(LevelMonsterTypesTest, NewTypesLoadTheirSoundsWhenSoundIsOn)
{
	SoundedServices sounds;
	SoundEngine engine;
	// The services are locals reached through global pointers, so the earlier engine is kept and
	// put back before they go out of scope.
	EngineServices *previousEngine = SetEngineServices(&engine);
	SetMonsterServices(&sounds);
	MonsterTypeTable[Sample::Walker].soundSuffix = "walker";
	AddMonsterType(Sample::Walker, PlacementScatter);
	// Attack, hit and death sounds are asked for in this order, each in two variants numbered 1
	// and 2.
	EXPECT_EQ(sounds.loaded, (std::vector<std::string> { "monsters\\walkera1.wav", "monsters\\walkera2.wav", "monsters\\walkerh1.wav", "monsters\\walkerh2.wav", "monsters\\walkerd1.wav", "monsters\\walkerd2.wav" }))
	    << "no special sounds without hasSpecialSound";
	AddMonsterType(Sample::Walker, PlacementScatter);
	EXPECT_EQ(sounds.loaded.size(), 6u) << "a known type loads nothing";

	// The flag adds the special sounds, and the second of them is made to fail. The add then fails
	// as a whole, passes the error text on unchanged and requests no further sound.
	MonsterTypeTable[Sample::Rover].hasSpecialSound = true;
	sounds.failing = "monsters\\4s2.wav"; // the sprite name stands in for an empty sound suffix
	// Only ever grows the name list, so that index 2 exists and no name already there is cut off.
	MonsterSpriteNames.resize(std::max<size_t>(MonsterSpriteNames.size(), 5));
	MonsterSpriteNames[2] = "4";
	auto failed = AddMonsterType(Sample::Rover, PlacementScatter);
	ASSERT_FALSE(failed.has_value());
	EXPECT_EQ(failed.error(), "no such sound");
	EXPECT_EQ(sounds.loaded.back(), "monsters\\4s2.wav");
	SetMonsterServices(nullptr);
	SetEngineServices(previousEngine);
}

// Reports a real display, which makes LoadMonsterGraphics read sprite files instead of skipping
// them.
struct DrawingEngine : EngineServices {
	bool IsHeadless() override { return false; }
};

TEST_F(LevelMonsterTypesTest, SpritesAreReadOncePerSpriteNameAndTranslated)
{
	DrawingEngine engine;
	EngineServices *previousEngine = SetEngineServices(&engine);
	level_fixture::LevelAssets assets;
	// A CL2 sheet of one frame per direction, every pixel colour 7 (or 255).
	const auto sheet = [](uint8_t colour) {
		// Each of the eight directions becomes a frame list of its own, and the lists are then
		// grouped into one file.
		std::vector<std::string> lists;
		for (int d = 0; d < 8; ++d) {
			const std::vector<std::vector<uint8_t>> frames { test::gamedata::EncodeCl2Frame(test::gamedata::Picture::Filled(4, 2, colour)) };
			lists.push_back(test::gamedata::FrameList(frames));
		}
		return test::gamedata::GroupedFile(lists);
	};
	MonsterSpriteNames = { "golem\\golem", "shared\\shared", "other\\other" };
	// Each type gets one frame in its first five animations and none in the special one, so the
	// files for the letters n, w, a, h and d are enough.
	for (MonsterTypeRecord *type : { &MonsterTypeTable[MT_GOLEM], &MonsterTypeTable[Sample::Walker], &MonsterTypeTable[Sample::Rover],
	         &MonsterTypeTable[Sample::Skeleton] }) {
		type->frames = { 1, 1, 1, 1, 1, 0 };
	}
	MonsterTypeTable[MT_GOLEM].spriteIndex = 0;
	// Walker and Rover share one sprite name, but only Rover has a translation file. This pair
	// tests both the shared reading and the separate colours.
	MonsterTypeTable[Sample::Walker].spriteIndex = 1;
	MonsterTypeTable[Sample::Rover].spriteIndex = 1;
	MonsterTypeTable[Sample::Rover].trnFile = "shared\\blue";
	MonsterTypeTable[Sample::Skeleton].spriteIndex = 2;
	for (const char *sprite : { "golem\\golem", "shared\\shared", "other\\other" }) {
		for (const char letter : std::string_view("nwahd"))
			assets.AddOverride(fmt::format("monsters\\{}{}.cl2", sprite, letter), sheet(7));
	}
	// The table maps each colour to itself except 7, which becomes 9, so a translated pixel can be
	// told from an untouched one.
	std::string trn(256, '\0');
	for (int i = 0; i < 256; ++i)
		trn[i] = static_cast<char>(i == 7 ? 9 : i);
	assets.AddOverride("monsters\\shared\\blue.trn", trn);
	assets.Install();
	// The order of adding fixes the slots used below: golem 0, walker 1, rover 2, skeleton 3.
	for (const int16_t type : { int16_t { MT_GOLEM }, Sample::Walker, Sample::Rover, Sample::Skeleton })
		AddMonsterType(type, PlacementScatter);
	// Spawned facing direction 3 with the type of slot 1, before any graphics are read, so loading
	// must also reach monsters that are already alive.
	Monster &walker = *SpawnMonster({ 30, 30 }, 3, 1, true);
	ASSERT_FALSE(walker.anim.sprites.has_value()) << "no sprites yet";

	// SDL takes a plain function pointer, which only a lambda without captures can become. The
	// list is static so that the lambda can reach it, and it is cleared in case the test runs
	// again in the same process.
	static std::vector<std::string> logged;
	logged.clear();
	SDL_LogOutputFunction previousOutput = nullptr;
	void *previousData = nullptr;
	SDL_LogGetOutputFunction(&previousOutput, &previousData);
	SDL_LogSetOutputFunction([](void *, int, SDL_LogPriority, const char *message) {
		if (std::string_view(message).find("monster graphics") != std::string_view::npos)
			logged.emplace_back(message);
	},
	    nullptr);
	const SDL_LogPriority previousPriority = SDL_LogGetPriority(SDL_LOG_CATEGORY_APPLICATION);
	// Lowers the threshold so that the loader's detailed messages reach the handler.
	SDL_LogSetPriority(SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_VERBOSE);
	auto loaded = LoadMonsterGraphics();
	// Priority and handler are restored before the result is asserted, because a failed ASSERT
	// leaves the test at once.
	SDL_LogSetPriority(SDL_LOG_CATEGORY_APPLICATION, previousPriority);
	SDL_LogSetOutputFunction(previousOutput, previousData);
	ASSERT_TRUE(loaded.has_value()) << loaded.error();

	// One line for each of the three sprite names plus the total. The second line stands for the
	// shared sprite and counts its two users.
	ASSERT_EQ(logged.size(), 4u);
	EXPECT_NE(logged[1].find("Loaded monster graphics: shared\\shared"), std::string::npos) << logged[1];
	EXPECT_NE(logged[1].find("   x2"), std::string::npos) << logged[1];
	EXPECT_NE(logged[3].find(" Total monster graphics:"), std::string::npos);
	for (size_t slot = 0; slot < 4; ++slot) {
		const MonsterAnimation &stand = LevelMonsterTypes[slot].anims[0];
		ASSERT_NE(stand.frames, nullptr) << slot;
		EXPECT_EQ(stand.listCount, 8) << slot;
		EXPECT_EQ(LevelMonsterTypes[slot].anims[5].frames, nullptr) << "no special animation";
	}
	// Separate copies let the rover be recoloured to 9 while the walker keeps colour 7.
	EXPECT_NE(LevelMonsterTypes[1].spriteData.get(), LevelMonsterTypes[2].spriteData.get()) << "each slot holds its own copy";
	const auto firstColour = [](size_t slot) {
		const ClxSprite frame = LevelMonsterTypes[slot].anims[0].ForDirection(0)->ClxSpriteAt(0);
		// In this one-colour picture the second byte of the encoded pixels holds the colour.
		return frame.pixelData()[1];
	};
	EXPECT_EQ(firstColour(1), 7);
	EXPECT_EQ(firstColour(2), 9) << "the rover's colours are translated";
	ASSERT_TRUE(walker.anim.sprites.has_value()) << "the live monster got its frames";
	// Compares addresses, not contents: the monster refers to the frames held by its slot, in the
	// direction it faces.
	EXPECT_EQ(walker.anim.sprites->data(), LevelMonsterTypes[1].anims[0].ForDirection(3)->data());

	// Freeing must clear the frame pointers along with the sprite data they point into, or they
	// would dangle.
	FreeMonsterTypes();
	EXPECT_EQ(LevelMonsterTypes[1].spriteData, nullptr);
	EXPECT_EQ(LevelMonsterTypes[1].anims[0].frames, nullptr);
	SetEngineServices(previousEngine);
}

TEST_F(LevelMonsterTypesTest, HeadlessLevelsReadNoSprites)
{
	// The frame count of 10 is set when the type is added, so it is there even though no sprite is
	// read.
	AddMonsterType(Sample::Walker, PlacementScatter);
	EXPECT_TRUE(LoadMonsterGraphics().has_value()) << "no sprite file exists";
	EXPECT_EQ(LevelMonsterTypes[0].spriteData, nullptr);
	EXPECT_EQ(LevelMonsterTypes[0].anims[0].frameCount, 10) << "the frame counts stay";
}

} // namespace
} // namespace morvellian
