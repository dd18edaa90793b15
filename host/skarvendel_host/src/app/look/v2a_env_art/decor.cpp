/*
 * Furnishes dungeon levels with props picked from fixed, weighted tables. `place_dungeon_decor`
 * derives wall lines, sockets and blocked points from the captured level, then walks three lists
 * of candidates: room corners, stretches of wall and open floor. Each candidate's position hash
 * decides whether it is used and which set it gets, so the same level under the same contract and
 * entities is furnished the same way. `build_decor_set` lays a set out without touching the world,
 * `clear_of` tests it, and `spawn_decor_set` creates the nodes. The passes share one `DecorRun`,
 * so earlier props take room and flames from later ones.
 */
#include "app/look/v2a_env_art/decor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include "app/world/scene_routines/scene_routines.hpp"
#include "app/assets/v2a_env/light_anchors.hpp"
#include "app/assets/v2a_env/structure.hpp"
#include "app/look/v2a_env_art/details.hpp"
#include "app/look/v2a_env_art/wall_sockets.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::v2a_env_art {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::v2a_env::decor";
using engine::Vec3;
using scene_routines::cell_hash;
using scene_routines::saturating_int;

// ---- the set tables

constexpr DecorItem on_floor(std::string_view model, float along, float depth, float size, float yaw = 0,
                             DecorFlameKind flame = DecorFlameKind::None, float flame_height = 0) {
  // The 1.0 is the largest scale allowed: a model is shrunk until its longer footprint side fits
  // `size`, but a smaller one is not enlarged.
  return {DecorMode::Floor, 0, flame, flame_height, model, along, depth, size, 1.0f, yaw};
}
// `flame_height` is a fraction of the prop's scaled height, not a distance: 0.5 on a prop 1.2 high
// puts the flame 0.6 above its base.
constexpr DecorItem lit(std::string_view model, float along, float depth, float size, DecorFlameKind flame,
                        float flame_height) {
  return on_floor(model, along, depth, size, 0, flame, flame_height);
}
// `height` is the distance from the floor to the prop's lower edge. A depth of -0.02 cancels the
// 0.02 gap that the layout leaves behind hung props, so the back touches the wall line.
constexpr DecorItem hung(std::string_view model, float height, float along, float depth, float size) {
  return {DecorMode::WallHung, height, DecorFlameKind::None, 0, model, along, depth, size, 1.0f, 0};
}
// Rests on the item before it in the same set, so it cannot come first; `along` counts from that
// item's position.
constexpr DecorItem stacked(std::string_view model, float along, float depth, float size, DecorFlameKind flame,
                            float flame_height) {
  return {DecorMode::Stacked, 0, flame, flame_height, model, along, depth, size, 1.0f, 0};
}

constexpr auto kCandle = DecorFlameKind::Candle;
constexpr auto kRack = DecorFlameKind::CandleRack;
constexpr auto kBrazier = DecorFlameKind::Brazier;

// Storage.
constexpr std::array kCrateStack{on_floor("decor_crates2", 0, 0, 1.5f)};
// The along offsets leave a gap between the props: at full size the crates reach from -0.95 to
// 0.25 and the barrel from 0.475 to 1.025.
constexpr std::array kCratesAndBarrel{on_floor("decor_crates3", -0.35f, 0, 1.2f),
                                      on_floor("decor_barrel", 0.75f, 0, 0.55f)};
constexpr std::array kBarrels{on_floor("decor_barrels", 0, 0, 1.4f)};
constexpr std::array kBarrelPair{on_floor("decor_barrel", -0.32f, 0, 0.55f),
                                 on_floor("decor_barrel", 0.32f, 0.02f, 0.55f, 40)};
constexpr std::array kSacksAndCrate{on_floor("decor_sacks", -0.3f, 0, 1.0f), on_floor("decor_crate", 0.6f, 0, 0.55f)};
constexpr std::array kUrns{on_floor("decor_urn1", -0.45f, 0, 0.42f), on_floor("decor_urn2", 0, 0.05f, 0.36f),
                           on_floor("decor_urn5", 0.42f, 0, 0.38f)};
// Furniture.
constexpr std::array kBookshelf{on_floor("decor_bookshelf", 0, 0, 1.5f, -180)};
constexpr std::array kCabinet{on_floor("decor_cabinet", 0, 0, 0.85f), on_floor("decor_urn2", 0.7f, 0, 0.34f)};
// The order matters: the candles stand on whatever item precedes them, here the table. The stool
// returns to the floor, because floor items ignore the previous one.
constexpr std::array kTableWithCandles{on_floor("decor_table_long", 0, 0, 1.7f),
                                       stacked("decor_candles", 0.15f, 0, 0.32f, kCandle, 0.85f),
                                       on_floor("decor_stool", -1.05f, 0.15f, 0.35f)};
