/*
 * Measures how far a gait clip carries the body forward in one cycle, judged by how its planted
 * feet slide back beneath it. `update_stride` first links the glTF nodes into a parent-indexed
 * list, then `measure_stride` samples every animated node's position over the clip. The selection
 * functions narrow these tracks to feet, the nearest ancestor the feet share serves as the body,
 * and `validate_stride` turns their relative motion into a distance. Node indices are shared by
 * the node list, chains and tracks, and one sample index means the same moment in every track.
 */
#include "app/world/stride/stride.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>

#include "app/frame/log.hpp"

namespace skarvendel_host::app::stride {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::stride";

// Orders floats by their bits, so even NaN and signed zeros have a fixed place. For negative
// values the mask flips the lower 31 bits, reversing their order: -2 then sorts below -1 as an
// integer.
bool total_less(float a, float b) {
  const auto key = [](float f) {
    const auto bits = std::bit_cast<std::int32_t>(f);
    return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
  };
  return key(a) < key(b);
}

// An empty track gives infinity, which leaves a running minimum untouched; NaN heights are passed
// over.
float min_y(const Track& t) {
  float m = std::numeric_limits<float>::infinity();
  for (const engine::Vec3& p : t) m = std::min(m, p.y);
  return m;
}

// The diagonal of the box around a track; infinite for an empty track.
float extent(const Track& t) {
  if (t.empty()) return std::numeric_limits<float>::infinity();
  engine::Vec3 lo = t[0], hi = t[0];
  for (const engine::Vec3& p : t) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  const engine::Vec3 d{hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

std::string quoted(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) out += fmt::format("{}\"{}\"", i ? ", " : "", names[i]);
  return out + "]";
}

// The node's local transform at time t: its rest pose with each property the clip animates replaced.
engine::Transform local_at(const StrideNode& n, const engine::AnimationClip& clip, float t) {
  if (!n.target) return n.rest;
  return node_tables::animated_local(n.rest, clip.curves_for_target(*n.target), t);
}

// Forward travel must be at least 0.05 and at least twice the sideways drift: 1.2 forward allows
// 0.6 sideways. Backward motion and NaN in either value fail.
bool accepts(float forward, float lateral) {
  return std::isfinite(forward) && forward >= 0.05f && forward * 0.5f >= std::fabs(lateral);
}

}  // namespace

// Runs from the node itself up to its root, so the nearest ancestors come first. The length limit
// ends the walk if parent links form a loop, and an index outside the list gives an empty chain.
std::vector<std::size_t> ancestor_chain(std::span<const StrideNode> nodes, std::size_t node) {
  std::vector<std::size_t> chain;
  std::optional<std::size_t> at = node;
  while (at && *at < nodes.size() && chain.size() < nodes.size()) {
    chain.push_back(*at);
    at = nodes[*at].parent;
  }
  return chain;
}

// Gives nothing if a handle does not resolve, a child is not in `handles`, or the walk reaches a
// node twice. Targets must come out exactly as the loader derives them, or the clip's curves will
// not be found.
std::optional<std::vector<StrideNode>> stride_nodes(const std::vector<engine::Handle<engine::GltfNode>>& handles,
                                                    const engine::Assets<engine::GltfNode>& store) {
  std::vector<const engine::GltfNode*> resolved;
  for (const auto& h : handles) {
    const engine::GltfNode* n = store.get(h);
    if (!n) return std::nullopt;
    resolved.push_back(n);
  }
  // Children refer to nodes by handle; the position in `handles` becomes the index used everywhere
  // else.
  const auto index_of = [&](const engine::Handle<engine::GltfNode>& c) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < handles.size(); ++i)
      if (handles[i].id() == c.id()) return i;
    return std::nullopt;
  };
  std::vector<StrideNode> nodes = node_tables::stride_node_entries(resolved);
  std::vector<std::vector<std::size_t>> children(resolved.size());
  for (std::size_t k = 0; k < resolved.size(); ++k) {
    for (const auto& c : resolved[k]->children) {
      const auto child = index_of(c);
      if (!child) return std::nullopt;
      // A node listed under two parents keeps the later one here but stands in both child lists,
      // which the walk below detects.
      nodes[*child].parent = k;
      children[k].push_back(*child);
    }
  }
  // Targets as the engine's loader names them: the path of names from the animation root, a child
  // that shares its name with earlier siblings told apart by its place among them ("leg#1"). A root's
  // entry starts with an empty path: its own name begins it.
  std::vector<std::size_t> roots;
  for (std::size_t k = 0; k < nodes.size(); ++k)
    if (!nodes[k].parent) roots.push_back(k);
  std::vector<node_tables::StrideWalkEntry> stack = node_tables::stride_root_stack(std::move(roots));
  std::vector<bool> reached(nodes.size(), false);
  while (!stack.empty()) {
    node_tables::StrideWalkEntry v = std::move(stack.back());
    stack.pop_back();
    // A second arrival means the nodes do not form a tree, so a single name path cannot be given.
    if (v.node >= nodes.size() || reached[v.node]) return std::nullopt;
    reached[v.node] = true;
    if (v.path.empty()) v.path.push_back(nodes[v.node].name);
    // Being inside an animation root passes down to all descendants; nodes outside one get no
    // target and keep their rest pose.
    const bool inside = v.inside || resolved[v.node]->is_animation_root;
    if (inside) nodes[v.node].target = engine::AnimationTargetId::from_names(v.path);
    std::map<std::string, int> seen;
    for (std::size_t c : children[v.node]) {
      // Outside an animation root the path starts afresh at each child, so a root deeper in the
      // tree begins its path with its own name.
      std::vector<std::string> path = inside ? v.path : std::vector<std::string>{};
      const int before = seen[nodes[c].name]++;
      path.push_back(before == 0 ? nodes[c].name : fmt::format("{}#{}", nodes[c].name, before));
      stack.push_back({std::move(path), c, inside});
    }
  }
  return nodes;
}

