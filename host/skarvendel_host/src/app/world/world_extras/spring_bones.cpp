/*
 * Reads spring chains from a glTF's extras, ties them to the spawned scene and swings them every
 * frame. simulate_spring_bones drives the rest: once the glTF is loaded and the placement has
 * children, it parses with read_spring_bones and binds, a single time per placement. From then on
 * it works out each chain's parent transform and world capsules, has step_spring_chain advance the
 * joints, and writes the returned local rotations to the joint entities. The motion is remembered
 * in SpringJointState as world-space tail positions of the last two steps.
 */
#include "app/world/world_extras/spring_bones.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "app/world/scene_routines/scene_routines.hpp"
#include "engine/render/world_query.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::world_extras {

namespace {

using engine::Quat;
using engine::Vec3;
using nlohmann::json;

constexpr std::string_view kModule = "skarvendel_host::app::world_extras";
constexpr std::string_view kBlock = "SKARVENDEL_springBone";

// A whole JSON number in 0..count - 1.
std::optional<std::uint32_t> index_in(const json* v, std::size_t count) {
  if (!v || !v->is_number()) return std::nullopt;
  const double d = v->get<double>();
  // With a count of 3, 2.0 gives 2, while -1, 2.5 and 3 are refused. The negated comparison
  // refuses NaN as well, and the range is tested before the cast to an integer.
  if (!(d >= 0) || d != std::floor(d) || d >= static_cast<double>(count)) return std::nullopt;
  return static_cast<std::uint32_t>(d);
}
// A JSON number finite as a 32-bit float.
std::optional<float> number(const json* v) {
  if (!v || !v->is_number()) return std::nullopt;
  const auto f = static_cast<float>(v->get<double>());
  if (!std::isfinite(f)) return std::nullopt;
  return f;
}
// Accepts exactly three numbers; a shorter or longer array is refused rather than padded or cut.
std::optional<Vec3> three(const json* v) {
  if (!v || !v->is_array() || v->size() != 3) return std::nullopt;
  const auto x = number(&(*v)[0]), y = number(&(*v)[1]), z = number(&(*v)[2]);
  if (!x || !y || !z) return std::nullopt;
  return Vec3{*x, *y, *z};
}
// Gives null for a value that is not an object as well as for a missing key, so malformed input
// shows up as a null pointer instead of an exception. The result must be tested before it is
// dereferenced for a further lookup.
const json* member(const json& o, std::string_view key) {
  if (!o.is_object()) return nullptr;
  const auto it = o.find(key);
  return it == o.end() ? nullptr : &*it;
}

// Equals the inverse only for a unit quaternion, which is what the callers pass.
Quat conjugate(Quat q) { return {-q.x, -q.y, -q.z, q.w}; }

Vec3 closest_on_segment(Vec3 a, Vec3 b, Vec3 p) {
  const Vec3 ab = b - a;
  const float l2 = ab.length_squared();
  // A capsule whose two ends coincide acts as a sphere around that point; returning here also
  // avoids dividing by zero.
  if (l2 <= 0) return a;
  return a + ab * std::clamp((p - a).dot(ab) / l2, 0.0f, 1.0f);
}

// The point at `length` from `from` towards `to` (`to` itself when it lies on `from`).
Vec3 at_length(Vec3 from, Vec3 to, float length) {
  const Vec3 d = to - from;
  const float n = d.length();
  return n > 0 && std::isfinite(n) ? from + d * (length / n) : to;
}

}  // namespace