constexpr std::array kBench{on_floor("decor_bench", 0, 0, 1.5f), on_floor("decor_chair_broken", 1.1f, 0.1f, 0.55f)};
constexpr std::array kCandleStand{lit("decor_candle_stand", 0, 0, 0.6f, kCandle, 0.92f)};
constexpr std::array kFloorBrazier{lit("decor_floor_brazier", 0, 0, 0.6f, kBrazier, 0.8f)};
// Armoury.
constexpr std::array kWeaponRack{on_floor("decor_weapon_rack", 0, 0, 1.35f),
                                 on_floor("decor_shield_sword", 1.0f, 0.05f, 0.6f)};
constexpr std::array kHungShield{hung("decor_shield", 1.15f, 0, -0.02f, 0.55f)};
constexpr std::array kShields{hung("decor_shield", 1.2f, -0.42f, -0.02f, 0.5f),
                              hung("decor_shield", 1.2f, 0.42f, -0.02f, 0.5f)};
constexpr std::array kLeaningShield{on_floor("decor_shield_sword", 0, 0, 0.75f),
                                    on_floor("decor_barrel", 0.75f, 0, 0.5f)};
// Shrine.
constexpr std::array kSkullsAndCandles{on_floor("decor_skull_pile", -0.3f, 0, 0.7f),
                                       lit("decor_candles", 0.55f, 0.05f, 0.45f, kCandle, 0.85f)};
// Corners.
constexpr std::array kCratePile{on_floor("decor_crates1", 0.1f, 0.1f, 1.6f)};
constexpr std::array kCratesAndSacks{on_floor("decor_crates4", 0, 0, 1.4f), on_floor("decor_sacks", 0.95f, 0, 0.8f)};
constexpr std::array kCandleRack{lit("decor_candle_rack", 0, 0, 1.3f, kRack, 0.62f)};
constexpr std::array kStandingBrazier{lit("decor_brazier", 0.15f, 0.15f, 0.62f, kBrazier, 0.96f)};
constexpr std::array kTripodTorch{lit("decor_tripod_torch", 0.15f, 0.15f, 0.85f, kBrazier, 0.95f)};
constexpr std::array kArmourStand{on_floor("decor_armor_stand", 0.1f, 0.1f, 0.8f)};
constexpr std::array kTallBrazier{lit("decor_brazier_tall", 0.15f, 0.15f, 0.7f, kBrazier, 0.95f)};
constexpr std::array kSkullPile{on_floor("decor_skull_pile", 0.1f, 0.1f, 0.8f),
                                on_floor("decor_bones2", 0.9f, 0.2f, 0.7f)};
constexpr std::array kUrnsAndCandles{on_floor("decor_urn1", 0, 0, 0.45f), on_floor("decor_urn5", 0.6f, 0, 0.4f),
                                     lit("decor_candles", 0.05f, 0.6f, 0.5f, kCandle, 0.85f)};
constexpr std::array kCornerCrates{on_floor("decor_crates4", 0, 0, 1.4f)};
// Scatter.
constexpr std::array kBones1{on_floor("decor_bones1", 0, 0, 1.1f)};
constexpr std::array kBones2{on_floor("decor_bones2", 0, 0, 0.7f)};
constexpr std::array kBones3{on_floor("decor_bones3", 0, 0, 0.45f)};
constexpr std::array kBones4{on_floor("decor_bones4", 0, 0, 0.6f)};
constexpr std::array kWeapons{on_floor("decor_weapons", 0, 0, 1.1f)};
constexpr std::array kBrokenChair{on_floor("decor_chair_broken", 0, 0, 0.6f)};
constexpr std::array kGore1{on_floor("decor_gore1", 0, 0, 1.2f)};
constexpr std::array kGore2{on_floor("decor_gore2", 0, 0, 1.3f)};
constexpr std::array kGrave1{on_floor("decor_grave1", 0, 0, 1.2f)};
constexpr std::array kGrave2{on_floor("decor_grave2", 0, 0, 1.2f)};

// The number after each item list is the set's weight within its table. These add up to 22, so the
// crate stack is drawn 5 times in 22.
constexpr std::array<DecorSet, 6> kStorage{{{"crate stack", kCrateStack, 5},
                                            {"crates and barrel", kCratesAndBarrel, 4},
                                            {"barrels", kBarrels, 4},
                                            {"barrel pair", kBarrelPair, 3},
                                            {"sacks and crate", kSacksAndCrate, 3},
                                            {"urns", kUrns, 3}}};
constexpr std::array<DecorSet, 6> kFurniture{{{"bookshelf", kBookshelf, 4},
                                              {"cabinet", kCabinet, 3},
                                              {"table with candles", kTableWithCandles, 4},
                                              {"bench", kBench, 2},
                                              {"candle stand", kCandleStand, 4},
                                              {"floor brazier", kFloorBrazier, 3}}};
constexpr std::array<DecorSet, 4> kArmoury{{{"weapon rack", kWeaponRack, 4},
                                            {"hung shield", kHungShield, 4},
                                            {"shields", kShields, 2},
                                            {"leaning shield", kLeaningShield, 3}}};
constexpr std::array<DecorSet, 5> kShrine{{{"candle stand", kCandleStand, 5},
                                           {"skulls and candles", kSkullsAndCandles, 4},
                                           {"urns", kUrns, 4},
                                           {"bookshelf", kBookshelf, 3},
                                           {"floor brazier", kFloorBrazier, 2}}};