// About 60 samples a second with both ends included, and never below 48: 1 s gives 61, while 0.5 s
// would give 31 and is raised to 48. The duration must be finite and not negative for the cast to
// be defined.
std::size_t stride_sample_count(float duration) {
  return std::max<std::size_t>(48, static_cast<std::size_t>(std::ceil(60.0 * duration)) + 1);
}

// Each check that fails returns early with only the duration set; `feet` and `stride` are filled
// together at the very end.
StrideMeasure measure_stride(std::span<const StrideNode> nodes, const engine::AnimationClip& clip) {
  StrideMeasure out;
  out.duration = clip.duration();
  const float duration = clip.duration();
  if (!std::isfinite(duration) || duration <= 0) return out;
  auto log = module_logger(kModule);
  std::vector<std::vector<std::size_t>> chains(nodes.size());
  std::vector<std::size_t> animated;
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    chains[k] = ancestor_chain(nodes, k);
    // One animated ancestor is enough, since it moves everything below it; a toe without curves
    // still counts under an animated leg.
    for (std::size_t a : chains[k])
      if (nodes[a].target && clip.curves().contains(*nodes[a].target)) {
        animated.push_back(k);
        break;
      }
  }
  if (animated.size() < 3) {
    log->debug("stride: {} animated nodes", animated.size());
    return out;
  }
  const std::size_t samples = stride_sample_count(duration);
  std::vector<Track> tracks(nodes.size());
  std::vector<std::optional<engine::Affine3>> cache(nodes.size());
  for (std::size_t i = 0; i < samples; ++i) {
    // Dividing by samples - 1 places the first sample at the clip's start and the last at its end.
    const float t = static_cast<float>(i) * duration / static_cast<float>(samples - 1);
    // The cached transforms hold for one moment only and must be dropped before the next.
    std::fill(cache.begin(), cache.end(), std::nullopt);
    for (std::size_t k : animated) {
      // From the root down, each node composed once per sample and reused by its descendants.
      const auto& chain = chains[k];
      for (std::size_t j = chain.size(); j-- > 0;) {
        const std::size_t n = chain[j];
        if (cache[n]) continue;
        const engine::Affine3 local = local_at(nodes[n], clip, t).compute_affine();
        // The parent is the next entry in the chain; walking from the root end guarantees that it
        // is already composed.
        cache[n] = j + 1 < chain.size() ? *cache[chain[j + 1]] * local : local;
      }
      tracks[k].push_back(cache[k]->translation);
    }
  }
  float lowest = std::numeric_limits<float>::infinity();
  for (std::size_t k : animated) lowest = std::min(lowest, min_y(tracks[k]));
  // The highest average height of a node above the lowest point stands for the model's size, so
  // the limits below scale with the model.
  float height = 0;
  for (std::size_t k : animated) {
    double sum = 0;
    for (const engine::Vec3& p : tracks[k]) sum += p.y;
    height = std::max(height, static_cast<float>(sum / static_cast<double>(tracks[k].size())) - lowest);
  }
  // A flat or NaN height would make every relative limit meaningless.
  if (!(height > 0)) return out;
  std::vector<std::size_t> moving;
  for (std::size_t k : animated)
    if (extent(tracks[k]) > 0.05f * height) moving.push_back(k);
  // The floor is taken again from moving nodes alone, so a still node lying lower cannot hide the
  // feet. At a height of 1.8, moving means a box diagonal above 0.09.
  float floor = std::numeric_limits<float>::infinity();
  for (std::size_t k : moving) floor = std::min(floor, min_y(tracks[k]));
  std::vector<std::size_t> low = select_floor_contacts(std::move(moving), tracks, floor, height);
  // Measured after the floor test, so a widely swinging hand does not raise the bar for the feet.
  float widest = 0;
  for (std::size_t k : low) widest = std::max(widest, extent(tracks[k]));
  const std::vector<std::size_t> feet = select_swinging_feet(std::move(low), tracks, widest);
  if (feet.size() < 2) {
    log->debug("stride: {} feet reach the floor", feet.size());
    return out;
  }
  std::vector<std::vector<std::size_t>> others;
  for (std::size_t f = 1; f < feet.size(); ++f) others.push_back(chains[feet[f]]);
  const auto body = find_feet_common_ancestor(chains[feet[0]], feet, others);
  if (!body) return out;
  const bool body_animated = std::find(animated.begin(), animated.end(), *body) != animated.end();
  // Only differences between samples are used, so a body that never moves can be a constant track.
  // It still needs one entry per sample, because `validate_stride` rejects unequal lengths.
  const Track body_track = body_animated ? tracks[*body] : Track(samples, engine::Vec3{0, 0, 0});
  std::vector<Track> feet_tracks;
  std::vector<std::string> names;
  for (std::size_t f : feet) {
    feet_tracks.push_back(tracks[f]);
    names.push_back(nodes[f].name);
  }
  const auto [accepted, stride] = validate_stride(feet_tracks, body_track, height);
  if (!accepted) {
    log->debug("stride: no stride with feet {} under {}", quoted(names), nodes[*body].name);
    return out;
  }
  // The names are moved out only here, since the rejection message above still reads them.
  out.feet = std::make_shared<const std::vector<std::string>>(std::move(names));
  out.stride = stride;
  return out;
}