// Has three outcomes: an error text for bad data, an empty optional when there are no extras or no
// spring block, and the spec otherwise. Colliders are read before groups and groups before
// springs, because each stage checks its indices against the one before. The first fault refuses
// the whole block, unlike bind, which drops single chains.
std::expected<std::optional<SpringBoneSpec>, std::string> read_spring_bones(std::string_view extras,
                                                                            std::size_t nodes) {
  if (extras.empty()) return std::nullopt;
  // With exceptions turned off, a syntax error comes back as a discarded value, which the next
  // line turns into the error result.
  const json doc = json::parse(extras, nullptr, false);
  if (doc.is_discarded()) return std::unexpected("the extras are not valid JSON");
  const json* block = member(doc, kBlock);
  if (!block) return std::nullopt;
  const auto fail = [](std::string why) { return std::unexpected(fmt::format("{}: {}", kBlock, why)); };
  const json *colliders = member(*block, "colliders"), *groups = member(*block, "colliderGroups"),
             *springs = member(*block, "springs");
  if (!colliders || !colliders->is_array() || !groups || !groups->is_array() || !springs || !springs->is_array())
    return fail("colliders, colliderGroups and springs must be arrays");
  SpringBoneSpec out;
  if (const json* floor = member(*block, "floor")) {
    const auto f = number(floor);
    if (!f) return fail("the floor is not a number");
    out.floor = *f;
  }
  for (std::size_t i = 0; i < colliders->size(); ++i) {
    const json& c = (*colliders)[i];
    const json* capsule = member(c, "shape") ? member(*member(c, "shape"), "capsule") : nullptr;
    const auto node = index_in(member(c, "node"), nodes);
    const auto offset = capsule ? three(member(*capsule, "offset")) : std::nullopt;
    const auto tail = capsule ? three(member(*capsule, "tail")) : std::nullopt;
    const auto radius = capsule ? number(member(*capsule, "radius")) : std::nullopt;
    if (!capsule || !node || !offset || !tail || !radius || *radius < 0)
      return fail(fmt::format("collider {} is not a capsule on a node", i));
    out.colliders.push_back({*node, *offset, *tail, *radius});
  }
  std::vector<std::vector<std::uint32_t>> group_colliders;
  for (std::size_t g = 0; g < groups->size(); ++g) {
    const json* list = member((*groups)[g], "colliders");
    if (!list || !list->is_array()) return fail(fmt::format("collider group {} has no colliders array", g));
    auto& kept = group_colliders.emplace_back();
    for (const json& c : *list) {
      const auto index = index_in(&c, out.colliders.size());
      if (!index) return fail(fmt::format("collider group {} names a missing collider", g));
      kept.push_back(*index);
    }
  }
  for (std::size_t i = 0; i < springs->size(); ++i) {
    const json& s = (*springs)[i];
    const std::string p = fmt::format("spring {}", i);
    SpringChainSpec chain;
    const auto parent = index_in(member(s, "parentNode"), nodes);
    const json* joints = member(s, "joints");
    // Two joints are the least that make a bone: the last joint only marks where the bone before
    // it ends.
    if (!parent || !joints || !joints->is_array() || joints->size() < 2)
      return fail(p + " needs a parentNode and at least two joints");
    chain.parent = *parent;
    for (std::size_t j = 0; j < joints->size(); ++j) {
      const json& o = (*joints)[j];
      SpringJointSpec joint;
      const auto node = index_in(member(o, "node"), nodes);
      if (!node) return fail(p + " has a joint without a valid node");
      joint.node = *node;
      // The last joint moves no bone, so it needs a node and nothing else; its physics values are
      // not read even when present.
      if (j + 1 < joints->size()) {
        const auto hit = number(member(o, "hitRadius")), stiffness = number(member(o, "stiffness")),
                   gravity = number(member(o, "gravityPower")), drag = number(member(o, "dragForce"));
        if (!hit || !stiffness || !gravity || !drag)
          return fail(p + " has a joint without hitRadius, stiffness, gravityPower and dragForce");
        joint.hit_radius = *hit, joint.stiffness = *stiffness, joint.gravity_power = *gravity, joint.drag = *drag;
        if (const json* dir = member(o, "gravityDir")) {
          const auto d = three(dir);
          if (!d) return fail(p + " has a bad gravityDir");
          joint.gravity_dir = *d;
        }
        // Unit length leaves the strength of the pull to gravityPower alone. A zero vector stays
        // zero, which means no gravity for this joint.
        if (const float n = joint.gravity_dir.length(); n > 0) joint.gravity_dir = joint.gravity_dir * (1.0f / n);
        if (const json* angle = member(o, "maxAngle")) {
          const auto a = number(angle);
          if (!a || *a < 0 || *a > 180) return fail(p + " has a maxAngle outside 0..180");
          // The cosine is stored so that the step can compare it with a dot product directly: 60
          // degrees becomes 0.5, and 180 becomes about -1, which leaves the bone free.
          joint.max_angle_cos = std::cos(*a * 3.14159265f / 180.0f);
        }
      }
      chain.joints.push_back(joint);
    }
    const json* spring_groups = member(s, "colliderGroups");
    if (!spring_groups || !spring_groups->is_array()) return fail(p + " has no colliderGroups array");
    for (const json& g : *spring_groups) {
      const auto group = index_in(&g, group_colliders.size());
      if (!group) return fail(p + " names a missing collider group");
      // Groups are flattened into one list per chain. A collider named by two groups appears twice
      // and is then tested twice in each step.
      chain.colliders.insert(chain.colliders.end(), group_colliders[*group].begin(), group_colliders[*group].end());
    }
    if (const json* blend = member(s, "parentBlend"); blend && !blend->is_null()) {
      if (!blend->is_array() || blend->empty()) return fail(p + ": parentBlend must be a non-empty array");
      float sum = 0;
      for (const json& b : *blend) {
        const auto node = index_in(member(b, "node"), nodes);
        const auto weight = number(member(b, "weight"));
        const json* rest = member(b, "restOffset");
        const auto translation = rest ? three(member(*rest, "translation")) : std::nullopt;
        const json* rotation = rest ? member(*rest, "rotation") : nullptr;
        std::optional<Quat> q;
        if (rotation && rotation->is_array() && rotation->size() == 4) {
          const auto x = number(&(*rotation)[0]), y = number(&(*rotation)[1]), z = number(&(*rotation)[2]),
                     w = number(&(*rotation)[3]);
          if (x && y && z && w) q = Quat{*x, *y, *z, *w}.normalize();
        }
        if (!node || !weight || *weight < 0 || !translation || !q) return fail(p + " has a bad parentBlend entry");
        chain.parent_blend.push_back({*node, *weight, *translation, *q});
        sum += *weight;
      }
      // The tolerance lets rounded weights through: three times 0.3333 sums to 0.9999 and passes,
      // while 0.5 and 0.4 are refused.
      if (std::abs(sum - 1.0f) > 0.001f) return fail(p + ": parentBlend weights must sum to 1");
      // Puts the heaviest node first, because chain_parent lines up the signs of the later
      // rotations with the sum begun by the first.
      std::stable_sort(chain.parent_blend.begin(), chain.parent_blend.end(),
                       [](const auto& a, const auto& b) { return a.weight > b.weight; });
    }
    out.springs.push_back(std::move(chain));
  }
  return out;
}