constexpr std::array<DecorSet, 7> kCathedralCorners{{{"crate pile", kCratePile, 5},
                                                     {"crates and sacks", kCratesAndSacks, 3},
                                                     {"candle rack", kCandleRack, 4},
                                                     {"standing brazier", kStandingBrazier, 4},
                                                     {"tripod torch", kTripodTorch, 3},
                                                     {"armour stand", kArmourStand, 3},
                                                     {"tall brazier", kTallBrazier, 2}}};
constexpr std::array<DecorSet, 6> kCatacombCorners{{{"candle rack", kCandleRack, 5},
                                                    {"skull pile", kSkullPile, 4},
                                                    {"standing brazier", kStandingBrazier, 4},
                                                    {"urns and candles", kUrnsAndCandles, 3},
                                                    {"crate pile", kCornerCrates, 2},
                                                    {"tripod torch", kTripodTorch, 2}}};
// Repeated names do no harm here, because the scatter pass uses the name for its log line and does
// not apply the distance rule between equal names.
constexpr std::array<DecorSet, 6> kCathedralScatter{{{"bones", kBones1, 5},
                                                     {"bones", kBones2, 4},
                                                     {"bones", kBones3, 4},
                                                     {"bones", kBones4, 3},
                                                     {"dropped arms", kWeapons, 2},
                                                     {"broken chair", kBrokenChair, 1}}};
constexpr std::array<DecorSet, 8> kCatacombScatter{{{"bones", kBones1, 4},
                                                    {"bones", kBones2, 3},
                                                    {"bones", kBones4, 3},
                                                    {"gore", kGore1, 3},
                                                    {"gore", kGore2, 2},
                                                    {"grave slab", kGrave1, 3},
                                                    {"grave slab", kGrave2, 2},
                                                    {"dropped arms", kWeapons, 1}}};

constexpr std::array<std::span<const DecorSet>, 3> kCathedralGroups{kStorage, kFurniture, kArmoury};
// A group is drawn with equal chance per entry, so listing the shrine twice gives it two draws in
// five.
constexpr std::array<std::span<const DecorSet>, 5> kCatacombGroups{kShrine, kShrine, kStorage, kFurniture, kArmoury};

// The last two numbers are the chance of a wall set in percent and the chance of a scatter prop in
// thousandths, so 75 and 22 mean 75 and 2.2 percent.
constexpr DecorLevelTable kCathedral{kCathedralGroups, kCathedralCorners, kCathedralScatter, 75, 22};
constexpr DecorLevelTable kCatacombs{kCatacombGroups, kCatacombCorners, kCatacombScatter, 65, 30};

// ---- the flames

struct FlameLook {
  // `radius`, `colour` and `light_kind` go to the light anchor; `scale` sizes the anchor's node
  // and `text` ends its name.
  float radius;
  std::array<float, 3> colour;
  float scale;
  std::uint8_t light_kind;  // v2a_env::LocalLightKind: candle 4, brazier 5
  std::string_view text;
};
// Rows are found by the enumerator's number, so their order has to follow the enum. A number
// beyond the table takes the last row instead of reading past the end. `spawn_decor_set` calls
// this for kinds other than None.
const FlameLook& flame_look(DecorFlameKind kind) {
  static constexpr std::array<FlameLook, 3> kLooks{{{2.4f, {1.0f, 0.66f, 0.32f}, 0.22f, 4, "Candle"},
                                                    {3.4f, {1.0f, 0.63f, 0.29f}, 0.34f, 4, "CandleRack"},
                                                    {5.6f, {1.0f, 0.55f, 0.2f}, 0.85f, 5, "Brazier"}}};
  return kLooks[std::min<std::size_t>(static_cast<std::size_t>(kind), 2)];
}

// ---- the grid

// A probe of several tiles: the first one tested takes any floor byte, every later one exactly 1.
struct OpenProbe {
  const LevelTopology& topology;
  // Cleared by the first call whatever its result, so each candidate needs a probe of its own.
  // Reusing one would hold the next candidate's first tile to the stricter test.
  bool first = true;
  bool operator()(GroundPoint p) {
    const bool open = open_tile(topology, p) && (first || floor_byte(topology, p) == 1);
    first = false;
    return open;
  }
};

// Cells are stored row by row with z as the row: column 12 of row 3 is at 3 * kGridSize + 12. A
// point off the grid, or beyond the end of a short height array, gives 0.
float floor_height(std::span<const float> heights, float x, float z) {
  const std::int32_t c = saturating_int(x), r = saturating_int(z);
  if (c < 0 || r < 0 || c >= kGridSize || r >= kGridSize) return 0;
  const std::size_t i = static_cast<std::size_t>(r) * kGridSize + static_cast<std::size_t>(c);
  return i < heights.size() ? heights[i] : 0;
}

