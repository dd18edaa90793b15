// The mirror step over a scripted run of core ticks: the frame record every tick, the light pool that
// follows the frame's light count, the sound pool that only grows, the entity pool, the tree and its
// queries, and the digest of the mirrored records.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/frame/mirror/component_views.hpp"
#include "app/frame/mirror/mirror.hpp"
#include "app/frame/mirror/text_record.hpp"
#include "nerith_api/fixture_checkpoints.hpp"
#include "nerith_debug/input_log.hpp"

namespace skarvendel_host::mirror {
namespace {

using nerith_host::RuntimeEntity;

// Aborts on failure because a gtest ASSERT cannot be used in a function that returns a value, and
// there would be no mirror to move out.
MirrorState make_mirror() {
  auto m = create_mirror();
  if (!m) std::abort();
  return std::move(*m);
}

// One scripted tick: `lights` lights and `sounds` sound events, with values that follow the tick.
struct Tick {
  // Scripts fill this by position: {2, 3, 2, 1} means tick 2 with three lights, two sounds and one
  // entity.
  std::uint32_t tick = 0;
  std::size_t lights = 0, sounds = 0, entities = 0;
};

// The caller owns these vectors, so they outlive the input that is filled from them. One Lists
// serves a whole run.
struct Lists {
  std::vector<MirrorLight> lights;
  std::vector<MirrorSound> sounds;
  std::vector<MirrorEntity> entities;
};

// Rebuilds the lists and the input from the tick alone. Equal ticks must give equal input, since
// the digest tests compare separate runs.
MirrorInput input_of(const Tick& t, Lists& lists) {
  lists.lights.clear();
  lists.sounds.clear();
  lists.entities.clear();
  // Each light's flags and entity id carry its index: light 2 has flags 0x82 and id 102, so a
  // record written to the wrong slot is noticed.
  for (std::size_t i = 0; i < t.lights; ++i)
    lists.lights.push_back({float(i), 1, float(t.tick), 3, 10, 20, 30, std::uint8_t(0x80 | i), std::uint32_t(100 + i)});
  // Sound ids combine tick and index, so the second sound of tick 2 is 21 and a leftover from an
  // earlier tick can be told apart. The NaN also reaches the digests, which compare as bytes and
  // so are not upset by NaN being unequal to itself.
  for (std::size_t i = 0; i < t.sounds; ++i)
    lists.sounds.push_back({std::uint32_t(t.tick * 10 + i), NAN, 2, 0.5f, 0, 1});
  // Ids start at 1, not 0. The seventh value is the tick, which the pool test reads back at byte
  // 16 of the record.
  for (std::size_t i = 0; i < t.entities; ++i)
    lists.entities.push_back({std::uint32_t(i + 1), 1, 2, 3, 4, 5, float(t.tick), 0, 1, 6, 7, 8, 9, 0.25f});
  MirrorInput in;
  in.game_tick = t.tick;
  in.ticks_run = 1;
  in.in_game = 1;
  in.level_revision = 3;
  in.current_level = 1;
  in.camera_x = float(t.tick) / 2;
  in.lights = lists.lights;
  in.sounds = lists.sounds;
  in.entities = lists.entities;
  return in;
}

// Reads a record by byte offset. Call it inside the mirror's runtime.run, as the tests here do.
std::uint32_t u32(const RuntimeEntity& e, std::string_view record, std::uint32_t offset) {
  return nerith_host::component_get_u32(*component_view(e, record).handle, offset);
}
std::uint8_t u8(const RuntimeEntity& e, std::string_view record, std::uint32_t offset) {
  return nerith_host::component_get_u8(*component_view(e, record).handle, offset);
}

// Restarts the query, then adds up the entities of each batch. Counting the steps of query_next
// instead would be wrong when one batch holds several entities.
std::size_t query_count(MirrorState& m, std::size_t q) {
  std::size_t n = 0;
  nerith_host::query_iter_begin(m.queries[q]);
  while (nerith_host::query_next(m.queries[q])) n += nerith_host::query_entities(m.queries[q]).size();
  return n;
}

// The query order is relied on by index in the pool test: 0 entities, 1 lights, 2 sounds, 3 the
// frame.
TEST(MirrorStep, SetUpBuildsTheTreeTheQueriesAndTheInputSource) {
  MirrorState m = make_mirror();
  ASSERT_FALSE(m.stopped) << m.failure.value_or("");
  ASSERT_TRUE(m.runtime.run([&] {
    EXPECT_EQ(nerith_host::entity_name(m.root), "Skarvendel");
    EXPECT_EQ(nerith_host::entity_name(m.frame), "Frame");
    EXPECT_EQ(nerith_host::entity_parent(m.frame), m.root.entity);
    ASSERT_EQ(m.queries.size(), 4u);
    EXPECT_EQ(m.queries[0].expr, "SkEntity");
    EXPECT_EQ(m.queries[3].expr, "SkFrame");
    EXPECT_EQ(query_count(m, 3), 1u);
    nerith_debug::record_input_event(nerith_debug::InputFrame{"sk.input", {{"k", "1"}}}, std::nullopt);
    EXPECT_FALSE(nerith_debug::decode_recorded_input(nerith_api::event_log_snapshot().back()))
        << "the mirror's decoder answers no event";
  }));
}

// The script makes the pools grow, shrink and grow again: lights go 0, 3, 1, 4, 0 and sounds 0, 2,
// 0, 1, 0. Lights and entities must match the current count, while the sound pool stays at its
// largest count so far, 2 from the second tick on.
TEST(MirrorStep, PoolsFollowTheScriptedTicks) {
  MirrorState m = make_mirror();
  const std::vector<Tick> ticks = {{1, 0, 0, 0}, {2, 3, 2, 2}, {3, 1, 0, 1}, {4, 4, 1, 0}, {5, 0, 0, 0}};
  Lists lists;
  std::vector<std::uint64_t> light_ids;
  std::vector<std::uint64_t> sound_ids;
  std::size_t most_sounds = 0;
  for (const Tick& t : ticks) {
    write_mirror_records(m, input_of(t, lists));
    ASSERT_FALSE(m.stopped) << m.failure.value_or("");
    most_sounds = std::max(most_sounds, t.sounds);
    ASSERT_TRUE(m.runtime.run([&] {
      EXPECT_EQ(u32(m.frame, "SkFrame", 0), t.tick) << "the frame record follows every tick";
      // Bytes 40, 44 and 48 of the frame record hold the entity, light and sound counts of this
      // tick.
      EXPECT_EQ(u32(m.frame, "SkFrame", 44), t.lights);
      EXPECT_EQ(u32(m.frame, "SkFrame", 48), t.sounds);
      EXPECT_EQ(u32(m.frame, "SkFrame", 40), t.entities);
      EXPECT_EQ(nerith_host::component_get_f32(*component_view(m.frame, "SkFrame").handle, 24), float(t.tick) / 2);

      ASSERT_EQ(m.lights.size(), t.lights) << t.tick;
      EXPECT_EQ(query_count(m, 1), t.lights) << "surplus light entities are deleted";
      for (std::size_t i = 0; i < m.lights.size(); ++i) {
        EXPECT_EQ(u32(m.lights[i], "SkLight", 0), i) << "slot";
        EXPECT_EQ(u8(m.lights[i], "SkLight", 23), 0x80 | i) << "flags beside the entity id";
        EXPECT_EQ(u32(m.lights[i], "SkLight", 24), 100 + i);
        EXPECT_EQ(nerith_host::entity_parent(m.lights[i]), m.root.entity);
        // Entities that stay are the same ones: the pool shrinks from its end.
        if (i < light_ids.size()) {
          EXPECT_EQ(m.lights[i].entity, light_ids[i]);
        }
      }
      // The ids are replaced only after the comparison above. Going from one light to four, just
      // slot 0 is compared with its former id; the other three are new.
      light_ids.clear();
      for (const RuntimeEntity& e : m.lights) light_ids.push_back(e.entity);

      ASSERT_EQ(m.sounds.size(), most_sounds) << "the sound pool only grows";
      EXPECT_EQ(query_count(m, 2), most_sounds);
      for (std::size_t i = 0; i < m.sounds.size(); ++i) {
        EXPECT_EQ(u32(m.sounds[i], "SkSound", 0), i);
        // A sound entity without an event this tick stays in the pool with its active byte
        // cleared: at tick 3 both remain and both read 0. Its sound id is therefore checked only
        // while it is active.
        EXPECT_EQ(u8(m.sounds[i], "SkSound", 4), i < t.sounds ? 1u : 0u) << "active, tick " << t.tick;
        if (i < t.sounds) {
          EXPECT_EQ(u32(m.sounds[i], "SkSound", 8), t.tick * 10 + i);
        }
        if (i < sound_ids.size()) {
          EXPECT_EQ(m.sounds[i].entity, sound_ids[i]);
        }
      }
      sound_ids.clear();
      for (const RuntimeEntity& e : m.sounds) sound_ids.push_back(e.entity);

      ASSERT_EQ(m.entities.size(), t.entities);
      EXPECT_EQ(query_count(m, 0), t.entities);
      for (std::size_t i = 0; i < m.entities.size(); ++i) {
        EXPECT_EQ(u32(m.entities[i], "SkEntity", 0), i + 1);
        EXPECT_EQ(nerith_host::component_get_f32(*component_view(m.entities[i], "SkEntity").handle, 16), float(t.tick));
      }
    }));
  }
}

// Runs the script on a mirror of its own and takes the digest after every tick, so two calls share
// no state and their lists can be compared tick by tick.
std::vector<std::array<std::uint8_t, 32>> digests_of(const std::vector<Tick>& ticks) {
  MirrorState m = make_mirror();
  Lists lists;
  std::vector<std::array<std::uint8_t, 32>> out;
  for (const Tick& t : ticks) {
    write_mirror_records(m, input_of(t, lists));
    auto d = mirror_digest(m);
    if (!d) std::abort();
    out.push_back(*d);
  }
  return out;
}

TEST(MirrorStep, TheDigestRepeatsWithTheRunAndFollowsItsChanges) {
  const std::vector<Tick> run = {{1, 1, 0, 1}, {2, 2, 1, 1}, {3, 0, 0, 2}};
  const auto first = digests_of(run);
  EXPECT_EQ(digests_of(run), first);
  EXPECT_NE(first[0], first[1]);
  std::vector<Tick> other = run;
  // Only the last tick differs, so the digest of the tick before must stay equal and the last one
  // must change.
  other[2].entities = 1;
  const auto changed = digests_of(other);
  EXPECT_EQ(changed[1], first[1]);
  EXPECT_NE(changed[2], first[2]);

  // The frame's upload revisions are not the game's: a game presented again under new ones digests the same.
  MirrorState a = make_mirror(), b = make_mirror();
  Lists lists;
  MirrorInput in = input_of(run[1], lists);
  write_mirror_records(a, in);
  in.level_revision += 5;
  in.ui_revision += 9;
  write_mirror_records(b, in);
  EXPECT_EQ(mirror_digest(a), mirror_digest(b));
}

// Restoring must undo even the growth of the sound pool, which ordinary steps never shrink: it
// goes from 1 to 3 and back to 1.
TEST(MirrorStep, ARestoredSnapshotGivesTheTicksDigestAgain) {
  MirrorState m = make_mirror();
  Lists lists;
  write_mirror_records(m, input_of({1, 2, 1, 1}, lists));
  // The pool size is passed separately because the input only tells how many sounds are active
  // this tick, and the pool may be larger.
  const MirrorSnapshot kept = snapshot_of(input_of({1, 2, 1, 1}, lists), m.sounds.size());
  // Sets the first byte to 7 and the rest to zero, standing in for the core state's digest that is
  // combined with the mirror's records.
  const std::array<std::uint8_t, 32> core{7};
  const auto at_1 = tick_digest(core, m);
  ASSERT_TRUE(at_1);
  write_mirror_records(m, input_of({2, 0, 3, 2}, lists));  // the sound pool grows to 3
  EXPECT_NE(tick_digest(core, m), at_1);
  restore_mirror_records(m, kept);
  EXPECT_EQ(m.sounds.size(), 1u);
  EXPECT_EQ(tick_digest(core, m), at_1);
  EXPECT_NE(tick_digest(std::array<std::uint8_t, 32>{8}, m), at_1) << "the core state's digest counts";
}

// The calls nest, so the innermost runs first: px is set to 3, then lx and down, and finally px
// again to -7, which leaves three fields. The values are limits of their types; 4294967295 would
// read -1 if it were formatted as signed.
TEST(TextRecordTest, FieldsHoldTheirValuesAsTextAndTheLastSettingWins) {
  const TextRecord r =
      with_text_field(with_u32_field(with_i16_field(with_i32_field(TextRecord{"sk.input", {}}, "px", 3), "lx", -32768),
                                     "down", 4294967295u),
                      "px", "-7");
  EXPECT_EQ(r.name, "sk.input");
  EXPECT_EQ(r.fields.at("lx"), "-32768");
  EXPECT_EQ(r.fields.at("down"), "4294967295");
  EXPECT_EQ(r.fields.at("px"), "-7") << "a field set twice keeps the second value";
  EXPECT_EQ(r.fields.size(), 3u);
  // The smallest int is written as a subtraction because the literal 2147483648 does not fit in an
  // int before the minus sign is applied.
  EXPECT_EQ(with_i32_field({}, "x", -2147483647 - 1).fields.at("x"), "-2147483648");
}

}  // namespace
}  // namespace skarvendel_host::mirror
