// The Survivors and front-end bridges over records the fake core hands out: every bound, the text
// rules, the two Survivors layouts and the refusals that give no snapshot.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "app/frame/core/core_start.hpp"
#include "fake_core.hpp"
#include "app/frame/frontend_bridge/frontend_bridge.hpp"
#include "app/frame/survivors_ui_bridge/survivors_ui_bridge.hpp"

namespace skarvendel_host {
namespace {

// These three bytes are U+FFFD in UTF-8, which the name check below expects in place of a byte
// that is not valid text.
const std::string kReplacement = "\xEF\xBF\xBD";

// The put helpers copy in the machine's own byte order, and through memcpy, so an offset need not
// be aligned. They check no bounds: the record must already reach past the last byte written.
void put_u32(std::vector<std::uint8_t>& r, std::size_t at, std::uint32_t v) { std::memcpy(r.data() + at, &v, 4); }
void put_i64(std::vector<std::uint8_t>& r, std::size_t at, std::int64_t v) { std::memcpy(r.data() + at, &v, 8); }
// No terminator is written. A text ends at a NUL only because the record held zeros there before,
// so a longer text left from an earlier case would show up behind a shorter one.
void put_text(std::vector<std::uint8_t>& r, std::size_t at, std::string_view text) {
  std::memcpy(r.data() + at, text.data(), text.size());
}

// A Survivors run in act 2 with two weapons and one passive gift, its draft pending.
void survivors_run(std::vector<std::uint8_t>& r) {
  // The version at offset 0 is not written here, so it stays with the caller and a case can choose
  // it.
  put_u32(r, 4, 0x1 | 0x2 | 0x10);
  put_u32(r, 8, 0xC0FFEE);
  put_u32(r, 12, 7);
  // Rerolls, skips and banishes get the different values 2, 1 and 3, so a reader that swaps two of
  // these neighbours fails the comparison in the first test.
  put_u32(r, 16, 2);
  put_u32(r, 20, 1);
  put_u32(r, 24, 3);
  // This is the number of filled slots. It covers slots 0 to 2 below, weapons and passives counted
  // together.
  put_u32(r, 28, 3);
  for (std::size_t i = 0; i < 3; ++i) {
    // Three offers of 504 bytes start at 32, 536 and 1040, and the last ends at 1544, where the
    // slots begin. Inside an offer the texts have 96, 256 and 128 bytes.
    const std::size_t at = 32 + i * 504;
    put_u32(r, at, static_cast<std::uint32_t>(i + 1));
    put_u32(r, at + 4, 6);
    put_u32(r, at + 8, static_cast<std::uint32_t>(i));
    // Offer 1 alone is disabled, so the test sees both values of the flag.
    put_u32(r, at + 12, i != 1);
    put_u32(r, at + 16, i == 0);
    put_u32(r, at + 20, 40 + static_cast<std::uint32_t>(i));
    put_text(r, at + 24, "Card " + std::to_string(i));
    put_text(r, at + 120, "Description");
    put_text(r, at + 376, "Needs a sword");
  }
  const auto slot = [&](std::size_t i, std::uint32_t rank, std::uint32_t kind, std::string_view name) {
    // Slots are 112 bytes: four numbers, then a name of 96 bytes. Sixteen of them fill 1544 up to
    // 3336, where the act is stored, so a seventeenth would overlap the run's own numbers.
    const std::size_t at = 1544 + i * 112;
    put_u32(r, at, rank);
    // Weapons get 6 here and passives 5, and the flag after it is set at rank 6 alone. Blade Storm
    // therefore reads as 6 of 6 with its flag on, Iron Skin as 4 of 5 with it off.
    put_u32(r, at + 4, kind == 0 ? 6 : 5);
    put_u32(r, at + 8, rank == 6);
    put_u32(r, at + 12, kind);
    put_text(r, at + 16, name);
  };
  slot(0, 6, 0, "Blade Storm");
  slot(1, 2, 0, "Fire Wall");
  slot(2, 4, 1, "Iron Skin");
  // This slot is valid data behind the count of 3. A reader that goes by content instead of the
  // count would report three weapons.
  slot(3, 1, 0, "Beyond the count");
  put_u32(r, 3336, 2);
  put_u32(r, 3340, 1);
  put_u32(r, 3344, 61);
  put_u32(r, 3348, 700);
  put_u32(r, 3352, 523);
  put_u32(r, 3356, 1);
  put_u32(r, 3360, 4);
  put_u32(r, 3364, 2);
  // A negative origin shows whether the sign survives the copy; -64 read as unsigned would be a
  // huge number.
  put_i64(r, 3368, -64);
  put_i64(r, 3376, 128);
  // The seed starts at 3384, exactly where the shorter of the two record sizes ends, so only the
  // 3392-byte layout carries it.
  put_u32(r, 3384, 0xABCD);
}

class SurvivorsBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake core's state is shared by all tests, so it is reset before the core starts and
    // whatever an earlier test left is gone.
    fake_core::reset();
    auto core = core::start_game_core({}, 0, 0);
    ASSERT_TRUE(core) << core.error().message;
    // The handle sits behind a pointer because it exists only once the start has succeeded. After
    // a failed start the pointer stays null, and the reset in TearDown is still valid.
    core_ = std::make_unique<core::CoreHandle>(std::move(*core));
  }
  void TearDown() override { core_.reset(); }
  std::optional<survivors_ui_bridge::SurvivorsUiSnapshot> copy() {
    return survivors_ui_bridge::copy_core_snapshot_for_survivors(*core_);
  }
  std::unique_ptr<core::CoreHandle> core_;
};