// Walks the weights until the roll falls inside one. With weights 5, 4, 4, 3, 3, 3 a roll of 10
// becomes 5, then 1, and stops at index 2. A total of zero returns 0, which is no valid index into
// an empty table, so the callers test the total weight first.
std::uint32_t pick_set(std::span<const DecorSet> sets, std::uint32_t roll) {
  std::uint32_t total = 0;
  for (const DecorSet& s : sets) total += s.weight;
  if (total == 0) return 0;
  roll %= total;
  for (std::uint32_t i = 0; i < sets.size(); ++i) {
    if (roll < sets[i].weight) return i;
    roll -= sets[i].weight;
  }
  // Not reached while the weights sum without overflow, since the reduced roll is below that sum.
  return static_cast<std::uint32_t>(sets.size() - 1);
}

std::uint32_t total_weight(std::span<const DecorSet> sets) {
  std::uint32_t total = 0;
  for (const DecorSet& s : sets) total += s.weight;
  return total;
}

// ---- candidates

using Candidate = DecorCandidate;

std::int32_t quarter(float v) { return saturating_int(v * 4.0f); }

// `k` differs for each pass (11, 17 and 29), so one spot gets separate rolls in separate passes,
// while `salt` varies them with the level number.
std::uint32_t candidate_hash(GroundPoint p, std::int32_t salt, std::int32_t k) {
  return cell_hash(quarter(p.x) ^ salt, quarter(p.z) ^ k);
}
// Equals `candidate_hash` with a `k` of 0, which no pass uses for its rolls, so the place in the
// walk is hashed apart from the choice of set.
std::uint32_t order_key(GroundPoint p, std::int32_t salt) { return cell_hash(quarter(p.x) ^ salt, quarter(p.z)); }

void sort_by_order(std::vector<Candidate>& c) { order_decor_walk(c); }

GroundPoint flip(GroundPoint p) { return {-p.x, -p.z}; }

// Tries both ends of each wall span and both sides of the wall there, and keeps those where the
// floor lies in an inner corner. In the result `t` runs from the corner along the wall and `n`
// away from it.
std::vector<Candidate> corner_candidates(std::span<const WallLine> lines, const LevelTopology& topology,
                                         std::int32_t salt) {
  std::vector<Candidate> out;
  for (const WallLine& line : lines) {
    const GroundPoint tangent = wall_tangent(line), axis = wall_axis_normal(line);
    for (const WallSpan& span : line.spans) {
      if (span.end - span.start < 1.2f) continue;
      for (const bool at_start : {true, false}) {
        const GroundPoint p = wall_point(line, at_start ? span.start : span.end);
        // Points from the span's end back along the wall, so both ends are handled by the same
        // tests.
        const GroundPoint d = at_start ? tangent : flip(tangent);
        for (const GroundPoint n : {flip(axis), axis}) {
          OpenProbe open{topology};
          if (!open(p + d * 0.5f + n * 0.5f)) continue;
          // The tile past the wall's end and the tile behind the wall must both be closed;
          // otherwise the wall runs on beside open floor or stands free. These are later probes,
          // so an open tile whose floor byte is not 1 counts as closed here.
          if (open(p - d * 0.5f + n * 0.5f) || open(p + d * 0.5f - n * 0.5f)) continue;
          // Samples 25 points, from 0.4 to 2.4 in both directions, so that the whole area in front
          // of the corner is free for the set.
          bool room = true;
          for (const float a : {0.4f, 0.9f, 1.4f, 1.9f, 2.4f})
            for (const float b : {0.4f, 0.9f, 1.4f, 1.9f, 2.4f}) room = room && open(p + d * a + n * b);
          if (!room) continue;
          // The two walls meeting at a corner both visit it; the first visit keeps it.
          const GroundPoint inward = d + n;
          // The sum of both directions is the same whichever wall supplies which: (1, 0) with (0,
          // 1) and the swapped pair both give (1, 1). Corners that share a point but open into
          // different quadrants have different sums and are both kept.
          const bool seen = std::any_of(out.begin(), out.end(), [&](const Candidate& c) {
            const GroundPoint w = c.t + c.n;
            return distance_2d(c.p, p) < 0.01f && w.x == inward.x && w.z == inward.z;
          });
          if (!seen) out.push_back({p, d, n, order_key(p, salt)});
        }
      }
    }
  }
  sort_by_order(out);
  return out;
}

// Steps along each wall span and keeps the anchors with floor on one side and enough free space in
// front of it. In the result `n` points from the wall into the room.
std::vector<Candidate> wall_candidates(std::span<const WallLine> lines, const LevelTopology& topology,
                                       std::int32_t salt) {
  std::vector<Candidate> out;
  for (const WallLine& line : lines) {
    const GroundPoint t = wall_tangent(line), m = wall_axis_normal(line);
    for (const WallSpan& span : line.spans) {
      if (span.end - span.start < 1.2f) continue;
      // Anchors keep 1.3 from both ends, so a span shorter than 2.6 yields none. A span from 4 to
      // 10 yields 5.3, 6.3, 7.3 and 8.3.
      for (float a = span.start + 1.3f; a <= span.end - 1.3f; a += 1.0f) {
        const GroundPoint p = wall_point(line, a);
        const bool plus = open_tile(topology, p + m * 0.5f), minus = open_tile(topology, p - m * 0.5f);
        // With both sides open, or neither, there is no single side for the set to face, so the
        // anchor is dropped.
        if (plus == minus) continue;
        const GroundPoint n = plus ? m : flip(m);
        OpenProbe open{topology};
        // Five depths up to 2.35, each sampled at the anchor and 0.9 to either side, make 15
        // points that must all be open.
        bool room = true;
        for (const float c : {0.35f, 0.85f, 1.35f, 1.85f, 2.35f})
          room = room && open(p + n * c - t * 0.9f) && open(p + n * c) && open(p + n * c + t * 0.9f);
        if (room) out.push_back({p, t, n, order_key(p, salt)});
      }
    }
  }
  sort_by_order(out);
  return out;
}