// Walks the chain from its parent to its tip and returns one local rotation per joint, updating
// the tails in joints on the way. Each joint starts from its rest pose under the parent solved
// just before it, so the order of the joints matters. Within a joint the limits run as colliders,
// floor, then angle, and a later one prevails where they conflict.
std::vector<Quat> step_spring_chain(const SpringChainSpec& spec, std::vector<SpringJointState>& joints,
                                    const engine::Affine3& parent_world, std::span<const WorldCapsule> colliders,
                                    float floor, float dt) {
  std::vector<Quat> out;
  out.reserve(joints.size());
  engine::Affine3 parent = parent_world;
  for (std::size_t i = 0; i < joints.size(); ++i) {
    SpringJointState& j = joints[i];
    Vec3 parent_scale, parent_position;
    Quat parent_rotation;
    parent.to_scale_rotation_translation(parent_scale, parent_rotation, parent_position);
    const Vec3 position = parent.transform_point(j.rest.translation);
    const Quat rest_world = parent_rotation * j.rest.rotation;
    const Vec3 scale{parent_scale.x * j.rest.scale.x, parent_scale.y * j.rest.scale.y, parent_scale.z * j.rest.scale.z};
    Quat world = rest_world;
    // The bone is the next joint's rest translation, given in this joint's space, so the scale is
    // applied per axis before the rotation takes it to world space.
    const Vec3 bone = rest_world.rotate({j.bone.x * scale.x, j.bone.y * scale.y, j.bone.z * scale.z});
    const float length = bone.length();
    // The last joint, and a bone too short or not finite, skips the simulation and keeps its rest
    // rotation; the division by length below relies on this.
    if (i + 1 < joints.size() && i < spec.joints.size() && length > 1e-6f && std::isfinite(length)) {
      const SpringJointSpec& s = spec.joints[i];
      const float hit = i + 1 < spec.joints.size() ? spec.joints[i].hit_radius : 0.0f;
      const Vec3 rest_dir = bone * (1.0f / length);
      if (!j.started) {
        // Both tails start at the rest position, so the first step carries no speed over from
        // unset values.
        j.tail = j.previous = position + bone;
        j.started = true;
      }
      // The speed is not stored but taken from the last two tails. With a drag of 0.4, a tail that
      // moved 0.10 in the last step carries on by 0.06, and stiffness and gravity then add their
      // pull for this step.
      Vec3 next = j.tail + (j.tail - j.previous) * (1.0f - std::clamp(s.drag, 0.0f, 1.0f)) +
                  rest_dir * (s.stiffness * dt) + s.gravity_dir * (s.gravity_power * dt);
      // The sum above may stretch or shorten the bone, so the tail is brought back to its length
      // before anything is tested against it.
      next = at_length(position, next, length);
      for (const WorldCapsule& c : colliders) {
        const Vec3 nearest = closest_on_segment(c.a, c.b, next);
        const float reach = c.radius + hit;
        // The tail is first pushed straight out to the capsule's surface, widened by the hit
        // radius, and then brought back to the bone's length. Capsules are handled one after
        // another, each starting from the tail the previous one left.
        if ((next - nearest).length() < reach) next = at_length(position, at_length(nearest, next, reach), length);
      }
      if (next.y < floor + hit) {
        // On the floor at the bone's length, in the direction it reached across; out of reach of the floor
        // it points straight up.
        const float dy = floor + hit - position.y;
        const Vec3 across = Vec3{next.x - position.x, 0, next.z - position.z}.normalize_or_zero();
        next = std::abs(dy) < length && across.length_squared() > 0
                   ? position + across * std::sqrt(length * length - dy * dy) + Vec3{0, dy, 0}
                   : at_length(position, Vec3{position.x, floor + hit, position.z}, length);
      }
      Vec3 dir = (next - position) * (1.0f / length);
      if (s.max_angle_cos > -1.0f && dir.dot(rest_dir) < s.max_angle_cos) {
        // Turned back to the limit, in the plane of the rest direction and the new one.
        const Vec3 across = (dir - rest_dir * dir.dot(rest_dir)).normalize_or_zero();
        // At a limit of 60 degrees the new direction is 0.5 of the rest direction plus 0.866 of
        // the sideways one, again of unit length. A bone pointing exactly opposite to rest has no
        // sideways part and returns to rest.
        const float sine = std::sqrt(std::max(0.0f, 1.0f - s.max_angle_cos * s.max_angle_cos));
        dir = across.length_squared() > 0 ? rest_dir * s.max_angle_cos + across * sine : rest_dir;
        next = position + dir * length;
      }
      // Falls back to the rest position, because a tail that is not finite would be stored and
      // spoil every later step.
      if (!std::isfinite(next.x) || !std::isfinite(next.y) || !std::isfinite(next.z)) next = position + bone;
      // The stored tail already includes the corrections, so being pushed by a capsule or the
      // floor also changes the speed of the next step.
      j.previous = j.tail;
      j.tail = next;
      // The turn is measured from the rest direction each time, not added to the last result, so
      // rounding errors and twist do not build up over the frames.
      world = scene_routines::rotation_arc(rest_dir, (next - position) * (1.0f / length)) * rest_world;
    }
    // Transforms hold rotations relative to the parent, so the parent's world rotation is taken
    // out again.
    const Quat local = (conjugate(parent_rotation) * world).normalize();
    out.push_back(local);
    // Passes on the swung rotation instead of the rest one, so the next joint hangs from where
    // this bone really ended.
    parent = engine::Affine3::from_scale_rotation_translation(scale, world, position);
  }
  return out;
}