// No value means the nodes could not be resolved; a result without feet means that they were, but
// no stride was found.
std::optional<StrideMeasure> update_stride(const engine::Gltf& gltf, const engine::Assets<engine::GltfNode>& store,
                                           const engine::AnimationClip& clip) {
  auto nodes = stride_nodes(gltf.nodes, store);
  if (!nodes) return std::nullopt;
  return measure_stride(*nodes, clip);
}

// A planted foot stands still on the ground, so the body's true step is its own motion minus the
// foot's: with the body at rest and the foot going from z 0.30 to 0.27, forward grows by 0.03.
// Every support track must be at least as long as `body`, as the indexing is unchecked.
PlantedSums stride_planted_sums(std::span<const Track* const> support, const Track& body, float floor,
                                float tolerance) {
  PlantedSums sums;
  if (support.empty() || body.size() < 2) return sums;
  for (std::size_t i = 0; i + 1 < body.size(); ++i) {
    // The lowest foot at the step's start carries the weight; on equal heights the earlier one
    // stays.
    const Track* foot = support[0];
    for (std::size_t s = 1; s < support.size(); ++s)
      if (total_less((*support[s])[i].y, (*foot)[i].y)) foot = support[s];
    // Both ends of the step must be near the floor, which leaves out touchdown and lift-off.
    if ((*foot)[i].y - floor > tolerance || (*foot)[i + 1].y - floor > tolerance) continue;
    sums.forward += (body[i + 1].z - body[i].z) - ((*foot)[i + 1].z - (*foot)[i].z);
    sums.lateral += (body[i + 1].x - body[i].x) - ((*foot)[i + 1].x - (*foot)[i].x);
    ++sums.planted;
  }
  return sums;
}