std::vector<Candidate> scatter_tiles(const LevelTopology& topology, std::int32_t salt) {
  std::vector<Candidate> out;
  // Starting at 1 and ending at 110 keeps the four neighbours within 0 to 111.
  for (int r = 1; r <= 110; ++r)
    for (int c = 1; c <= 110; ++c) {
      const GroundPoint centre{static_cast<float>(c) + 0.5f, static_cast<float>(r) + 0.5f};
      OpenProbe open{topology};
      // The centre goes first and may have any floor byte; the four neighbours must have 1. The
      // directions stored with the tile are fillers, since the scatter pass turns its props by the
      // hash.
      if (open(centre) && open(centre + GroundPoint{1, 0}) && open(centre + GroundPoint{-1, 0}) &&
          open(centre + GroundPoint{0, 1}) && open(centre + GroundPoint{0, -1}))
        out.push_back({centre, {1, 0}, {0, 1}, order_key(centre, salt)});
    }
  sort_by_order(out);
  return out;
}

// ---- clearances

struct Clearances {
  // Views of lists owned by `place_dungeon_decor`, which must outlive this struct.
  std::span<const GroundPoint> raised, objects, niches;
};

// True when every item keeps 2.4 (plus its radius) from raised floor, 1.25 from game objects, 1.6 from niche
// anchors and `gap` beyond both radii from the props placed before.
bool clear_of(std::span<const PlacedDecorItem> items, const Clearances& keep, const DecorRun& run, float gap) {
  for (const PlacedDecorItem& item : items) {
    const GroundPoint p{item.x, item.z};
    const auto near = [&](std::span<const GroundPoint> points, float reach) {
      return std::any_of(points.begin(), points.end(), [&](GroundPoint q) { return distance_2d(p, q) < reach; });
    };
    // Distances run from the prop's centre: a radius of 0.5 needs 2.9 to raised floor, 1.75 to an
    // object and 2.1 to a niche. A distance exactly at the limit passes.
    if (near(keep.raised, item.radius + 2.4f) || near(keep.objects, item.radius + 1.25f) ||
        near(keep.niches, item.radius + 1.6f))
      return false;
    // `occupied` holds props already spawned, not the set under test, so items of one set may
    // stand as close together as their table says. With radii 0.5 and 0.7 and a gap of 0.6, the
    // centres must be 1.8 apart.
    for (const DecorRun::Footprint& o : run.occupied)
      if (distance_2d(p, {o.x, o.z}) < item.radius + o.radius + gap) return false;
  }
  return true;
}

// Where each set name was placed, for the 9-apart rule.
struct NamedSpots {
  std::vector<std::pair<std::string_view, GroundPoint>> spots;
  // Compares names rather than sets, so the "urns" of the storage group and those of the shrine
  // group keep apart as well.
  bool near(std::string_view name, GroundPoint p) const {
    return std::any_of(spots.begin(), spots.end(),
                       [&](const auto& s) { return s.first == name && distance_2d(s.second, p) < 9.0f; });
  }
};

std::string one_decimal(GroundPoint p) { return fmt::format("{:.1f} {:.1f}", p.x, p.z); }

}  // namespace

// Null means that the level type gets no decor at all.
const DecorLevelTable* decor_table_for(std::uint8_t level_type) {
  if (level_type == 1) return &kCathedral;
  if (level_type == 2 || level_type == 4) return &kCatacombs;
  return nullptr;
}

void order_decor_walk(std::vector<DecorCandidate>& candidates) {
  // The stable sort leaves candidates with equal keys in the order they were found, so ties do not
  // make the walk vary between runs.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const DecorCandidate& a, const DecorCandidate& b) { return a.order < b.order; });
}