namespace {

// The parent world transform of a chain: its parent node's, or the weighted blend of its blend nodes' with
// their rest offsets.
std::optional<engine::Affine3> chain_parent(ecs::World& world, const SpringChainSpec& spec, ecs::Entity parent,
                                            std::span<const ecs::Entity> blend) {
  const auto* own = world.get<engine::GlobalTransform>(parent);
  if (spec.parent_blend.empty() || blend.size() != spec.parent_blend.size())
    return own ? std::optional(own->affine) : std::nullopt;
  Vec3 position{}, scale{};
  Quat rotation{0, 0, 0, 0};
  for (std::size_t k = 0; k < blend.size(); ++k) {
    const auto* g = world.get<engine::GlobalTransform>(blend[k]);
    // A single blend node without a transform gives up the whole blend and uses the parent node;
    // blending the remaining ones would leave weights that no longer sum to 1.
    if (!g) return own ? std::optional(own->affine) : std::nullopt;
    const SpringParentBlendSpec& b = spec.parent_blend[k];
    const engine::Affine3 a =
        g->affine * engine::Affine3::from_scale_rotation_translation({1, 1, 1}, b.rotation, b.translation);
    Vec3 s, t;
    Quat r;
    a.to_scale_rotation_translation(s, r, t);
    // A quaternion and its negative describe the same rotation, but adding the two would cancel
    // out, so each one is flipped to the side of the sum so far.
    if (rotation.dot(r) < 0) r = -r;
    position = position + t * b.weight;
    scale = scale + s * b.weight;
    rotation = rotation + r * b.weight;
  }
  // Position and scale need no division because the reader has checked that the weights sum to 1;
  // the summed rotation does need to be brought back to unit length.
  return engine::Affine3::from_scale_rotation_translation(scale, rotation.normalize(), position);
}

// The entities of the placement's scene by glTF node index, once the scene has spawned.
std::unordered_map<std::uint32_t, ecs::Entity> scene_nodes(ecs::World& world, ecs::Entity root) {
  std::unordered_map<std::uint32_t, ecs::Entity> out;
  std::vector<ecs::Entity> stack{root};
  while (!stack.empty()) {
    const ecs::Entity e = stack.back();
    stack.pop_back();
    // If two entities carry the same node index, the first one visited is kept, as emplace does
    // not overwrite.
    if (const auto* node = world.get<engine::GltfNodeIndex>(e)) out.emplace(node->index, e);
    if (const auto* children = world.get<ecs::Children>(e))
      for (const ecs::Entity c : *children) stack.push_back(c);
  }
  return out;
}

// Binds the springs to the scene's entities: each joint the child of the one before (the first of the
// parent), of unit scale, each bone of some length. A chain that does not fit is left out and logged.
void bind(ecs::World& world, ecs::Entity root, PlacementSprings& springs) {
  const auto nodes = scene_nodes(world, root);
  const auto entity = [&](std::uint32_t n) -> std::optional<ecs::Entity> {
    const auto it = nodes.find(n);
    return it == nodes.end() ? std::nullopt : std::optional(it->second);
  };
  // A collider whose node is not found still takes a slot, so that the indices in the chains keep
  // matching the spec.
  for (const SpringColliderSpec& c : springs.spec.colliders)
    springs.colliders.push_back(entity(c.node).value_or(ecs::Entity{}));
  // These lists run parallel to the spec's springs. A chain that is left out stays empty, which is
  // how the simulation knows to skip it.
  springs.chains.assign(springs.spec.springs.size(), {});
  springs.parents.assign(springs.spec.springs.size(), ecs::Entity{});
  springs.blend_parents.assign(springs.spec.springs.size(), {});
  for (std::size_t s = 0; s < springs.spec.springs.size(); ++s) {
    const SpringChainSpec& spec = springs.spec.springs[s];
    const auto parent = entity(spec.parent);
    std::vector<SpringJointState> chain;
    std::string fault;
    std::optional<ecs::Entity> above = parent;
    for (const SpringJointSpec& joint : spec.joints) {
      const auto e = entity(joint.node);
      const auto* child_of = e ? world.get<ecs::ChildOf>(*e) : nullptr;
      const auto* rest = e ? world.get<engine::Transform>(*e) : nullptr;
      if (!e || !above || !child_of || child_of->parent != *above || !rest) {
        fault = fmt::format("node {} is not the child of the joint before it", joint.node);
        break;
      }
      if (std::abs(rest->scale.x - 1) > 0.001f || std::abs(rest->scale.y - 1) > 0.001f ||
          std::abs(rest->scale.z - 1) > 0.001f) {
        fault = "spring joints must have unit scale";
        break;
      }
      if (!chain.empty()) {
        // The squared length is tested, so 1e-12 stands for a bone of 1e-6, the same limit below
        // which the step does not simulate.
        if (rest->translation.length_squared() < 1e-12f) {
          fault = "a zero length bone";
          break;
        }
        // A joint's bone is known only once its child is reached, so it is filled in one pass
        // later; the last joint's stays zero.
        chain.back().bone = rest->translation;
      }
      // The rest pose is copied here, before the first step overwrites the entity's rotation.
      // Reading it again later would take a swung pose for rest.
      chain.push_back({*e, *rest, {}, {}, {}, false});
      above = e;
    }
    if (!fault.empty()) {
      module_logger(kModule)->warn("spring bones: spring {} of a placement mesh is left out: {}", s, fault);
      continue;
    }
    for (const SpringParentBlendSpec& b : spec.parent_blend)
      springs.blend_parents[s].push_back(entity(b.node).value_or(ecs::Entity{}));
    springs.chains[s] = std::move(chain);
    // The parent is known to exist here: without it the first joint would have failed the test
    // above, and the reader requires at least two joints.
    springs.parents[s] = *parent;
  }
}

}  // namespace