TEST_F(SurvivorsBridgeTest, AVersionSixRecordBecomesTheSnapshot) {
  survivors_run(fake_core::state().survivors);
  auto s = copy();
  ASSERT_TRUE(s);
  // A single entry means the first request, for the larger size, was answered and the smaller one
  // was not tried.
  EXPECT_EQ(fake_core::state().survivors_sizes, (std::vector<std::uint32_t>{3392}));
  ASSERT_EQ(s->offers.size(), 3u);
  EXPECT_EQ(s->offers[0],
            (survivors_ui_bridge::SurvivorsUiOffer{"Card 0", "Description", "Needs a sword", 1, 6, 0, true, true}));
  EXPECT_FALSE(s->offers[1].enabled);
  EXPECT_EQ(s->offers[2].kind, 2u);
  ASSERT_EQ(s->weapons.size(), 2u) << "slots beyond the filled count are ignored";
  EXPECT_EQ(s->weapons[0], (survivors_ui_bridge::SurvivorsUiWeapon{"Blade Storm", 6, 6, true}));
  EXPECT_EQ(s->weapons[1].name, "Fire Wall");
  ASSERT_EQ(s->passives.size(), 1u);
  EXPECT_EQ(s->passives[0], (survivors_ui_bridge::SurvivorsUiWeapon{"Iron Skin", 4, 5, false}));
  EXPECT_EQ(s->world_origin, (std::pair<std::int64_t, std::int64_t>{-64, 128}));
  EXPECT_EQ(s->revision, 0xC0FFEEu);
  EXPECT_EQ(std::tie(s->level, s->rerolls, s->skips, s->banishes), std::make_tuple(7u, 2u, 1u, 3u));
  EXPECT_EQ(std::tie(s->act, s->difficulty, s->act_seconds, s->total_seconds, s->kills),
            std::make_tuple(2u, 1u, 61u, 700u, 523u));
  EXPECT_EQ(std::tie(s->stat_points, s->gear_sync, s->world_seed), std::make_tuple(4u, 2u, 0xABCDu));
  EXPECT_TRUE(s->in_run && s->active && s->rolling_world && s->boss_pending);
  EXPECT_FALSE(s->finished || s->busy);
}

