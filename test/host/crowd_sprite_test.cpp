// The GPU crowd's sprite path before its gameplay system: the sprite limit's variable, the ranking of the
// sprite-drawn monsters and the walk up to the limit, the sprite phase (its four modes, where a state
// starts and when it is kept), and, through the crowd plugin on the Null back-end, the hidden billboard
// material and the phase hand-over recorder.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/crowd/crowd_gpu/crowd_gpu_plugin.hpp"
#include "app/crowd/crowd_gpu/sprite_gameplay.hpp"
#include "app/crowd/crowd_gpu/sprite_hand_over.hpp"
#include "app/crowd/crowd_gpu/sprite_phase.hpp"
#include "app/crowd/crowd_gpu/sprite_selection.hpp"
#include "app/world/entities/clips.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/frame/scene_state.hpp"
#include "render_fixture.hpp"

namespace skarvendel_host::app::crowd_gpu::gameplay::sprites {
namespace {

using entities::ClipRef;

// Malformed text and a number above the maximum both give 512, so a mistyped variable leaves the
// default in force, while "0" is a valid value that selects no sprite monsters at all. A leading
// plus is accepted; a minus is refused even in "-0", as are blanks on either side.
TEST(CrowdSpriteLimit, TheVariableIsAnUnsignedDecimalOfAtMost512) {
  struct Case {
    const char* value;
    std::uint32_t limit;
  };
  // The long values guard against overflow: 4294967296 is 2 to the 32nd, so a parser that cut it
  // to 32 bits would return 0 instead of 512.
  const Case cases[] = {
      {nullptr, 512},      {"+20", 20}, {"20", 20},   {"0", 0},     {"512", 512},
      {"600", 512},        {"-1", 512}, {"abc", 512}, {" 20", 512}, {"20 ", 512},
      {"", 512},           {"+", 512},  {"-0", 512},  {"2x", 512},  {"99999999999999999999", 512},
      {"4294967296", 512},
  };
  // The unset case holds a null pointer, which must not reach std::string, hence the choice of
  // text in the failure message.
  for (const Case& c : cases)
    EXPECT_EQ(sprite_limit_from(c.value), c.limit) << (c.value ? '"' + std::string(c.value) + '"' : "unset");
}

// The environment belongs to the whole process, so the variable is removed again before the end;
// the last check and any test that runs later in the process then see it unset.
TEST(CrowdSpriteLimit, IsReadOnceAndKept) {
  ::setenv(kSpriteLimitVariable, "+20", 1);
  SpriteLimit limit;
  EXPECT_EQ(limit.get(), 20u);
  ::setenv(kSpriteLimitVariable, "3", 1);
  EXPECT_EQ(limit.get(), 20u) << "a later change of the variable is not seen";
  ::unsetenv(kSpriteLimitVariable);
  // The value is kept per object, not per process: a fresh SpriteLimit reads the environment again
  // and finds no variable.
  EXPECT_EQ(SpriteLimit{}.get(), 512u);
}

// Fields not passed stay zero, height included, so distances in these tests depend on x and z
// alone unless a case sets more. The defaults describe a plain visible monster.
HostEntity record(std::uint32_t id, float x, float z, std::uint8_t kind = 1, std::uint8_t flags = 0) {
  HostEntity e{};
  e.id = id;
  e.kind = kind;
  e.flags = flags;
  e.x = x;
  e.z = z;
  return e;
}

std::vector<std::uint32_t> ids(const std::vector<const HostEntity*>& records) {
  std::vector<std::uint32_t> out;
  for (const HostEntity* r : records) out.push_back(r->id);
  return out;
}

// The expected orders follow from squared distances. With the hero at (10, 0), ids 1, 4 and 3 are
// 1, 4 and 100 away; in the tie case all three monsters are at 9, so only the id decides. Without
// a hero the squares are 2, 4 and 25 for ids 2, 3 and 1.
TEST(CrowdSpriteRanking, NearestToTheHeroFirstTiesByIdOnlySpriteDrawnMonsters) {
  struct Case {
    const char* name;
    std::vector<HostEntity> entities;
    std::vector<std::uint32_t> ranked;
  };
  const Case cases[] = {
      {"by distance from the hero",
       {record(1, 9, 0), record(2, 10, 0, 0, HostEntityFlagLocalHero), record(3, 0, 0), record(4, 10, 2)},
       {1, 4, 3}},
      {"equal distances: the lower id first, whatever the list order",
       {record(7, 3, 0), record(5, -3, 0), record(6, 0, 3), record(9, 0, 0, 0, HostEntityFlagLocalHero)},
       {5, 6, 7}},
      {"no hero record: from (0, 0, 0)", {record(1, 5, 0), record(2, 1, 1), record(3, -2, 0)}, {2, 3, 1}},
      {"only monsters, neither invisible nor replaced by a mesh; highlighted and dead ones stay",
       {record(1, 1, 0, 0), record(2, 2, 0, 4), record(3, 3, 0, 1, HostEntityFlagHidden),
        record(4, 4, 0, 1, HostEntityFlagPlaced3D), record(5, 5, 0, 1, HostEntityFlagUnderCursor),
        record(6, 6, 0, 1, HostEntityFlagDead)},
       {5, 6}},
      {"the height counts",
       {[] {
          // With height 3 the squared distance is 1 + 9 = 10 against 4 for id 2, so id 2 leads.
          // Measured on the ground only, id 1 would win with 1 against 4.
          HostEntity up = record(1, 1, 0);
          up.height = 3;
          return up;
        }(),
        record(2, 2, 0)},
       {2, 1}},
  };
  for (const Case& c : cases) {
    SceneState scene;
    scene.entities = c.entities;
    EXPECT_EQ(ids(rank_sprite_candidates(scene)), c.ranked) << c.name;
  }
}

// The walk as the gameplay system makes it: a monster without a usable model (here: an odd id) takes no
// place; one whose model still loads (here: every id above 100) takes one like a ready one.
TEST(CrowdSpriteRanking, TheWalkTakesTheNearestUpToTheLimit) {
  SceneState scene;
  scene.entities = {record(1, 1, 0), record(2, 2, 0), record(3, 3, 0),
                    record(4, 4, 0), record(6, 6, 0), record(102, 0.5f, 0)};
  // The ranking holds pointers to records, not copies, so the scene's entity list should stay
  // unchanged for as long as the result is in use.
  const auto ranked = rank_sprite_candidates(scene);
  std::vector<std::uint32_t> resolved;
  // The lookup has three answers: no value means the monster is passed over, false means it takes
  // a place while its model loads, true means it takes a place and is ready. Each call is logged,
  // so the cases can check how far the walk went.
  auto usable = [&](const HostEntity& e) -> std::optional<bool> {
    resolved.push_back(e.id);
    if (e.id % 2) return std::nullopt;
    return e.id < 100;  // ready
  };
  struct Case {
    std::uint32_t limit;
    std::vector<std::uint32_t> taken, resolved;
  };
  // The ranked order is 102, 1, 2, 3, 4, 6. The limit stops the walk only once a further monster
  // proves usable: with limit 1, id 102 is taken, id 1 is passed over, and id 2 is looked up but
  // not taken. Limit 0 therefore still looks up id 102. With 512 the list runs out first.
  const Case cases[] = {
      {0, {}, {102}},
      {1, {102}, {102, 1, 2}},
      {2, {102, 2}, {102, 1, 2, 3, 4}},
      {512, {102, 2, 4, 6}, {102, 1, 2, 3, 4, 6}},
  };
  for (const Case& c : cases) {
    // The lambda writes to this one vector by reference, so it has to be emptied before each case
    // or the lookups would pile up.
    resolved.clear();
    const auto taken = select_sprite_candidates(ranked, c.limit, usable);
    std::vector<std::uint32_t> taken_ids;
    for (const auto& [e, ready] : taken) taken_ids.push_back(e->id);
    EXPECT_EQ(taken_ids, c.taken) << "limit " << c.limit;
    EXPECT_EQ(resolved, c.resolved) << "limit " << c.limit << ": nothing past the limit is looked up";
  }
  // Id 102 is nearest and still loading. It keeps the only place rather than passing it to id 2,
  // which is ready, so the selection does not change when the model finishes loading.
  const auto one = select_sprite_candidates(ranked, 1, usable);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_FALSE(one[0].second) << "with limit 1 the loading monster nearest holds the place: nobody is shown";
}

TEST(CrowdSpriteRanking, SixHundredMonstersWithTheDefaultLimitGiveThe512Nearest) {
  SceneState scene;
  // 7919 and 600 have no common factor, so the remainders run through 0 to 599 once each and every
  // id from 1 to 600 appears exactly once; i = 1, for example, gives 119 + 1 = 120.
  for (std::uint32_t i = 0; i < 600; ++i) {  // farther with every id, listed in a scrambled order
    const std::uint32_t id = (i * 7919) % 600 + 1;
    scene.entities.push_back(record(id, static_cast<float>(id), 0));
  }
  // The hero stands at x = -5, so monster id n is n + 5 units away and the nearest 512 are ids 1
  // to 512 in order.
  scene.entities.push_back(record(1000, -5, 0, 0, HostEntityFlagLocalHero));
  const auto ranked = rank_sprite_candidates(scene);
  ASSERT_EQ(ranked.size(), 600u);
  // The lookup returns an int of 0 inside the optional. The monster still counts as usable,
  // because the presence of a value decides, not the value itself.
  const auto taken = select_sprite_candidates(ranked, sprite_limit_from(nullptr),
                                              [](const HostEntity&) { return std::optional<int>(0); });
  ASSERT_EQ(taken.size(), 512u);
  for (std::uint32_t i = 0; i < 512; ++i) EXPECT_EQ(taken[i].first->id, i + 1);
}

// The base clip of the phase tests: mode 0 at rate 1. The tests vary one property at a time from
// it, so a failed comparison points to that property.
const SpriteClip kWalk{"v2a://monsters/zombie.glb", ClipRef::named("walk"), 0, 1.0f};

SpriteClip with(SpriteClip c, std::uint32_t mode, float rate) {
  c.mode = mode;
  c.rate = rate;
  return c;
}

// The initializer relies on the field order of SpritePhase. Several neighbours are floats, so a
// reordered struct would still compile and silently swap phase, last progress and duration.
SpritePhase state_of(const SpriteClip& c, double at, float phase, float last_progress, float duration) {
  return {c.model, c.clip, c.mode, c.rate, at, phase, last_progress, duration};
}

// Mode 0 adds elapsed time over the clip length, mode 1 adds the rise in progress times the rate,
// mode 2 takes the progress itself, and mode 3 takes the rate as the phase. Modes 0 and 1 wrap
// into the range from 0 to 1, while modes 2 and 3 clamp to it, so 1.5 becomes 1 there and not 0.5.
TEST(CrowdSpritePhase, EachModeAdvances) {
  struct Case {
    const char* name;
    std::uint32_t mode;
    float rate;
    float phase, last_progress, duration;  // the state at t = 10 s
    double now;
    // A looked-up duration of 0 means that no length is known at the moment. It must not replace a
    // length the state already holds, and with neither known, mode 0 stands still instead of
    // dividing by zero.
    float progress, looked_up_duration;
    float expected;
  };
  // Worked values: in mode 0, 0.75 + 1.5 / 2 = 1.5 wraps to 0.5. In mode 1, 0.95 to 0.05 counts as
  // 0.1 forward, giving 0.1 + 0.1 * 2 = 0.3, and 0.2 to 0.4 at rate 3 gives 0.5 + 0.6 = 1.1,
  // wrapped to 0.1. A drop from 0.6 to 0.3 is too small to pass for a wrap.
  const Case cases[] = {
      {"mode 0 without a duration stays", 0, 1, 0.4f, 0, 0, 12.0, 0.5f, 0, 0.4f},
      {"mode 0: 1.5 s of 2 s from 0.75 wraps", 0, 1, 0.75f, 0, 2, 11.5, 0, 0, 0.5f},
      {"mode 0 takes a duration looked up now", 0, 1, 0.0f, 0, 0, 11.0, 0, 4, 0.25f},
      {"mode 0 keeps a known duration over a 0", 0, 1, 0.0f, 0, 4, 11.0, 0, 0, 0.25f},
      {"mode 0: time running back counts as none", 0, 1, 0.3f, 0, 2, 9.0, 0, 0, 0.3f},
      {"mode 0 with dt 0 stays", 0, 1, 0.3f, 0, 2, 10.0, 0, 2, 0.3f},
      {"mode 1: 0.95 to 0.05 is a wrap of 0.1, times the rate", 1, 2, 0.1f, 0.95f, 0, 11.0, 0.05f, 0, 0.3f},
      {"mode 1: 0.6 to 0.3 steps back, stays", 1, 2, 0.1f, 0.6f, 0, 11.0, 0.3f, 0, 0.1f},
      {"mode 1: a rise times the rate, wrapped", 1, 3, 0.5f, 0.2f, 0, 11.0, 0.4f, 0, 0.1f},
      {"mode 1 with dt 0 and no rise stays", 1, 2, 0.7f, 0.4f, 0, 10.0, 0.4f, 0, 0.7f},
      {"mode 2 is the progress", 2, 1, 0.9f, 0, 0, 11.0, 0.35f, 0, 0.35f},
      {"mode 2 clamps", 2, 1, 0.9f, 0, 0, 11.0, 1.5f, 0, 1.0f},
      {"mode 3 with rate 1.7 gives 1", 3, 1.7f, 0.2f, 0, 0, 11.0, 0.5f, 0, 1.0f},
      {"mode 3 with rate -0.2 gives 0", 3, -0.2f, 0.2f, 0, 0, 11.0, 0.5f, 0, 0.0f},
      {"mode 3 with rate 0.4", 3, 0.4f, 0.2f, 0, 0, 11.0, 0.5f, 0, 0.4f},
      {"mode 3 with a NaN rate gives 0, not NaN", 3, std::nanf(""), 0.2f, 0, 0, 11.0, 0.5f, 0, 0.0f},
  };
  for (const Case& c : cases) {
    SpritePhase s = state_of(with(kWalk, c.mode, c.rate), 10.0, c.phase, c.last_progress, c.duration);
    advance_sprite_phase(s, c.progress, c.now, c.looked_up_duration);
    EXPECT_NEAR(s.phase, c.expected, 1e-5f) << c.name;
    // Time and progress are stored even when the phase stays put. After the clock steps back to 9
    // s, the next advance therefore measures from 9 s, not from the old 10 s.
    EXPECT_EQ(s.updated_at, c.now) << c.name;
    EXPECT_EQ(s.last_progress, c.progress) << c.name;
  }
  // A plain remainder would leave -0.25 negative; the wrap has to bring it up into the range as
  // 0.75.
  EXPECT_FLOAT_EQ(wrap_sprite_phase(-0.25f), 0.75f);
  EXPECT_FLOAT_EQ(wrap_sprite_phase(2.5f), 0.5f);
}

// The two maps that phase_sprite_monster works on. It looks for a starting state in the hand-over
// map first, then in the table of earlier states, then in the impostor runtime if one is passed,
// and otherwise starts at 0. The result is stored in the table for the next call.
struct PhaseBook {
  SpritePhaseMap hand_over, table;
  float phase(std::uint32_t id, const SpriteClip& wanted, float progress, double now, float duration = 2.0f,
              const v2a_impostor::runtime::Runtime* impostors = nullptr) {
    return phase_sprite_monster(hand_over, table, id, wanted, progress, now, duration, impostors);
  }
};

TEST(CrowdSpritePhase, AHandOverOfTheSameModelClipAndModeIsTakenAsItIs) {
  struct Case {
    const char* name;
    SpritePhase handed;
    bool taken;
  };
  SpriteClip other_model = kWalk;
  other_model.model = "v2a://monsters/skeleton.glb";
  SpriteClip other_clip = kWalk;
  other_clip.clip = ClipRef::named("attack");
  SpriteClip other_case = kWalk;
  // Clip names are compared by exact letter case, so "Walk" and "walk" are different clips.
  other_case.clip = ClipRef::named("Walk");
  SpriteClip by_index = kWalk;
  by_index.clip = ClipRef::index(0);
  SpriteClip no_clip = kWalk;
  no_clip.clip.reset();
  const Case cases[] = {
      {"same model, clip and mode", state_of(kWalk, 4.0, 0.6f, 0.3f, 1.5f), true},
      {"mode 0 ignores the rate", state_of(with(kWalk, 0, 7.0f), 4.0, 0.6f, 0.3f, 1.5f), true},
      {"another model", state_of(other_model, 4.0, 0.6f, 0.3f, 1.5f), false},
      {"another clip", state_of(other_clip, 4.0, 0.6f, 0.3f, 1.5f), false},
      {"a clip name in another letter case", state_of(other_case, 4.0, 0.6f, 0.3f, 1.5f), false},
      {"a clip chosen by index", state_of(by_index, 4.0, 0.6f, 0.3f, 1.5f), false},
      {"no clip", state_of(no_clip, 4.0, 0.6f, 0.3f, 1.5f), false},
      {"another mode", state_of(with(kWalk, 2, 1.0f), 4.0, 0.6f, 0.3f, 1.5f), false},
  };
  for (const Case& c : cases) {
    PhaseBook book;
    // This state is the fallback that makes a refused hand-over visible: 0.25 plus 1 s of a 2 s
    // clip gives 0.75, well apart from the 0.6 of the handed record.
    book.table[7] = state_of(kWalk, 9.0, 0.25f, 0.0f, 2.0f);  // a previous state that agrees
    book.hand_over[7] = c.handed;
    // The same record under another id shows that only the requested monster's entry is removed.
    book.hand_over[8] = c.handed;
    const float phase = book.phase(7, kWalk, 0.5f, 10.0);
    EXPECT_FALSE(book.hand_over.contains(7)) << c.name << ": the record is taken out, used or not";
    EXPECT_TRUE(book.hand_over.contains(8)) << c.name;
    if (c.taken) {
      EXPECT_EQ(phase, 0.6f) << c.name << ": no advance in the frame it is taken";
      // The stored time stays 4.0 although the call was made at 10.0, so in mode 0 the next
      // advance also covers the time since the hand-over was recorded.
      EXPECT_EQ(book.table.at(7), c.handed) << c.name << ": all eight fields";
    } else {
      EXPECT_NEAR(phase, 0.75f, 1e-6f) << c.name << ": the previous state advanced 1 s of 2 s";
    }
  }
}

TEST(CrowdSpritePhase, AStateIsKeptWhileItAgreesAndRestartsAtZeroOtherwise) {
  PhaseBook book;
  // Mode 1 multiplies progress by the rate, so the rate is part of what must agree here, unlike in
  // mode 0.
  const SpriteClip driven = with(kWalk, 1, 2.0f);
  EXPECT_EQ(book.phase(3, driven, 0.2f, 1.0), 0.0f) << "a new state starts at 0";
  EXPECT_EQ(book.table.at(3), state_of(driven, 1.0, 0.0f, 0.2f, 2.0f));
  // Progress rose by 0.1 at rate 2, hence 0.2. The repeated call sees no rise and must return the
  // same phase.
  EXPECT_NEAR(book.phase(3, driven, 0.3f, 1.1), 0.2f, 1e-6f);
  EXPECT_NEAR(book.phase(3, driven, 0.3f, 1.1), 0.2f, 1e-6f) << "nothing moved";
  EXPECT_EQ(book.phase(3, with(kWalk, 1, 3.0f), 0.4f, 1.2), 0.0f) << "another rate in mode 1 restarts";
  EXPECT_EQ(book.table.at(3).rate, 3.0f);
  // NaN is unequal to itself, so the comparison of rates fails on every call and the state is made
  // anew at 0; no NaN gets into the phase.
  const SpriteClip nan_rate = with(kWalk, 1, std::numeric_limits<float>::quiet_NaN());
  book.phase(3, nan_rate, 0.4f, 1.3);
  EXPECT_EQ(book.phase(3, nan_rate, 0.5f, 1.4), 0.0f) << "a NaN rate never agrees, so it never moves on";

  const SpriteClip looped = with(kWalk, 0, 1.0f);
  book.phase(4, looped, 0, 0.0, 2.0f);
  EXPECT_NEAR(book.phase(4, with(kWalk, 0, 5.0f), 0, 1.0, 2.0f), 0.5f, 1e-6f) << "mode 0 keeps over a rate change";
  // Four more seconds are two full loops of the 2 s clip, so 0.5 + 2 wraps back to 0.5. A restart
  // would give 0.
  EXPECT_NEAR(book.phase(4, looped, 0, 5.0, 2.0f), 0.5f, 1e-6f) << "dropped and selected again: continues";
  SpriteClip attack = looped;
  attack.clip = ClipRef::named("attack");
  EXPECT_EQ(book.phase(4, attack, 0, 6.0, 2.0f), 0.0f) << "another clip restarts";
}

// Snapshot and card are consulted only when the monster has neither a hand-over record nor an
// agreeing earlier state. Each must match the wanted clip, and a mismatch in the snapshot moves on
// to the card rather than ending the search.
TEST(CrowdSpritePhase, ANewStateStartsFromTheImpostorRuntimeWhenItAgrees) {
  using v2a_impostor::runtime::CardRecord;
  using v2a_impostor::runtime::Runtime;
  using v2a_impostor::runtime::WantedClipSnapshot;
  const SpriteClip driven = with(kWalk, 1, 2.0f);
  const WantedClipSnapshot snapshot{driven.model, driven.clip, 1, 2.0f, 0.1f, 0.4f};
  CardRecord card;
  card.model = driven.model;
  card.tracker.clip = driven.clip;
  card.tracker.mode = 1;
  card.tracker.rate = 2.0f;
  card.tracker.phase = 0.7f;
  CardRecord card_without_model = card;
  card_without_model.model.reset();
  WantedClipSnapshot other_rate = snapshot;
  other_rate.rate = 1.0f;
  struct Case {
    const char* name;
    std::optional<WantedClipSnapshot> snapshot;
    std::optional<CardRecord> card;
    float phase;
  };
  const Case cases[] = {
      {"the snapshot first", snapshot, card, 0.4f},
      {"the card when there is no snapshot", {}, card, 0.7f},
      {"the card when the snapshot does not agree", other_rate, card, 0.7f},
      {"a card without a model path never agrees", {}, card_without_model, 0.0f},
      {"nothing agrees", other_rate, {}, 0.0f},
  };
  for (const Case& c : cases) {
    Runtime rt;
    if (c.snapshot) rt.snapshots[5] = *c.snapshot;
    if (c.card) rt.cards[5] = *c.card;
    PhaseBook book;
    EXPECT_NEAR(book.phase(5, driven, 0.3f, 2.0, 2.0f, &rt), c.phase, 1e-6f) << c.name;
    // The progress given to this call is stored, not the 0.1 held in the snapshot. Otherwise the
    // next call would count a rise that the taken phase already contains.
    EXPECT_EQ(book.table.at(5).last_progress, 0.3f) << c.name;
    // The rise of 0.05 at rate 2 adds 0.1. The runtime still holds its snapshot or card, but the
    // state now in the table comes first, so the phase is not reset to it each frame.
    EXPECT_NEAR(book.phase(5, driven, 0.35f, 2.1, 2.0f, &rt), c.phase + 0.1f, 1e-6f) << c.name << ": then advances";
  }
  Runtime rt;
  rt.snapshots[5] = snapshot;
  PhaseBook book;
  book.table[5] = state_of(driven, 1.0, 0.9f, 0.3f, 2.0f);
  EXPECT_NEAR(book.phase(5, driven, 0.3f, 2.0, 2.0f, &rt), 0.9f, 1e-6f) << "a previous state wins";
  book.table.clear();
  // This record has mode 2 and does not agree with the wanted mode 1. Its mere presence still
  // rules out the impostor runtime, whose snapshot would have given 0.4.
  book.hand_over[5] = state_of(with(kWalk, 2, 1.0f), 1.0, 0.9f, 0.3f, 2.0f);
  EXPECT_EQ(book.phase(5, driven, 0.3f, 2.0, 2.0f, &rt), 0.0f) << "so does a hand-over record, even one ignored";
}

// A failed model, an unknown path and an unknown clip name all give an empty result, so a caller
// has to test it before reading the duration.
TEST(CrowdSpritePhase, TheClipLengthComesFromAReadyModelOnly) {
  CrowdRegistry registry;
  CrowdReady ready;
  ready.baked.clips = {{"walk", bake::BakedCrowdClip{1.25f, 0, 10}}};
  registry.models.emplace("a.glb", std::move(ready));
  registry.models.emplace("b.glb", CrowdFailed{});
  ASSERT_TRUE(ready_crowd_clip(registry, "a.glb", "walk"));
  EXPECT_EQ(ready_crowd_clip(registry, "a.glb", "walk")->duration, 1.25f);
  EXPECT_FALSE(ready_crowd_clip(registry, "a.glb", "Walk"));
  EXPECT_FALSE(ready_crowd_clip(registry, "b.glb", "walk"));
  EXPECT_FALSE(ready_crowd_clip(registry, "c.glb", "walk"));
}

// The crowd plugin on the Null back-end with the clock stepped by hand, the core's frame in a SceneState
// and model roots under monster roots as the entity systems leave them.
struct RecorderBench {
  RenderTestApp t{gpu::Backends::null(), false, true, true};