void simulate_spring_bones(ecs::World& world) {
  const auto* gltfs = world.get_resource<engine::Assets<engine::Gltf>>();
  const auto* time = world.get_resource<engine::Time>();
  if (!gltfs || !time) return;
  // A long frame moves the springs as a twentieth of a second does, so that they do not fly apart.
  const float dt = std::clamp(time->delta_secs(), 0.0f, 0.05f);
  // The placements are gathered first, so their components are changed after the query has
  // finished.
  std::vector<ecs::Entity> roots;
  engine::render::detail::for_each<ecs::Entity, ecs::With<PlacementSprings>>(
      world, [&](ecs::Entity e) { roots.push_back(e); });
  for (const ecs::Entity root : roots) {
    auto* springs = world.get_mut<PlacementSprings>(root);
    if (!springs) continue;
    if (!springs->bound) {
      const engine::Gltf* gltf = gltfs->get(springs->gltf);
      // Not bound yet, so the placement is tried again next frame until the asset is loaded and
      // the scene has spawned.
      if (!gltf || !world.get<ecs::Children>(root)) continue;
      // Set before parsing, so a mesh with a faulty block or none is parsed, and warned about,
      // once instead of every frame.
      springs->bound = true;
      auto spec = read_spring_bones(gltf->extras, gltf->nodes.size());
      if (!spec) {
        module_logger(kModule)->warn("spring bones of a placement mesh are left out: {}", spec.error());
        continue;
      }
      if (!*spec) continue;
      springs->spec = std::move(**spec);
      bind(world, root, *springs);
      springs = world.get_mut<PlacementSprings>(root);
    }
    const auto* root_global = world.get<engine::GlobalTransform>(root);
    // The spec gives the floor as a height in the placement's own space, so it is moved to world
    // space each frame. Minus infinity turns the floor off, as no tail can be below it.
    const float floor = root_global && std::isfinite(springs->spec.floor)
                            ? root_global->affine.transform_point({0, springs->spec.floor, 0}).y
                            : -std::numeric_limits<float>::infinity();
    for (std::size_t s = 0; s < springs->chains.size(); ++s) {
      auto& chain = springs->chains[s];
      if (chain.empty()) continue;
      const SpringChainSpec& spec = springs->spec.springs[s];
      const auto parent = chain_parent(world, spec, springs->parents[s], springs->blend_parents[s]);
      if (!parent) continue;
      std::vector<WorldCapsule> capsules;
      for (const std::uint32_t c : spec.colliders) {
        const auto* g =
            c < springs->colliders.size() ? world.get<engine::GlobalTransform>(springs->colliders[c]) : nullptr;
        if (!g) continue;
        const SpringColliderSpec& cs = springs->spec.colliders[c];
        Vec3 scale, t;
        Quat r;
        g->affine.to_scale_rotation_translation(scale, r, t);
        // A radius has no axis of its own, so the largest scale is used: 0.1 under a scale of 1,
        // 2, 1 becomes 0.2.
        capsules.push_back({g->transform_point(cs.offset), g->transform_point(cs.tail),
                            cs.radius * std::max({std::abs(scale.x), std::abs(scale.y), std::abs(scale.z)})});
      }
      const auto rotations = step_spring_chain(spec, chain, *parent, capsules, floor, dt);
      for (std::size_t k = 0; k < chain.size() && k < rotations.size(); ++k)
        if (auto* t = world.get_mut<engine::Transform>(chain[k].entity); t && !(t->rotation == rotations[k]))
          t->rotation = rotations[k];
    }
  }
}

}  // namespace skarvendel_host::app::world_extras