TEST_F(SurvivorsBridgeTest, LayoutsBoundsAndTexts) {
  struct Case {
    const char* name;
    std::function<void(fake_core::State&)> setup;
    std::function<void(const std::optional<survivors_ui_bridge::SurvivorsUiSnapshot>&)> check;
  };
  const Case cases[] = {
      {"a core of the version-5 layout only: seed 0", [](fake_core::State& s) { s.survivors_v6 = false; },
       [](const auto& snap) {
         // The larger size is asked for first and refused, then 3384 bytes are asked for. The
         // fields before that offset still arrive, such as the 523 kills, while the seed 0xABCD
         // lies past the end and reads as 0.
         ASSERT_TRUE(snap);
         EXPECT_EQ(snap->world_seed, 0u);
         EXPECT_EQ(snap->kills, 523u);
         EXPECT_EQ(fake_core::state().survivors_sizes, (std::vector<std::uint32_t>{3392, 3384}));
       }},
      {"version 5 in answer to the version-6 request", [](fake_core::State& s) { s.survivors[0] = 5; },
       [](const auto& snap) { EXPECT_FALSE(snap); }},
      {"both sizes refused", [](fake_core::State& s) { s.survivors_v6 = s.survivors_v5 = false; },
       [](const auto& snap) { EXPECT_FALSE(snap); }},
      {"16 filled slots", [](fake_core::State& s) { put_u32(s.survivors, 28, 16); },
       [](const auto& snap) {
         // Slots 4 to 15 are all zero and kind 0 means a weapon, so the lists hold 15 weapons and
         // 1 passive.
         ASSERT_TRUE(snap);
         EXPECT_EQ(snap->weapons.size() + snap->passives.size(), 16u)
             << "every filled slot counts, empty ones as weapons";
       }},
      {"17 filled slots", [](fake_core::State& s) { put_u32(s.survivors, 28, 17); },
       [](const auto& snap) { EXPECT_FALSE(snap); }},
      {"a slot of kind 7 is in neither list", [](fake_core::State& s) { put_u32(s.survivors, 1544 + 112 + 12, 7); },
       [](const auto& snap) {
         // The kind of slot 1, Fire Wall, was overwritten. It drops out alone: Blade Storm and
         // Iron Skin remain and the snapshot is still given.
         ASSERT_TRUE(snap);
         EXPECT_EQ(snap->weapons.size(), 1u);
         EXPECT_EQ(snap->passives.size(), 1u);
       }},
      {"a 96-byte name without a NUL, with an invalid byte",
       [](fake_core::State& s) {
         // 96 bytes fill the name field to its last byte, so a reader looking for a NUL would run
         // on into slot 1. The byte 0xFF occurs in no valid UTF-8 text.
         std::string name(96, 'n');
         name[10] = '\xFF';
         put_text(s.survivors, 1544 + 16, name);
       },
       [](const auto& snap) {
         ASSERT_TRUE(snap);
         // One bad byte becomes one replacement character: 10 + 1 + 85 characters, 98 bytes in
         // all.
         EXPECT_EQ(snap->weapons[0].name, std::string(10, 'n') + kReplacement + std::string(85, 'n'));
       }},
      {"outside a run: all zero but the version",
       [](fake_core::State& s) {
         // This wipes the run the loop has just written. The version must be put back, as the
         // snapshot depends on it.
         s.survivors.assign(3392, 0);
         s.survivors[0] = 6;
       },
       [](const auto& snap) {
         ASSERT_TRUE(snap);
         EXPECT_FALSE(snap->in_run);
         // The offers are not governed by a count in the record, so three blank ones come back
         // even here.
         EXPECT_EQ(snap->offers.size(), 3u);
         EXPECT_TRUE(snap->weapons.empty());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& s = fake_core::state();
    // All cases share one record and one core. Refilling it with zeros removes the previous case's
    // bytes, for example the 96-byte name, whose tail would otherwise follow "Blade Storm".
    s.survivors.assign(3392, 0);
    s.survivors[0] = 6;
    s.survivors_v6 = s.survivors_v5 = true;
    // The list of requested sizes grows with each copy, so it is emptied to let a case compare it
    // exactly.
    s.survivors_sizes.clear();
    survivors_run(s.survivors);
    c.setup(s);
    c.check(copy());
  }
}

// A hero selection screen with three entries, the last one disabled.
void hero_list(std::vector<std::uint8_t>& r) {
  // As with the Survivors record, the version at offset 0 is left as the fake core's reset set it.
  put_u32(r, 4, 2);
  put_u32(r, 8, 17);
  put_u32(r, 12, 1);
  put_u32(r, 16, 2);
  put_u32(r, 20, 1);
  put_u32(r, 24, 3);
  put_text(r, 28, "Aldric");
  put_text(r, 92, "Select Hero");
  put_text(r, 252, "Level 12\nSorcerer");
  const char* labels[] = {"Aldric", "Mira", "New Hero"};
  for (std::size_t i = 0; i < 3; ++i) {
    // An entry takes 168 bytes: a label of 160, then its value and its enabled flag. Entry 1
    // starts at 932, with the value 10 at 1092.
    put_text(r, 764 + i * 168, labels[i]);
    put_u32(r, 764 + i * 168 + 160, static_cast<std::uint32_t>(i * 10));
    put_u32(r, 764 + i * 168 + 164, i < 2);
  }
}

TEST(FrontendBridgeTest, ARecordBecomesTheSnapshotWithinEveryBound) {
  fake_core::reset();
  hero_list(fake_core::state().frontend);
  auto s = frontend_bridge::read_core_frontend();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->hero_name, "Aldric");
  EXPECT_EQ(s->title, "Select Hero");
  EXPECT_EQ(s->subtitle, "Level 12\nSorcerer");
  ASSERT_EQ(s->entries.size(), 3u);
  EXPECT_EQ(s->entries[1], (frontend_bridge::FrontendEntry{"Mira", 10, true}));
  EXPECT_FALSE(s->entries[2].enabled);
  EXPECT_EQ(std::tie(s->stage, s->revision, s->selected, s->hero_class, s->hero_level),
            std::make_tuple(2u, 17u, 1u, 2u, 1u));

  struct Case {
    const char* name;
    std::function<void(fake_core::State&)> setup;
    std::function<void(const std::optional<frontend_bridge::FrontendSnapshot>&)> check;
  };
  // clang-format off
  const Case cases[] = {
      {"64 entries", [](fake_core::State& s) { put_u32(s.frontend, 24, 64); },
       [](const auto& snap) {
         // Entries 3 to 63 are all zero, yet they count: the number in the record decides, not
         // whether a label is there.
         ASSERT_TRUE(snap);
         EXPECT_EQ(snap->entries.size(), 64u);
       }},
      {"65 entries", [](fake_core::State& s) { put_u32(s.frontend, 24, 65); }, [](const auto& snap) { EXPECT_FALSE(snap); }},
      {"screen 8", [](fake_core::State& s) { put_u32(s.frontend, 4, 8); }, [](const auto& snap) { EXPECT_FALSE(snap); }},
      {"version 2", [](fake_core::State& s) { put_u32(s.frontend, 0, 2); }, [](const auto& snap) { EXPECT_FALSE(snap); }},
      {"the copy refused", [](fake_core::State& s) { s.frontend_result = false; }, [](const auto& snap) { EXPECT_FALSE(snap); }},
      {"a 160-byte label without a NUL", [](fake_core::State& s) { put_text(s.frontend, 764, std::string(160, 'L')); },
       [](const auto& snap) {
         // The label fills its field from 764 to 924, where the value 0 begins. It has to stop at
         // the field's size, since no NUL ends it.
         ASSERT_TRUE(snap);
         EXPECT_EQ(snap->entries[0].label, std::string(160, 'L'));
         EXPECT_EQ(snap->entries[0].value, 0) << "the value field after it is untouched";
       }},
      {"no entries: texts and revision stay", [](fake_core::State& s) { put_u32(s.frontend, 24, 0); },
       [](const auto& snap) {
         ASSERT_TRUE(snap);
         EXPECT_TRUE(snap->entries.empty());
         EXPECT_EQ(snap->title, "Select Hero");
         EXPECT_EQ(snap->revision, 17u);
       }},
      {"while a level runs the core reports screen 0", [](fake_core::State& s) { put_u32(s.frontend, 4, 0); },
       [](const auto& snap) {
         // Screen 0 is a valid answer and gives a snapshot, unlike screen 8 above, which gives
         // none.
         ASSERT_TRUE(snap);
         EXPECT_EQ(snap->stage, 0u);
       }},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_core::reset();
    hero_list(fake_core::state().frontend);
    c.setup(fake_core::state());
    c.check(frontend_bridge::read_core_frontend());
  }
}

}  // namespace
}  // namespace skarvendel_host