// Tries all feet together first, then each foot alone if too few steps are planted or the result
// is not accepted.
std::pair<bool, float> validate_stride(std::span<const Track> feet, const Track& body, float height) {
  if (body.size() < 3 || feet.empty()) return {false, 0.0f};
  for (const Track& f : feet)
    if (f.size() != body.size()) return {false, 0.0f};
  auto log = module_logger(kModule);
  const std::size_t samples = body.size();
  const float spread = static_cast<float>(samples - 1);
  std::vector<const Track*> all;
  float floor = std::numeric_limits<float>::infinity();
  for (const Track& f : feet) {
    all.push_back(&f);
    floor = std::min(floor, min_y(f));
  }
  PlantedSums sums;
  bool enough = false;
  // The tolerance widens from 2.5% to 5% and 10% of the height, stopping once planted steps reach
  // a quarter of the samples. Each round replaces the sums rather than adding to them.
  for (float m : {1.0f, 2.0f, 4.0f}) {
    sums = stride_planted_sums(all, body, floor, std::max(0.025f * height * m, 0.001f));
    if (4 * sums.planted >= samples) {
      enough = true;
      break;
    }
  }
  if (!enough) {
    log->debug("stride: feet on the floor in only {} of {} samples", sums.planted, samples);
  } else {
    // Extends the planted part to the whole cycle: with 61 samples, 40 planted steps covering 0.8
    // become 0.8 * 60 / 40 = 1.2.
    const float scale = spread / static_cast<float>(sums.planted);
    const float forward = sums.forward * scale, lateral = sums.lateral * scale;
    if (accepts(forward, lateral)) return {true, forward};
    log->debug("stride: forward {:.3f}, lateral {:.3f} per cycle under the lowest point", forward, lateral);
  }
  std::optional<float> best;
  for (const Track& f : feet) {
    const Track* only[] = {&f};
    // Alone, a foot is measured from its own lowest point, so feet at different heights can each
    // count as planted. A tenth of the samples is enough here, and the longest accepted stride
    // wins.
    const PlantedSums s = stride_planted_sums(only, body, min_y(f), std::max(0.025f * height, 0.001f));
    if (10 * s.planted < samples || s.planted == 0) continue;
    const float scale = spread / static_cast<float>(s.planted);
    const float forward = s.forward * scale, lateral = s.lateral * scale;
    if (accepts(forward, lateral) && (!best || forward > *best)) best = forward;
  }
  if (best) return {true, *best};
  log->debug("stride: no foot slides back under the body");
  return {false, 0.0f};
}

std::vector<std::size_t> select_floor_contacts(std::vector<std::size_t> candidates, std::span<const Track> tracks,
                                               float lowest, float height) {
  // Keeps nodes whose lowest point is less than 8% of the height above the floor: 0.144 at a
  // height of 1.8. An index without a track is dropped, as is a NaN distance.
  std::erase_if(candidates, [&](std::size_t k) {
    const float m = k < tracks.size() ? min_y(tracks[k]) : std::numeric_limits<float>::infinity();
    return !(height * 0.08f > m - lowest);
  });
  return candidates;
}

std::vector<std::size_t> select_swinging_feet(std::vector<std::size_t> nodes, std::span<const Track> tracks,
                                              float largest_swing) {
  // A foot must swing at least 35% as far as the widest: 0.21 when that is 0.6. This removes low
  // nodes that merely tremble. Here an index without a track counts as infinitely large and stays,
  // unlike in the floor test.
  std::erase_if(nodes, [&](std::size_t k) {
    const float d = k < tracks.size() ? extent(tracks[k]) : std::numeric_limits<float>::infinity();
    return !(d >= largest_swing * 0.35f);
  });
  return nodes;
}

std::optional<std::size_t> find_feet_common_ancestor(std::span<const std::size_t> first_chain,
                                                     std::span<const std::size_t> feet,
                                                     std::span<const std::vector<std::size_t>> other_chains) {
  // The chain climbs from the first foot, so the first shared node is the nearest one. Feet are
  // skipped because an ankle above a toe may itself be a foot and must not serve as the body.
  for (std::size_t n : first_chain) {
    if (std::find(feet.begin(), feet.end(), n) != feet.end()) continue;
    if (std::all_of(other_chains.begin(), other_chains.end(),
                    [&](const auto& chain) { return std::find(chain.begin(), chain.end(), n) != chain.end(); }))
      return n;
  }
  return std::nullopt;
}

}  // namespace skarvendel_host::app::stride