  // Every update moves the clock by exactly 100 ms, independent of the machine's speed, so a
  // recorded time can be compared for equality with now(). The scene starts inside a game at level
  // revision 3.
  RecorderBench() {
    t.app.add_plugins(CrowdGpuPlugin{});
    t.world().insert_resource(engine::TimeUpdateStrategy::manual(std::chrono::milliseconds(100)));
    SceneState scene;
    scene.in_game = 1;
    scene.level_revision = 3;
    t.world().insert_resource(std::move(scene));
  }
  SceneState& scene() { return t.world().resource_mut<SceneState>(); }
  SpriteGameplay& gameplay() { return t.world().resource_mut<SpriteGameplay>(); }
  // Replaces the frame's entity list only. Model roots spawned by monster() stay in the world, so
  // a test can list a monster without a model or keep a model whose monster is no longer listed.
  void present(std::vector<std::uint32_t> ids) {
    scene().entities.clear();
    for (std::uint32_t id : ids) scene().entities.push_back(record(id, 0, 0));
  }
  // The clip sits on a child while the id and kind sit on the root, so the recorder has to go from
  // the clip to its parent to learn which monster it belongs to.
  ecs::Entity monster(std::uint32_t id, entities::WantedClip clip, std::uint8_t kind = 1) {
    const ecs::Entity root = t.world().spawn(entities::GameEntity{id, kind, 0}, engine::Transform{});
    t.world().spawn(std::move(clip), engine::ChildOf{root});
    return root;
  }
  void update() { t.app.update(); }
  double now() { return t.world().resource<engine::Time>().elapsed_secs_f64(); }
};

// A clip that meets every condition for being recorded, so each case can break a single one. The
// player is an arbitrary handle with no entity spawned for it here: the recorder needs it to be
// set, not to exist.
entities::WantedClip progress_clip(std::string source = "v2a") {
  entities::WantedClip c;
  c.model = "v2a://monsters/zombie.glb";
  c.source = std::move(source);
  c.clip = ClipRef::named("walk");
  c.mode = entities::ClipMode::Progress;
  c.rate = 1.5f;
  c.progress = 0.4f;
  c.player = ecs::Entity{12345};
  c.duration = 2.0f;
  return c;
}

TEST(CrowdSpriteHandOver, TheHiddenMaterialIsTheImpostorRuntimes) {
  RecorderBench b;
  b.update();
  const auto& handle = b.gameplay().hidden_material;
  const auto* material = b.t.materials().get(handle);
  ASSERT_TRUE(material);
  // Compared by value, since a billboard hidden by either path has to look the same. Zero colour
  // and zero alpha under blending leave nothing visible.
  EXPECT_EQ(*material, v2a_impostor::runtime::hidden_billboard_material());
  EXPECT_EQ(material->base_color, engine::Color::linear_rgba(0, 0, 0, 0));
  EXPECT_EQ(material->alpha_mode, engine::AlphaMode::blend());
  EXPECT_TRUE(material->unlit);
  EXPECT_TRUE(material->double_sided);
  EXPECT_FALSE(material->cull_mode);
}

TEST(CrowdSpriteHandOver, RecordsOnlyConvertedMonsterModelsWithAPhase) {
  struct Case {
    const char* name;
    entities::WantedClip clip;
    std::uint8_t kind;
    bool listed;
    bool recorded;
  };
  auto changed = [](auto edit) {
    entities::WantedClip c = progress_clip();
    edit(c);
    return c;
  };
  const Case cases[] = {
      {"a converted monster model", progress_clip(), 1, true, true},
      {"a clip chosen by index is recorded with it", changed([](auto& c) { c.clip = ClipRef::index(2); }), 1, true,
       true},
      {"another source (the user's models)", progress_clip("user"), 1, true, false},
      {"no clip", changed([](auto& c) { c.clip.reset(); }), 1, true, false},
      {"no animation player", changed([](auto& c) { c.player.reset(); }), 1, true, false},
      {"a clip length of 0", changed([](auto& c) { c.duration = 0; }), 1, true, false},
      {"a clip length that is not finite",
       changed([](auto& c) { c.duration = std::numeric_limits<float>::infinity(); }), 1, true, false},
      {"a clip length that is NaN", changed([](auto& c) { c.duration = std::nanf(""); }), 1, true, false},
      {"not a monster", progress_clip(), 0, true, false},
      {"not in the frame's entity list", progress_clip(), 1, false, false},
  };
  // Each case gets its own bench, because hand-over entries outlive a frame and would leak into
  // the next case.
  for (const Case& c : cases) {
    RecorderBench b;
    // The unlisted case lists another monster instead of none, so it tests the lookup by id and
    // not merely an empty frame.
    b.present(c.listed ? std::vector<std::uint32_t>{21} : std::vector<std::uint32_t>{22});
    b.monster(21, c.clip, c.kind);
    b.update();
    const SpriteGameplay& g = b.gameplay();
    ASSERT_EQ(g.hand_over.contains(21), c.recorded) << c.name;
    ASSERT_EQ(g.phases.contains(21), c.recorded) << c.name;
    if (!c.recorded) continue;
    // In progress mode the phase is the progress, so 0.4 appears twice; the mode is stored as the
    // number 2.
    const SpritePhase expected{c.clip.model, c.clip.clip, 2, 1.5f, b.now(), 0.4f, 0.4f, 2.0f};
    EXPECT_EQ(g.hand_over.at(21), expected) << c.name;
    EXPECT_EQ(g.phases.at(21), expected) << c.name;
  }
}

TEST(CrowdSpriteHandOver, AClipChosenByIndexStartsTheSpritePhaseAtZero) {
  RecorderBench b;
  b.present({21});
  entities::WantedClip clip = progress_clip();
  clip.clip = ClipRef::index(0);
  clip.mode = entities::ClipMode::Walk;
  clip.rate = 0.6f;
  clip.phase = 0.45f;
  const ecs::Entity root = b.monster(21, clip);
  b.update();
  b.t.world().despawn(root);  // shown as a sprite from now on
  b.update();
  // The sprite path asks for the clip by name. A record holding an index does not agree, even if
  // that index might denote the same clip, so neither map can supply the phase and it starts at 0.
  const SpriteClip driven{clip.model, ClipRef::named("walk"), 1, 0.6f};
  SpriteGameplay& g = b.gameplay();
  ASSERT_TRUE(g.hand_over.contains(21));
  EXPECT_EQ(phase_sprite_monster(g.hand_over, g.phases, 21, driven, 0.4f, b.now(), 2.0f, nullptr), 0.0f);
  EXPECT_FALSE(g.hand_over.contains(21)) << "taken out though not used";

  clip.clip = ClipRef::named("walk");
  // A new root under the same id lets the recorder write a fresh record, now with the name. The
  // walk mode hands over the clip's own phase of 0.45, not its progress of 0.4.
  b.monster(21, clip);
  b.update();
  SpriteGameplay& h = b.gameplay();
  EXPECT_FLOAT_EQ(phase_sprite_monster(h.hand_over, h.phases, 21, driven, 0.4f, b.now(), 2.0f, nullptr), 0.45f)
      << "a named clip continues where the model left off";
}

// The maps have different lifetimes: phase states are dropped as soon as their monster leaves the
// frame's list, while hand-over entries wait for a level change or the end of the game.
TEST(CrowdSpriteHandOver, TheMapsLastUntilTheLevelChangesAndAreEmptyOutsideAGame) {
  RecorderBench b;
  b.present({21, 22});
  const ecs::Entity killed = b.monster(21, progress_clip());
  b.monster(22, progress_clip());
  b.update();
  EXPECT_EQ(b.gameplay().level_seen, std::optional<std::uint32_t>(3));
  ASSERT_EQ(b.gameplay().hand_over.size(), 2u);

  b.t.world().despawn(killed);
  b.present({22});
  b.gameplay().phases[40] = SpritePhase{};  // a sprite monster's state that is no longer listed either
  b.update();
  EXPECT_FALSE(b.gameplay().phases.contains(21)) << "the killed monster's state goes in the next run";
  EXPECT_FALSE(b.gameplay().phases.contains(40));
  EXPECT_TRUE(b.gameplay().hand_over.contains(21)) << "its hand-over entry stays until the level changes";
  EXPECT_TRUE(b.gameplay().phases.contains(22));

  b.scene().level_revision = 4;
  // Monster 22 still has its model in the world. Only the empty list keeps the recorder from
  // writing it again in the same update, which would hide that the maps were emptied.
  b.present({});
  b.update();
  EXPECT_TRUE(b.gameplay().hand_over.empty()) << "a new level empties both maps";
  EXPECT_TRUE(b.gameplay().phases.empty());
  EXPECT_EQ(b.gameplay().level_seen, std::optional<std::uint32_t>(4));

  b.present({22});
  b.update();
  // A planted entry that no model would write, so its survival shows that emptying happens on a
  // change of level and not in every frame.
  b.gameplay().hand_over[30] = SpritePhase{};
  b.update();
  EXPECT_TRUE(b.gameplay().hand_over.contains(30)) << "the same level empties nothing more";

  b.scene().in_game = 0;
  b.update();
  EXPECT_TRUE(b.gameplay().hand_over.empty()) << "the first frame outside the game empties them";
  EXPECT_TRUE(b.gameplay().phases.empty());
  EXPECT_FALSE(b.gameplay().level_seen);
  b.update();
  EXPECT_TRUE(b.gameplay().hand_over.empty()) << "and nothing is recorded outside it";

  // Level 4 counts as new because leaving the game cleared the remembered revision. The emptying
  // must come before the recording within one update, or the entry for monster 22 would be lost at
  // once.
  b.scene().in_game = 1;
  b.update();
  EXPECT_EQ(b.gameplay().level_seen, std::optional<std::uint32_t>(4));
  EXPECT_TRUE(b.gameplay().hand_over.contains(22)) << "back in the game, the level is seen anew and recorded";
}

TEST(CrowdSpriteHandOver, NoSceneStateCountsAsOutsideAGame) {
  RecorderBench b;
  b.present({21});
  b.monster(21, progress_clip());
  b.update();
  ASSERT_FALSE(b.gameplay().hand_over.empty());
  // From here on scene() must not be called, as its resource is gone. The gameplay resource
  // remains and has to be emptied without a scene to read.
  b.t.world().remove_resource<SceneState>();
  b.update();
  EXPECT_TRUE(b.gameplay().hand_over.empty());
  EXPECT_FALSE(b.gameplay().level_seen);
}

}  // namespace
}  // namespace skarvendel_host::app::crowd_gpu::gameplay::sprites
