// The impostor runtime's rules without a world: card phases, remembered billboard materials, sheet
// residency, unusable images, the shared readiness record, the view signature and fresh observations.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "app/crowd/impostor/impostor_state.hpp"
#include "app/crowd/impostor/view_signature.hpp"
#include "app/crowd/v2a_impostor/runtime.hpp"
#include "engine/pbr/material.hpp"

namespace skarvendel_host::app::v2a_impostor::runtime {
namespace {

using entities::ClipRef;
using std::chrono::milliseconds;

// The tracker carries its phase and last progress from one call to the next, so the expectations
// form a chain and their order matters. Taking one out changes what the later ones must be.
TEST(ImpostorPhase, AdvancesByModeAndRestartsOnAnotherClip) {
  const ClipSelector walk = ClipRef::named("walk"), run = ClipRef::named("run");
  PhaseTracker t;
  // Mode 1: the first sample only starts; a wrap from 0.9 to 0.1 is a step of 0.2; 0.6 to 0.5 is none.
  EXPECT_FLOAT_EQ(advance_phase(t, walk, 1, 1.0f, 0.9f, 0.016f, 1.0f), 0.0f);
  EXPECT_FLOAT_EQ(advance_phase(t, walk, 1, 1.0f, 0.1f, 0.016f, 1.0f), 0.2f);
  // From 0.1 to 0.6 is a step forward of 0.5, which added to 0.2 gives 0.7.
  EXPECT_FLOAT_EQ(advance_phase(t, walk, 1, 1.0f, 0.6f, 0.016f, 1.0f), 0.7f);
  // Read as a wrap, the fall from 0.6 to 0.5 would be a step of 0.9 and leave the phase at 0.6.
  // Small falls are dropped instead.
  EXPECT_FLOAT_EQ(advance_phase(t, walk, 1, 1.0f, 0.5f, 0.016f, 1.0f), 0.7f);
  EXPECT_FLOAT_EQ(advance_phase(t, walk, 1, 1.0f, 0.5f, 0.016f, 1.0f), 0.7f);  // the same progress twice
  // The last progress follows even when the step was dropped, so the next step is measured from
  // 0.5 and not from 0.6.
  EXPECT_FLOAT_EQ(t.last_input, 0.5f);
  // Rate 2 is another playback in mode 1: a restart at 0.
  EXPECT_FLOAT_EQ(advance_phase(t, walk, 1, 2.0f, 0.5f, 0.016f, 1.0f), 0.0f);
  // The rate scales the step: 0.1 of progress at rate 2 moves the phase by 0.2.
  EXPECT_FLOAT_EQ(advance_phase(t, walk, 1, 2.0f, 0.6f, 0.016f, 1.0f), 0.2f);
  // Mode 0 runs on time and wraps; a duration of 0 counts as 1 ms.
  PhaseTracker m0;
  // In mode 0 the first call already adds its time, 0.25 s of a 1 s clip, where the first call in
  // mode 1 only stores the progress.
  EXPECT_FLOAT_EQ(advance_phase(m0, run, 0, 1.0f, 0.0f, 0.25f, 1.0f), 0.25f);
  // A whole duration passes, so 0.25 + 1 wraps back to 0.25. A restart caused by the new rate
  // would have lost the 0.25.
  EXPECT_FLOAT_EQ(advance_phase(m0, run, 0, 5.0f, 0.0f, 1.0f, 1.0f), 0.25f);  // the rate does not matter
  // Half a millisecond of a clip taken as 1 ms long is a step of 0.5, from 0.25 to 0.75. Without
  // the minimum this would divide by 0.
  EXPECT_NEAR(advance_phase(m0, run, 0, 1.0f, 0.0f, 0.0005f, 0.0f), 0.75f, 1e-4f);
  EXPECT_FLOAT_EQ(advance_phase(m0, run, 0, 1.0f, 0.0f, -1.0f, 1.0f), m0.phase);  // no step back
  // Another clip restarts; modes 2 and 3 hold the phase.
  EXPECT_FLOAT_EQ(advance_phase(m0, walk, 0, 1.0f, 0.0f, 0.1f, 1.0f), 0.1f);
  // Going from mode 0 to mode 2 counts as another playback although the clip is the same, so the
  // phase of 0.1 falls back to 0. From then on neither time nor progress moves it.
  EXPECT_FLOAT_EQ(advance_phase(m0, walk, 2, 1.0f, 0.3f, 0.1f, 1.0f), 0.0f);
  EXPECT_FLOAT_EQ(advance_phase(m0, walk, 2, 1.0f, 0.9f, 0.1f, 1.0f), 0.0f);
  // NaN is not equal to itself, so a NaN rate in mode 1 does not even match its own playback.
  EXPECT_FALSE(same_playback(walk, 1, std::nanf(""), walk, 1, std::nanf("")));
  // In mode 2 the rate plays no part in the comparison, so 1 and 3 are the same playback.
  EXPECT_TRUE(same_playback(walk, 2, 1.0f, walk, 2, 3.0f));
  // Selectors are compared as they are written: a name and an index differ, whatever clip they
  // would lead to.
  EXPECT_FALSE(same_playback(walk, 0, 1.0f, ClipSelector(ClipRef::index(0)), 0, 1.0f));
  // Two absent selectors are equal, so a card without a clip stays in one playback.
  EXPECT_TRUE(same_playback(std::nullopt, 0, 1.0f, std::nullopt, 0, 1.0f));
}

TEST(ImpostorPhase, MonsterProgressAndCardPlacement) {
  // A frame count of 0 gives 0 rather than a division by it.
  EXPECT_EQ(monster_progress(3, 0, 0.5f, false), 0.0f);
  // The fraction of the running frame is added before dividing: (3 + 0.5) / 8 = 0.4375.
  EXPECT_FLOAT_EQ(monster_progress(3, 8, 0.5f, false), 3.5f / 8);
  EXPECT_FLOAT_EQ(monster_progress(3, 8, 0.5f, true), 3.0f / 8);  // whole frames with classic motion
  // The result is capped at 1: (7 + 4) / 8 would be 1.375, and a frame number past the count, 9 of
  // 8, is capped in the same way.
  EXPECT_FLOAT_EQ(monster_progress(7, 8, 4.0f, false), 1.0f);
  EXPECT_FLOAT_EQ(monster_progress(9, 8, 0.0f, false), 1.0f);
  const float yaw = std::numbers::pi_v<float> / 2;
  // The third argument moves the card along its own x axis. A quarter turn about y carries (0.5,
  // 0, 0) to (0, 0, -0.5), while the height of 1.25 is not turned. The x result is only near 0
  // because the cosine of the rounded angle is not exactly 0.
  const CardPlacement p = card_placement(2.0f, 3.0f, 0.5f, 1.25f, yaw);
  EXPECT_NEAR(p.translation.x, 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(p.translation.y, 1.25f);
  EXPECT_FLOAT_EQ(p.translation.z, -0.5f);
  EXPECT_EQ(p.scale, (engine::Vec3{2.0f, 3.0f, 1.0f}));
  EXPECT_EQ(p.rotation, engine::Quat::from_rotation_y(yaw));
}

using Material = engine::Handle<engine::StandardMaterial>;
// A handle built from an index alone. The tests only compare handles, so no material has to exist
// behind it.
Material material(std::uint32_t index) {
  return Material::weak_from(engine::AssetId<engine::StandardMaterial>::from_index({index, 1}));
}

TEST(ImpostorBillboards, TheRememberedMaterialComesBackUnlessAnotherSystemReplacedIt) {
  std::map<ecs::Entity, Material> remembered;
  const ecs::Entity billboard = ecs::Entity::from_parts(4, 1);
  const Material own = material(1), hidden = material(2), other = material(3);
  // The slot stands for the billboard's material; the function rewrites it in place and keeps the
  // displaced material in the map under the billboard's entity.
  Material slot = own;
  apply_remembered_material(remembered, billboard, slot, hidden, true);
  apply_remembered_material(remembered, billboard, slot, hidden, true);  // twice stores the own one once
  EXPECT_EQ(slot, hidden);
  ASSERT_EQ(remembered.size(), 1u);
  // If the second call had stored the slot again, the hidden material would now be the remembered
  // one and the billboard's own would be lost.
  EXPECT_EQ(remembered.at(billboard), own);
  // The slot still holds the hidden material, which is the condition for putting the own one back.
  // The entry is erased with it, so a later hide starts afresh.
  apply_remembered_material(remembered, billboard, slot, hidden, false);
  EXPECT_EQ(slot, own);
  EXPECT_TRUE(remembered.empty());
  apply_remembered_material(remembered, billboard, slot, hidden, false);  // nothing remembered: no change
  EXPECT_EQ(slot, own);
  // Another system replaced the hidden material meanwhile: its material stays and the own is dropped.
  apply_remembered_material(remembered, billboard, slot, hidden, true);
  // The slot no longer holds the hidden material, so restoring now would overwrite what the other
  // system chose.
  slot = other;
  apply_remembered_material(remembered, billboard, slot, hidden, false);
  EXPECT_EQ(slot, other);
  EXPECT_TRUE(remembered.empty());
}

constexpr std::uint64_t kMiB = 1 << 20;

// Gives one entry per user, so a sheet's rank comes from how often it is listed: {"a", 3} becomes
// three equal entries. Every sheet made by one call has the same size, which is why mixed sizes
// need several calls.
std::vector<SheetWant> wants(std::initializer_list<std::pair<const char*, int>> users, std::uint64_t bytes = kMiB) {
  std::vector<SheetWant> out;
  for (const auto& [sheet, n] : users)
    for (int i = 0; i < n; ++i) out.push_back({sheet, bytes, 3});
  return out;
}

// Sheets are ordered by falling user count and then by path, and taken in that order while fewer
// than four are chosen and the total stays within 64 MiB.
TEST(ImpostorResidency, RankingByUsersWithinFourSheetsAndTheBudget) {
  struct Case {
    const char* what;
    std::vector<SheetWant> candidates;
    std::set<std::string> selected;
  };
  // The 60 MiB sheet has the most users and goes first. The 10 MiB one would make 70 and is passed
  // over, but the search goes on, and the 3 MiB one still fits at 63.
  std::vector<SheetWant> sizes = wants({{"s60", 5}}, 60 * kMiB);
  for (auto& w : wants({{"s10", 4}}, 10 * kMiB)) sizes.push_back(w);
  for (auto& w : wants({{"s3", 1}}, 3 * kMiB)) sizes.push_back(w);
  // In the tie case a leads with three users, then w, x and y go before z by path, and f with one
  // user comes last. In the case of the large sheets both are 65 MiB, the small user count
  // included, so neither fits.
  const Case cases[] = {
      {"users 3 3 2 2 1", wants({{"e", 1}, {"a", 3}, {"c", 2}, {"b", 3}, {"d", 2}}), {"a", "b", "c", "d"}},
      {"ties by path", wants({{"f", 1}, {"z", 2}, {"a", 3}, {"y", 2}, {"x", 2}, {"w", 2}}), {"a", "w", "x", "y"}},
      {"60 10 3 MiB", sizes, {"s60", "s3"}},
      {"too large for the whole budget", wants({{"huge", 9}, {"small", 1}}, 65 * kMiB), {}},
      {"none", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(rank_atlas_sheets(c.candidates), c.selected) << c.what;
}

// Time is an argument of each call, so the test steps through the one-second window from a fixed
// start without sleeping.
TEST(ImpostorResidency, SelectionWindowAdmitsWithinTheLimitsAndEvictsAfterTheDeadline) {
  const auto t0 = Clock::now();
  SheetSelection sel;
  const std::set<std::string> none_failed;
  const std::map<std::string, std::uint64_t> resident;
  const std::vector<SheetWant> no_prefetch;
  auto four = wants({{"a", 2}, {"b", 2}, {"c", 2}, {"d", 2}});
  // The first call finds an empty selection, ranks the candidates and opens a window of one second
  // in which the chosen sheets are kept.
  select_atlas_sheets(sel, four, no_prefetch, none_failed, resident, t0);
  EXPECT_EQ(sel.selected, (std::set<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(sel.deadline, t0 + std::chrono::seconds(1));
  // Inside the window a fifth sheet waits: four are selected already.
  auto five = four;
  five.push_back({"e", kMiB, 3});
  select_atlas_sheets(sel, five, no_prefetch, none_failed, resident, t0 + milliseconds(100));
  EXPECT_EQ(sel.selected.size(), 4u);
  EXPECT_TRUE(sel.queued.contains("e"));
  // With room left, a newly wanted sheet is admitted at once, but not past 64 MiB.
  SheetSelection two;
  // A sheet's size counts once however many users it has: a and b make 60 MiB, not 90. Then c fits
  // at 63, while big would reach 73 and has to queue.
  auto ab = wants({{"a", 2}, {"b", 1}}, 30 * kMiB);
  select_atlas_sheets(two, ab, no_prefetch, none_failed, resident, t0);
  auto abc = ab;
  abc.push_back({"c", 3 * kMiB, 3});
  abc.push_back({"big", 10 * kMiB, 3});
  select_atlas_sheets(two, abc, no_prefetch, none_failed, resident, t0 + milliseconds(10));
  EXPECT_EQ(two.selected, (std::set<std::string>{"a", "b", "c"}));
  EXPECT_EQ(two.queued, (std::set<std::string>{"big"}));
  // No candidates inside the window: everything stays; past the deadline: everything goes.
  select_atlas_sheets(sel, {}, no_prefetch, none_failed, resident, t0 + milliseconds(999));
  EXPECT_EQ(sel.selected.size(), 4u);
  // The deadline itself already counts as past: at 999 ms the sheets stay, at exactly 1000 ms they
  // go.
  select_atlas_sheets(sel, {}, no_prefetch, none_failed, resident, t0 + milliseconds(1000));
  EXPECT_TRUE(sel.selected.empty() && sel.queued.empty());
  // With nothing selected there is no window left to keep, so the deadline is cleared too.
  EXPECT_FALSE(sel.deadline);
}

// Prefetch only fills the room the candidates leave, in the order of its list and under the same
// limits of four sheets and 64 MiB.
TEST(ImpostorResidency, PrefetchTopsUpTheCandidatesPacksLoopingFirst) {
  SheetSelection sel;
  const auto t0 = Clock::now();
  const std::vector<SheetWant> prefetch = {{"a", kMiB, 3},         {"walk", 20 * kMiB, 3}, {"failed", kMiB, 3},
                                           {"idle", 50 * kMiB, 3}, {"die", 4 * kMiB, 3},   {"hit", kMiB, 3}};
  // Here a is selected already and is not counted again, and the sheet named failed is in the
  // failed set. The sheet hit would fit by size but would be the fifth.
  select_atlas_sheets(sel, wants({{"a", 2}, {"b", 1}}), prefetch, {"failed"}, {}, t0);
  // a and b (2 MiB), walk (22), idle does not fit, die (26): four sheets.
  EXPECT_EQ(sel.selected, (std::set<std::string>{"a", "b", "walk", "die"}));
  // A selected sheet of unknown size stops the top-up.
  SheetSelection unknown;
  // The selection is set up by hand inside an open window, so the sheet nowhere stays although no
  // candidate wants it.
  unknown.selected = {"nowhere", "a"};
  unknown.deadline = t0 + std::chrono::seconds(1);
  select_atlas_sheets(unknown, wants({{"a", 1}}), prefetch, {}, {}, t0);
  // No list gives a size for nowhere, so the room left cannot be worked out and nothing is added,
  // not even walk.
  EXPECT_EQ(unknown.selected, (std::set<std::string>{"nowhere", "a"}));
  // The size of x comes from the map and that of a from the prefetch list. The first member tells
  // whether every size was found.
  EXPECT_EQ(selected_sheet_bytes({"a", "x"}, {{"x", 7}}, {}, &prefetch),
            (std::pair<bool, std::uint64_t>{true, kMiB + 7}));
  EXPECT_EQ(selected_sheet_bytes({"a", "q"}, {}, {}, nullptr).first, false);
}

TEST(ImpostorResidency, UnusableImages) {
  const engine::LoadState loaded{engine::LoadState::Kind::Loaded, nullptr};
  const engine::LoadState failed{engine::LoadState::Kind::Failed, nullptr};
  const engine::LoadState loading{engine::LoadState::Kind::Loading, nullptr};
  // 256 x 256 pixels of 4 bytes are 262,144 bytes. An image of exactly the limit is usable, and
  // one byte less of allowance makes it stale.
  const auto rgba = engine::Image::new_fill(256, 256, {1, 2, 3, 4}, engine::TextureFormat::Rgba8UnormSrgb);
  EXPECT_FALSE(impostor_image_stale(loaded, &rgba, 262'144));
  EXPECT_TRUE(impostor_image_stale(loaded, &rgba, 262'143));
  EXPECT_FALSE(impostor_image_stale(loading, nullptr, 262'143));  // still loading
  // A failed load is stale without an image to look at, whereas a missing image that is still
  // loading is not.
  EXPECT_TRUE(impostor_image_stale(failed, nullptr, 262'144));
  auto wide = rgba;
  wide.format = engine::TextureFormat::Rgba16Unorm;
  EXPECT_TRUE(impostor_image_stale(loaded, &wide, 262'144));  // a 16-bit sheet
  auto layers = rgba;
  // Only the declared layer count changes, not the pixels: a sheet has to be a single layer.
  layers.size.depth_or_array_layers = 2;
  EXPECT_TRUE(impostor_image_stale(loaded, &layers, 262'144));
  auto linear = engine::Image::new_fill(256, 256, {1, 2, 3, 4}, engine::TextureFormat::Rgba8Unorm);
  // The linear 8-bit format is accepted as well as the sRGB one.
  EXPECT_FALSE(impostor_image_stale(loaded, &linear, 262'144));
}

}  // namespace
}  // namespace skarvendel_host::app::v2a_impostor::runtime

namespace skarvendel_host::app::impostor {
namespace {

using std::chrono::milliseconds;

// Every role in a card key uses an image id here, whatever it stands for, since the readiness
// record only needs ids that compare equal or not.
engine::UntypedAssetId id(std::uint32_t index) {
  return engine::UntypedAssetId(engine::AssetId<engine::Image>::from_index({index, 1}));
}

// One side publishes the cards it wants, the other records which of them are prepared, and the
// check combines both with the age of the report. The steps share one record, so each starts from
// what the last one left.
TEST(ImpostorReadiness, ACardIsReadyOnlyWithItsMaterialImageAndOwnTripleInAFreshReport) {
  auto readiness = impostor_gpu_readiness_default();
  const ecs::Entity card = ecs::Entity::from_parts(7, 1), other = ecs::Entity::from_parts(8, 1);
  const CardKey key{id(1), card, 99, id(2), id(3)};
  const auto now = Clock::now();
  EXPECT_FALSE(impostor_card_ready(*readiness, key, now));  // no report yet
  publish_card_requests(*readiness, {key}, {id(1)}, {id(3)});
  // Everything is reported as prepared, so each refusal below comes from the key, the time or the
  // flags and not from a missing asset.
  PreparedAssets all{[](const auto&) { return true; }, [](const auto&) { return true; },
                     [](const CardKey&) { return true; }};
  record_card_report(*readiness, all, false, now);
  EXPECT_TRUE(impostor_card_ready(*readiness, key, now + milliseconds(999)));
  EXPECT_FALSE(impostor_card_ready(*readiness, key, now + milliseconds(1000)));  // a report a second old
  EXPECT_FALSE(impostor_card_ready(*readiness, key, now - milliseconds(1)));     // stamped later than now
  // A new card entity with the same material waits for its own triple; so does another view signature.
  EXPECT_FALSE(impostor_card_ready(*readiness, {id(1), other, 99, id(2), id(3)}, now));
  EXPECT_FALSE(impostor_card_ready(*readiness, {id(1), card, 100, id(2), id(3)}, now));
  // Publishing prunes what is no longer wanted or resident.
  publish_card_requests(*readiness, {}, {}, {id(3)});
  // The card and its material are no longer wanted and lose their ready marks. The image is still
  // listed as resident and keeps its own.
  EXPECT_TRUE(readiness->ready_cards.empty() && readiness->ready_materials.empty());
  EXPECT_EQ(readiness->ready_images.size(), 1u);
  // The render side's own view change drops its ready cards.
  publish_card_requests(*readiness, {key}, {id(1)}, {id(3)});
  record_card_report(*readiness, all, true, now);
  EXPECT_FALSE(impostor_card_ready(*readiness, key, now));
  // A report without a view change makes the card ready again, so the refusal that follows is due
  // to the poisoned flag alone.
  record_card_report(*readiness, all, false, now);
  readiness->poisoned = true;
  EXPECT_FALSE(impostor_card_ready(*readiness, key, now));
  publish_card_requests(*readiness, {}, {}, {});
  EXPECT_EQ(readiness->requested.size(), 1u);  // nothing published on a poisoned record
}

// SipHash written here from its round definition, with c compression and d finalisation rounds.
std::uint64_t reference_siphash(int c, int d, std::uint64_t k0, std::uint64_t k1, const std::vector<std::uint8_t>& m) {
  // The four state words start as the key halves mixed with SipHash's fixed constants. All sums
  // wrap at 64 bits.
  std::uint64_t v0 = k0 ^ 0x736f6d6570736575ull, v1 = k1 ^ 0x646f72616e646f6dull, v2 = k0 ^ 0x6c7967656e657261ull,
                v3 = k1 ^ 0x7465646279746573ull;
  // Each assignment uses the results of those before it, so the comma order is part of the
  // algorithm.
  auto sipround = [&] {
    v0 += v1, v1 = std::rotl(v1, 13), v1 ^= v0, v0 = std::rotl(v0, 32);
    v2 += v3, v3 = std::rotl(v3, 16), v3 ^= v2;
    v0 += v3, v3 = std::rotl(v3, 21), v3 ^= v0;
    v2 += v1, v1 = std::rotl(v1, 17), v1 ^= v2, v2 = std::rotl(v2, 32);
  };
  // Zeros fill the message up to 7 bytes past a multiple of 8 and the length byte completes the
  // word. A message of 7 bytes stays one word, one of 8 becomes two, and an empty one becomes a
  // single word of zeros.
  std::vector<std::uint8_t> padded = m;
  while (padded.size() % 8 != 7) padded.push_back(0);
  // The cast keeps the length modulo 256.
  padded.push_back(static_cast<std::uint8_t>(m.size()));
  for (std::size_t i = 0; i < padded.size(); i += 8) {
    std::uint64_t w = 0;
    // The first byte goes into the lowest bits, whatever the byte order of the machine.
    for (int b = 0; b < 8; ++b) w |= std::uint64_t{padded[i + b]} << (8 * b);
    v3 ^= w;
    for (int r = 0; r < c; ++r) sipround();
    v0 ^= w;
  }
  v2 ^= 0xff;
  for (int r = 0; r < d; ++r) sipround();
  return v0 ^ v1 ^ v2 ^ v3;
}

// The reference is first checked against known results for 2 and 4 rounds. Only then does it serve
// as the measure for 1 and 3 rounds, with a key of zeros, as the hasher under test uses.
TEST(ImpostorViewSignature, SipHashOneThreeMatchesTheRoundDefinition) {
  // The reference with 2 and 4 rounds gives the published vectors (key 00..0f, message 00..n-1).
  const std::uint64_t k0 = 0x0706050403020100ull, k1 = 0x0f0e0d0c0b0a0908ull;
  auto bytes = [](std::size_t n) {
    std::vector<std::uint8_t> m(n);
    for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<std::uint8_t>(i);
    return m;
  };
  EXPECT_EQ(reference_siphash(2, 4, k0, k1, bytes(0)), 0x726fdb47dd0e0e31ull);
  EXPECT_EQ(reference_siphash(2, 4, k0, k1, bytes(1)), 0x74f839c593dc67fdull);
  EXPECT_EQ(reference_siphash(2, 4, k0, k1, bytes(15)), 0xa129ca6149be45e5ull);
  // The lengths sit around the 8-byte word edges, where buffering and padding go wrong most
  // easily: 7 leaves room for just the length byte, 8 and 9 need a second word, and 63 fills eight
  // words exactly.
  for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 63u}) {
    SipHasher13 h;
    h.write_bytes(bytes(n));
    EXPECT_EQ(h.finish(), reference_siphash(1, 3, 0, 0, bytes(n))) << n;
  }
  SipHasher13 text, by_hand;
  text.write_str("ab");
  text.write_u64(0x0102);
  // A string is followed by a 0xff byte, and the number goes in as eight bytes with the lowest
  // first, so 0x0102 gives 2, 1 and six zeros.
  by_hand.write_bytes(std::vector<std::uint8_t>{'a', 'b', 0xff, 2, 1, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(text.finish(), by_hand.finish());
}

TEST(ImpostorViewSignature, ChangesWithTheSetupNotWithTheOrderOfEntities) {
  CameraRenderConfig main, map;
  main.entity = ecs::Entity::from_parts(1, 1);
  main.projection = 1;
  map.entity = ecs::Entity::from_parts(2, 1);
  // The two cameras differ in projection as well as entity, so a hash that depended on their order
  // would show it.
  map.projection = 2;
  const RenderConfig empty;
  SipHasher13 zero;
  zero.write_u64(0);
  EXPECT_EQ(render_config_fingerprint(empty), zero.finish());  // the hash of a count of 0
  RenderConfig base, swapped;
  base.cameras = {main, map};
  swapped.cameras = {map, main};
  const std::uint64_t s = render_config_fingerprint(base);
  EXPECT_EQ(render_config_fingerprint(swapped), s);
  // Each change is made to a fresh copy of the base, so the fingerprints differ by that one
  // setting only.
  auto changed = [&](auto change) {
    RenderConfig c = base;
    change(c);
    return render_config_fingerprint(c);
  };
  EXPECT_NE(changed([](RenderConfig& c) { c.cameras[0].contact_shadows = true; }), s);
  EXPECT_NE(changed([](RenderConfig& c) { c.cameras[1].ssr = true; }), s);
  EXPECT_NE(changed([](RenderConfig& c) { c.cameras[0].projection = 2; }), s);
  const auto high = changed([](RenderConfig& c) { c.cameras[0].transmission_quality = "High"; });
  EXPECT_NE(high, s);
  // The quality is compared with High and not with the base, which shows that its value counts and
  // not just its presence.
  EXPECT_NE(changed([](RenderConfig& c) { c.cameras[0].transmission_quality = "Ultra"; }), high);
  // An image target without a known format must differ from the same target once its format is
  // there, so that the arrival of the image changes the signature.
  const auto unloaded = changed([](RenderConfig& c) { c.cameras[0].image_target = true; });
  EXPECT_NE(changed([](RenderConfig& c) {
              c.cameras[0].image_target = true;
              c.cameras[0].target_format = 3;
            }),
            unloaded);
  // A second shadow-casting point light changes nothing; a second directional light does.
  const auto point = changed([](RenderConfig& c) { c.shadow_point_light = true; });
  EXPECT_NE(point, s);
  // Directional lights are kept as a list of entities, so their number counts; for point lights
  // there is just a flag.
  const auto sun = changed([](RenderConfig& c) { c.shadow_directional_lights = {ecs::Entity::from_parts(5, 1)}; });
  EXPECT_NE(changed([](RenderConfig& c) {
              c.shadow_directional_lights = {ecs::Entity::from_parts(5, 1), ecs::Entity::from_parts(6, 1)};
            }),
            sun);
  EXPECT_FALSE(any_light_probe(base));
  RenderConfig probe;
  probe.irradiance_probe = true;
  EXPECT_TRUE(any_light_probe(probe));
}

TEST(ImpostorViewSignature, ObservationsCountWhileFreshAndOfTheToken) {
  ObservationTable table;
  const auto t0 = Clock::now();
  const ecs::Entity probe = ecs::Entity::from_parts(3, 2);
  // A record holds its time, its token and a status. It counts only while it is younger than 500
  // ms and its token is the one asked for.
  table.records[probe.bits] = {t0, 7, 1};
  EXPECT_EQ(recent_observation_status(table, probe.bits, 7, t0 + milliseconds(499)), 1);
  EXPECT_EQ(recent_observation_status(table, probe.bits, 7, t0 + milliseconds(500)), 0);
  EXPECT_EQ(recent_observation_status(table, probe.bits, 8, t0), 0);
  // An entity without a record gives 0, the same answer as a stale record or another token.
  EXPECT_EQ(recent_observation_status(table, 12345, 7, t0), 0);
  EXPECT_EQ(probe_state_if_fresh(table, probe, 7, t0 + milliseconds(499)), ProbeState::Ready);
  table.records[probe.bits].status = 2;
  EXPECT_EQ(probe_state_if_fresh(table, probe, 7, t0), ProbeState::Failed);
  // The record is still fresh and of the right token, but a poisoned table gives Pending for it.
  table.poisoned = true;
  EXPECT_EQ(probe_state_if_fresh(table, probe, 7, t0), ProbeState::Pending);
}

}  // namespace
}  // namespace skarvendel_host::app::impostor