std::vector<std::string_view> decor_model_names() {
  std::vector<std::string_view> names;
  const auto add = [&](std::span<const DecorSet> sets) {
    for (const DecorSet& set : sets)
      for (const DecorItem& item : set.items) names.push_back(item.model);
  };
  for (const DecorLevelTable* table : {&kCathedral, &kCatacombs}) {
    for (const std::span<const DecorSet> group : table->wall_groups) add(group);
    add(table->corner_sets);
    add(table->scatter_sets);
  }
  // `unique` removes neighbouring duplicates, so the names have to be sorted first. Duplicates are
  // expected, as several sets share models.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// Lays the whole set out or returns nothing: one unknown model, an item that would become too
// small or a blocked floor spot rejects it all. `max_depth` limits how far floor props reach out
// from the wall, and `corner` makes them start at the frame's origin instead of being centred on
// it.
std::optional<std::vector<PlacedDecorItem>> build_decor_set(const DecorGround& ground, std::span<const DecorItem> items,
                                                            const DecorFrame& frame, std::optional<float> max_depth,
                                                            bool corner) {
  const float s = ground.contract.scale;
  const GroundPoint o{frame.x, frame.z}, t{frame.tx, frame.tz}, n{frame.nx, frame.nz};
  // The previous prop's along-coordinate, unraised base and distance from the wall, for stacking.
  struct Laid {
    float along = 0, base = 0, height = 0, out = 0;
  };
  std::optional<Laid> previous;
  std::vector<PlacedDecorItem> out;
  for (const DecorItem& item : items) {
    const auto it = ground.contract.models.find(std::string(item.model));
    if (it == ground.contract.models.end()) return std::nullopt;
    const v2a_env::EnvModel& m = it->second;
    const float w = (m.bounds_max[0] - m.bounds_min[0]) * s, d = (m.bounds_max[2] - m.bounds_min[2]) * s;
    // A model clearly deeper than wide is turned so that its long side runs along the wall: 0.5
    // wide and 1.4 deep gives 1.4 along and 0.5 across. Within 15 percent of square it stays as it
    // is.
    const bool turned = d > 1.15f * w;
    const float across = turned ? w : d, along = turned ? d : w;
    const bool floor = item.mode == DecorMode::Floor;
    // The floor of 0.01 avoids a division by zero for a flat model. A size of 1.5 on a footprint
    // of 2.0 by 1.0 gives 0.75; a depth limit of 0.62 then lowers it to 0.62.
    float scale = std::min(item.size / std::max(std::max(across, along), 0.01f), item.max_scale);
    if (floor && max_depth) scale = std::min(scale, *max_depth / std::max(across, 0.01f));
    if (scale < 0.2f) return std::nullopt;
    const float scaled_along = along * scale, scaled_across = across * scale;
    Laid laid;
    switch (item.mode) {
      case DecorMode::Floor:
        // In a corner half the prop's length is added, so its edge and not its centre starts near
        // the side wall: a prop 1.6 long with an offset of 0.1 is centred at 0.95 and begins at
        // 0.15.
        laid.along = item.along + (corner ? scaled_along / 2.0f + 0.05f : 0.0f);
        laid.out = scaled_across / 2.0f + 0.05f;
        break;
      case DecorMode::WallHung:
        laid.along = item.along;
        laid.base = item.hang_height;
        laid.out = scaled_across / 2.0f + 0.02f;
        break;
      case DecorMode::Stacked:
        if (!previous) return std::nullopt;
        laid.along = previous->along + item.along;
        // Bases are kept without the floor's height, which is added once when the item is stored.
        // Adding it here too would count it twice for stacked props.
        laid.base = previous->base + previous->height;
        laid.out = previous->out;
        break;
    }
    const GroundPoint at = o + t * laid.along + n * (item.depth + laid.out);
    // Floor props need open floor at their centre and at 45 percent of their length to both sides,
    // so 0.72 each way for a length of 1.6. Hung and stacked props skip this test.
    if (floor) {
      OpenProbe open{ground.topology};
      if (!open(at) || !open(at + t * (0.45f * scaled_along)) || !open(at - t * (0.45f * scaled_along)))
        return std::nullopt;
    }
    // The angle follows the wall's normal: (0, 1) gives 0 degrees and (1, 0) gives 90. Turned
    // models add the quarter turn that brings their long side along the wall.
    float yaw = std::atan2(n.x, n.z) * 180.0f / std::numbers::pi_v<float> + (turned ? 90.0f : 0.0f) + item.yaw;
    // The sign of the cross product tells mirrored corners apart, so their turns mirror too: with
    // n (0, 1), t (1, 0) gives -22.5 and t (-1, 0) gives 22.5.
    if (corner) yaw += t.x * n.z > t.z * n.x ? -22.5f : 22.5f;
    laid.height = (m.bounds_max[1] - m.bounds_min[1]) * s * scale;
    out.push_back({item.flame, item.flame_height, std::string(item.model), at.x, at.z, yaw, scale,
                   laid.base + floor_height(ground.heights, at.x, at.z), laid.height,
                   std::max(scaled_along, scaled_across) / 2.0f});
    // Recorded for items of any mode, so a stacked item may itself carry the next one.
    previous = laid;
  }
  return out;
}

bool spawn_decor_set(EnvModelContext& ctx, std::span<const PlacedDecorItem> items, DecorRun& run) {
  // Flames are counted before anything is spawned, so a set over the limit is refused whole and
  // leaves no half-built group. A set without flames still passes when the limit is used up.
  const auto lit = static_cast<std::uint32_t>(std::count_if(
      items.begin(), items.end(), [](const PlacedDecorItem& i) { return i.flame != DecorFlameKind::None; }));
  if (run.counts.lit + lit > kMaxDecorFlames) return false;
  const float s = ctx.contract.scale;
  for (const PlacedDecorItem& item : items) {
    const auto it = ctx.contract.models.find(item.model);
    if (it != ctx.contract.models.end()) {
      const v2a_env::EnvModel& m = it->second;
      const float uniform = item.scale * s;
      const engine::Quat yaw = engine::Quat::from_rotation_y(item.yaw * std::numbers::pi_v<float> / 180.0f);
      Vec3 at{item.x, item.y, item.z};
      // The bookshelf's model is not centred: its footprint centre and bottom go to the item's place.
      if (item.model == "decor_bookshelf")
        at = at - yaw.rotate(Vec3{(m.bounds_min[0] + m.bounds_max[0]) * 0.5f * uniform, m.bounds_min[1] * uniform,
                                  (m.bounds_min[2] + m.bounds_max[2]) * 0.5f * uniform});
      const ecs::Entity e = spawn_streamed_model(ctx, m, "V2A dungeon decor " + item.model,
                                                 engine::Transform{at, yaw, Vec3::splat(uniform)});
      ctx.world.insert(e, DecorModel{});
      // Uses the position after the bookshelf's shift, so the bounds match the model where it was
      // spawned.
      if (item.height > 1.3f)
        ctx.world.insert(e, v2a_env::structure_from_bounds(m.bounds_min, m.bounds_max, at.x, at.z, item.yaw, uniform));
      ++run.counts.models;
    }
    if (item.flame != DecorFlameKind::None) {
      const FlameLook& look = flame_look(item.flame);
      // The flame sits over the prop's centre at its base plus the given share of its height: base
      // 0.8, height 0.3 and share 0.85 give 1.055.
      const ecs::Entity flame = spawn_light_anchor(
          ctx.world, ctx.root,
          engine::Transform{
              {item.x, item.y + item.height * item.flame_height, item.z}, engine::Quat{}, Vec3::splat(look.scale)},
          fmt::format("V2A decor flame {}", look.text), {look.colour, look.radius, look.light_kind});
      ctx.world.insert(flame, v2a_env::AtmosphereEmitter{0});
      ++run.counts.lit;
      // Candle racks count as candles.
      ++(item.flame == DecorFlameKind::Brazier ? run.counts.braziers : run.counts.candles);
    }
    // Later sets are tested against this footprint by `clear_of`, so it must be added for every
    // item of an accepted set.
    run.occupied.push_back({item.x, item.z, item.radius});
  }
  return true;
}

// Corners come first, then walls, then open floor; each pass works with the space and the flame
// allowance left by the one before. Returns zero counts when the level has no table, is an open
// floor, or the contract has no decor models.
DecorCounts place_dungeon_decor(EnvModelContext& ctx, const LevelAnalysis& analysis,
                                const v2a_env::CapturedLevel& captured, std::span<const ::HostEntity> entities) {
  const DecorLevelTable* table = decor_table_for(captured.level_type);
  if (!table || captured.open_floor) return {};
  // The models are sorted by name, so the first one not before "decor_" shows whether there are
  // any with that prefix. This is settled before the costly geometry work.
  const auto first = ctx.contract.models.lower_bound("decor_");
  if (first == ctx.contract.models.end() || !first->first.starts_with("decor_")) return {};

  const LevelGeometry level = LevelGeometry::of(captured);
  const LevelTopology topology = level_topology(analysis);
  const WallInputs inputs{analysis.wall_triangles, topology};
  const std::vector<WallLine> lines = collect_wall_lines(level, inputs);
  const std::vector<GroundPoint> raised = raised_floor_points(level);
  std::vector<GroundPoint> piers, sconces, niches, objects;
  for (const TopologySocket& s : find_topology_sockets(level, inputs))
    if (s.kind == TopologySocketKind::Pier || s.kind == TopologySocketKind::ChippedPier)
      piers.push_back({s.position.x, s.position.z});
  for (const WallAnchor& a : find_wall_sconce_anchors(level, inputs)) sconces.push_back({a.position.x, a.position.z});
  for (const WallAnchor& a : find_niche_anchors(level, inputs)) niches.push_back({a.position.x, a.position.z});
  for (const ::HostEntity& e : entities)
    if (e.kind == 3) objects.push_back({e.x, e.z});
  // Multiplied as unsigned, where overflow is well defined. Level 3 gives 23757 and level 0 gives
  // 0, which leaves the hashes unsalted.
  const auto salt = static_cast<std::int32_t>(static_cast<std::uint32_t>(captured.level_number) * 7919u);

  const DecorGround ground{ctx.contract, topology, analysis.height};
  const Clearances keep{raised, objects, niches};
  const auto log = module_logger(kModule);
  DecorRun run;
  NamedSpots named;
  const auto frame_of = [](const Candidate& c) { return DecorFrame{c.p.x, c.p.z, c.t.x, c.t.z, c.n.x, c.n.z}; };

  // Room corners.
  const std::uint32_t corner_total = total_weight(table->corner_sets);
  for (const Candidate& c : corner_candidates(lines, topology, salt)) {
    if (run.counts.corner_sets >= 36) break;
    const std::uint32_t h = candidate_hash(c.p, salt, 11);
    // Rolls from 0 to 89 pass, so nine corners in ten are tried.
    if (h % 100 > 89 || corner_total == 0) continue;
    const DecorSet& set = table->corner_sets[pick_set(table->corner_sets, h >> 8)];
    const auto items = build_decor_set(ground, set.items, frame_of(c), 1.05f, true);
    // The set is built before the tests because `clear_of` needs the final positions and radii of
    // its items.
    if (!items || named.near(set.name, c.p) || !clear_of(*items, keep, run, 0.6f)) continue;
    // A refusal for too many flames does not end the walk: later sets with fewer flames or none
    // can still be placed.
    if (!spawn_decor_set(ctx, *items, run)) continue;
    log->debug("V2A decor corner set {} at {}", set.name, one_decimal(c.p));
    named.spots.push_back({set.name, c.p});
    ++run.counts.corner_sets;
  }

  // Along the walls.
  for (const Candidate& c : wall_candidates(lines, topology, salt)) {
    if (run.counts.wall_sets >= 64) break;
    const std::uint32_t h = candidate_hash(c.p, salt, 17);
    if (h % 100 >= table->wall_chance || table->wall_groups.empty()) continue;
    if (std::any_of(piers.begin(), piers.end(), [&](GroundPoint q) { return distance_2d(q, c.p) < 1.0f; })) continue;
    // The group is drawn evenly and the set within it by weight, each from a differently shifted
    // part of the hash, so a group's total weight does not affect how often it appears.
    const std::span<const DecorSet> group = table->wall_groups[(h >> 8) % table->wall_groups.size()];
    if (total_weight(group) == 0) continue;
    const DecorSet& set = group[pick_set(group, h >> 12)];
    const auto items = build_decor_set(ground, set.items, frame_of(c), 0.62f, false);
    if (!items) continue;
    // Rejects a set with a raised item, such as a shield hung at 1.15, within 1.2 of a sconce,
    // where the two would crowd each other on the wall.
    const bool under_sconce = std::any_of(items->begin(), items->end(), [&](const PlacedDecorItem& i) {
      return i.y > 0.5f && std::any_of(sconces.begin(), sconces.end(), [&](GroundPoint q) {
               return distance_2d(q, {i.x, i.z}) < 1.2f;
             });
    });
    if (under_sconce || named.near(set.name, c.p) || !clear_of(*items, keep, run, 1.4f)) continue;
    if (!spawn_decor_set(ctx, *items, run)) continue;
    log->debug("V2A decor wall set {} at {}", set.name, one_decimal(c.p));
    named.spots.push_back({set.name, c.p});
    ++run.counts.wall_sets;
  }

  // Open floor.
  const std::uint32_t scatter_total = total_weight(table->scatter_sets);
  for (const Candidate& c : scatter_tiles(topology, salt)) {
    if (run.counts.floor_scatter >= 48) break;
    const std::uint32_t h = candidate_hash(c.p, salt, 29);
    if (h % 1000 >= table->scatter_value || scatter_total == 0) continue;
    const DecorSet& set = table->scatter_sets[pick_set(table->scatter_sets, h >> 10)];
    // Shifts the prop off the tile's centre by -0.2 to 0.19 on each axis: a remainder of 27 gives
    // 0.07.
    const GroundPoint at = c.p + GroundPoint{static_cast<float>((h >> 4) % 40) / 100.0f - 0.2f,
                                             static_cast<float>((h >> 12) % 40) / 100.0f - 0.2f};
    // A whole number of degrees from 0 to 359; the frame's two directions are built from its sine
    // and cosine and so stay perpendicular.
    const float theta = static_cast<float>((h >> 16) % 360) * std::numbers::pi_v<float> / 180.0f;
    auto items = build_decor_set(ground, set.items,
                                 {at.x, at.z, std::cos(theta), std::sin(theta), -std::sin(theta), std::cos(theta)},
                                 std::nullopt, false);
    if (!items) continue;
    // The layout pushed the item out from an imagined wall, so it is put back on the chosen point
    // and its floor height is read again there. The scatter sets hold one item each; several would
    // all land on the same point.
    for (PlacedDecorItem& i : *items) {
      i.x = at.x, i.z = at.z;
      i.y = floor_height(analysis.height, at.x, at.z);
    }
    // Open floor takes low props, up to 0.35 high, so whether a model is used here depends on its
    // scaled height.
    const bool low =
        std::all_of(items->begin(), items->end(), [](const PlacedDecorItem& i) { return i.height <= 0.35f; });
    if (!low || !clear_of(*items, keep, run, 1.2f)) continue;
    if (!spawn_decor_set(ctx, *items, run)) continue;
    log->debug("V2A decor scatter {} at {}", set.name, one_decimal(at));
    ++run.counts.floor_scatter;
  }
  return run.counts;
}

}  // namespace skarvendel_host::app::v2a_env_art
