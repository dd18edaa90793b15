/*
 * Poses copies of the local hero's arms, gloves and held items in front of the main camera and
 * draws them with a second camera. At startup spawn_hands_camera makes that camera, switched off.
 * During Update, update_first_person_viewmodel lines it up with the main camera and switches it on
 * if the previous build left ViewmodelState ready. In PostUpdate, build_weapon_viewmodel finds a
 * target for each hand, cuts missing copies out of the hero's meshes and re-skins them on the CPU
 * into world space. ViewmodelState carries the copies, sway and rest rotations from one run to the
 * next.
 */
#include "app/world/first_person_viewmodel/viewmodel.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <set>

#include "app/world/camera/camera.hpp"
#include "app/world/entities/entities.hpp"
#include "app/world/entity_index.hpp"
#include "app/world/first_person/body_state.hpp"
#include "app/world/first_person/joint_math.hpp"
#include "app/frame/rt_config.hpp"
#include "app/frame/scene_state.hpp"
#include "app/frame/xr/xr_input.hpp"
#include "engine/core_pipeline/post.hpp"
#include "engine/mesh/skinning.hpp"
#include "engine/pbr/light.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/ui.hpp"
#include "engine/render/visibility.hpp"
#include "engine/render/world_query.hpp"
#include "app/frame/env_switch.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::first_person_viewmodel {

namespace {

using engine::Mat4;
using engine::Quat;
using engine::Vec3;
using first_person::ArmBone;
using Material = engine::MeshMaterial3d<engine::StandardMaterial>;

constexpr std::string_view kModule = "skarvendel_host::app::first_person_viewmodel";
constexpr float kPi = std::numbers::pi_v<float>;
constexpr std::array<BodySide, 2> kSides = {BodySide::Left, BodySide::Right};

const char* side_name(BodySide side) { return side == BodySide::Left ? "Left" : "Right"; }

// A world transform split into its parts. The defaults are the identity, which is what
// main_camera_transform returns when there is no main camera.
struct Camera3 {
  Vec3 scale{1, 1, 1}, translation{};
  Quat rotation = Quat::identity();
  // The order matters: scale first, then rotate, then translate, the same order in which
  // to_scale_rotation_translation took the matrix apart.
  Vec3 to_world(Vec3 local) const { return translation + rotation.rotate(scale * local); }
};

Mat4 rigid_matrix(Vec3 translation, Quat rotation, Vec3 scale) {
  return Mat4::from_affine(engine::Affine3::from_scale_rotation_translation(scale, rotation, translation));
}
// Together with scaled, this gives the weighted matrix sums that reskin needs for blending joints.
Mat4 add(const Mat4& a, const Mat4& b) {
  Mat4 m;
  m.x_axis = a.x_axis + b.x_axis;
  m.y_axis = a.y_axis + b.y_axis;
  m.z_axis = a.z_axis + b.z_axis;
  m.w_axis = a.w_axis + b.w_axis;
  return m;
}
Mat4 scaled(const Mat4& a, float s) {
  Mat4 m;
  m.x_axis = a.x_axis * s;
  m.y_axis = a.y_axis * s;
  m.z_axis = a.z_axis * s;
  m.w_axis = a.w_axis * s;
  return m;
}
// Clears all sixteen elements, the 1 in the corner included, so that a weighted sum can start from
// it.
Mat4 zero_matrix() { return scaled(Mat4::identity(), 0.0f); }

// The hero entry and its host entity while the viewmodel is wanted by the core's options.
std::optional<std::pair<const HostEntity*, ecs::Entity>> viewmodel_hero(const ecs::World& world) {
  const auto* rig = world.get_resource<camera::CameraRig>();
  const auto* scene = world.get_resource<SceneState>();
  const auto* index = world.get_resource<entities::EntityIndex>();
  // Bit 0x08 of the camera options asks for the viewmodel. update_first_person_viewmodel tests the
  // same bit, so the two checks must change together.
  if (!rig || !rig->first_person || !scene || (scene->camera_options.flags & 0x08u) == 0) return std::nullopt;
  const HostEntity* hero = local_hero_record(*scene);
  if (!hero || (hero->flags & (HostEntityFlagDead | HostEntityFlagHidden)) != 0 || !index) return std::nullopt;
  const ecs::Entity* root = index->find(hero->id);
  if (!root) return std::nullopt;
  return std::pair{hero, *root};
}

Camera3 main_camera_transform(ecs::World& world) {
  Camera3 cam;
  // If several entities carry MainCamera, the last one visited sets the result.
  engine::render::detail::for_each<const engine::GlobalTransform&, const camera::MainCamera&>(world, [&](auto item) {
    std::get<0>(item).affine.to_scale_rotation_translation(cam.scale, cam.rotation, cam.translation);
  });
  return cam;
}

void despawn_copy(ecs::World& world, ecs::Entity copy) {
  // A copy that is already gone only causes a warning, so callers can drop their record either
  // way.
  if (!world.despawn(copy)) module_logger(kModule)->warn("viewmodel copy {} was already gone", copy.bits);
}

void set_visibility(ecs::World& world, ecs::Entity e, engine::Visibility v) {
  const auto* current = world.get<engine::Visibility>(e);
  // Runs for the copies on each frame, so an unchanged value is not written again.
  if (current && *current == v) return;
  if (world.is_alive(e)) world.insert(e, engine::Visibility(v));
}

// Everything one run needs to pose the copies of one side.
struct SideTarget {
  std::optional<ArmChain> chain;
  std::optional<Rigid> target;
};

// World-space corrections applied on top of the model's animated pose. The segments follow
// ArmChain's order: upper arm, forearm, hand. The identity leaves the mesh where the hero's model
// has it.
struct Pose {
  Mat4 retarget = Mat4::identity();
  std::array<Mat4, 3> segments{Mat4::identity(), Mat4::identity(), Mat4::identity()};
};

Pose copy_pose(const SideTarget& side, bool arm_mesh, const Camera3& cam, BodySide which) {
  Pose pose;
  if (!side.chain || !side.target) return pose;
  const engine::Affine3& hand = side.chain->joints[2].affine;
  const Vec3 hand_scale{hand.x_axis.length(), hand.y_axis.length(), hand.z_axis.length()};
  // Takes the hand joint's current transform off and puts the target on. With the hand at (5, 1,
  // 0), the target at (0, 2, 0) and equal rotations, everything shifts by (-5, 1, 0). Using the
  // hand's own scale in the target lets the two scales cancel, so the copy keeps its size.
  pose.retarget = rigid_matrix(side.target->translation, side.target->rotation, hand_scale) *
                  first_person::inverse_affine(Mat4::from_affine(hand));
  // Until the arm is solved, all three segments move rigidly with the hand. Held items keep this,
  // and so does an arm for which solve_arm returns nothing.
  pose.segments = {pose.retarget, pose.retarget, pose.retarget};
  if (!arm_mesh) return pose;
  const float x = which == BodySide::Left ? -1.0f : 1.0f;
  // Camera space has x to the right, y up and the view along -z, so the shoulder sits 0.23 to the
  // side, 0.26 below and slightly ahead of the eye. The sign of x mirrors it for the left arm.
  const Vec3 shoulder = cam.to_world({0.23f * x, -0.26f, -0.025f});
  const Vec3 pole = cam.to_world({0.34f * x, -0.35f, -0.13f});
  // Only the upper arm and forearm are replaced. The hand segment stays on the retarget, so the
  // hand remains exactly at its target.
  if (const auto solved = solve_arm(*side.chain, shoulder, pole, side.target->translation)) {
    pose.segments[0] = (*solved)[0];
    pose.segments[1] = (*solved)[1];
  }
  return pose;
}

// Re-skins the copy's vertices into its mesh; returns the triangle count.
std::uint64_t reskin(ecs::World& world, ViewmodelState& state, PartRecord& part, const Pose& pose,
                     const engine::SkinnedMesh* skin, std::span<const std::optional<ArmBone>> tags, BodySide side,
                     bool arm_mesh, bool glove, const engine::GlobalTransform* mesh_global, const Camera3& cam) {
  std::vector<Mat4> matrices;
  if (skin) {
    const auto* binds =
        world.resource<engine::Assets<engine::SkinnedMeshInverseBindposes>>().get(skin->inverse_bindposes);
    std::vector<std::optional<Mat4>> globals;
    // A dead joint still gets an empty slot, because globals, joint tags and inverse bind matrices
    // are all matched by joint index.
    for (const ecs::Entity j : skin->joints) {
      const auto* g = world.is_alive(j) ? world.get<engine::GlobalTransform>(j) : nullptr;
      globals.push_back(g ? std::optional(Mat4::from_affine(g->affine)) : std::nullopt);
    }
    std::vector<first_person::JointTag> joint_tags;
    for (const auto& tag : tags)
      joint_tags.push_back(
          tag ? first_person::JointTag{static_cast<std::uint8_t>(tag->first), static_cast<std::uint8_t>(tag->second)}
              : first_person::JointTag{});
    const std::span<const Mat4> inverse = binds ? std::span<const Mat4>(binds->matrices) : std::span<const Mat4>();
    first_person::viewmodel_joint_matrices(
        {globals, 0, pose.retarget, pose.segments, static_cast<std::uint8_t>(arm_mesh ? 2 : 0),
         static_cast<std::uint8_t>(side), joint_tags, inverse},
        matrices);
  }
  // Removes the forearm's correction and applies the hand's: cuff_extra * segments[1] equals
  // segments[2]. When the segments are equal it is the identity and the cuff blend changes
  // nothing.
  const Mat4 cuff_extra = pose.segments[2] * first_person::inverse_affine(pose.segments[1]);
  // Unskinned meshes go to world space through their own global transform first, then move along
  // with the hand.
  const Mat4 unskinned = pose.retarget * (mesh_global ? Mat4::from_affine(mesh_global->affine) : Mat4::identity());
  // Used only for the bounds, which are kept in camera space; the vertices themselves stay in
  // world space.
  const engine::Affine3 to_camera =
      engine::Affine3::from_scale_rotation_translation(cam.scale, cam.rotation, cam.translation).inverse();

  std::vector<Vec3> positions, normals;
  positions.reserve(part.vertices.size());
  normals.reserve(part.vertices.size());
  // The record's vertices are the untouched source geometry, so each run starts from them and
  // errors do not build up over frames.
  for (const ViewmodelVertex& v : part.vertices) {
    Mat4 m = unskinned;
    if (skin) {
      m = zero_matrix();
      for (std::size_t k = 0; k < 4; ++k) {
        const std::uint16_t j = v.joints[k];
        // A joint index beyond the matrices falls back to the identity instead of reading past the
        // end.
        Mat4 joint = j < matrices.size() ? matrices[j] : Mat4::identity();
        // Lets a glove's cuff slide from the forearm to the hand. With cuff 0.25, the forearm
        // joint's matrix becomes three quarters itself and one quarter the version that follows
        // the hand; with 0 it stays as it was.
        if (glove && j < tags.size() && tags[j] == ArmBone{side, ArmSegment::Forearm})
          joint = add(scaled(joint, 1.0f - v.cuff), scaled(cuff_extra * joint, v.cuff));
        // Linear blend of four influences. The weights are used as they come and are not
        // normalised here, so they have to add up to 1 for the vertex to keep its scale.
        m = add(m, scaled(joint, v.weights[k]));
      }
    }
    const engine::Affine3 a = m.to_affine();
    const Vec3 p = a.transform_point(v.position);
    positions.push_back(p);
    // The normal matrix keeps normals perpendicular under uneven scale, and blending changes their
    // length, hence the normalising. A zero normal stays zero.
    normals.push_back(a.normal_matrix().transform_vector(v.normal).normalize_or_zero());
    const Vec3 local = to_camera.transform_point(p);
    // Grows one box over all the copies of a run; build_weapon_viewmodel resets it before the
    // first call.
    state.bounds_min = Vec3::min(state.bounds_min, local);
    state.bounds_max = Vec3::max(state.bounds_max, local);
  }
  if (auto* mesh = world.resource_mut<engine::Assets<engine::Mesh>>().get_mut(part.mesh)) {
    mesh->insert_attribute(engine::Mesh::ATTRIBUTE_POSITION, positions);
    mesh->insert_attribute(engine::Mesh::ATTRIBUTE_NORMAL, normals);
  }
  return part.indices.size() / 3;
}

}  // namespace

void build_weapon_viewmodel(ecs::World& world) {
  ViewmodelState state;
  // The state is moved out so that the world can be changed freely while it is in use. Both exits
  // must insert it again, and nothing called in between may rely on the resource's contents.
  if (auto* held = world.get_resource_mut<ViewmodelState>()) state = std::move(*held);
  state.triangles = 0;
  // Cleared before the early return too, so losing the hero also switches the hands camera off at
  // its next update.
  state.ready = false;
  const auto hero = viewmodel_hero(world);
  const Camera3 cam = main_camera_transform(world);
  auto log = module_logger(kModule);

  if (hero && state.frame_counter % 60 == 0) {
    engine::render::detail::for_each<ecs::Entity, const engine::Camera&, const ViewmodelCamera&,
                                     ecs::Opt<engine::InheritedVisibility>>(world, [&](auto item) {
      auto& [e, c, marker, visible] = item;
      log->debug("viewmodel camera {}: active={} target={} visible={}", e.bits, c.is_active,
                 c.target.kind == engine::RenderTarget::Kind::Image ? "image" : "window",
                 visible ? visible->get() : true);
    });
  }
  // Copies are hidden, not despawned, so going back to first person can reuse their geometry.
  // Forgetting the yaw makes the first turn after the pause count as 0.
  if (!hero) {
    for (auto& [key, part] : state.parts)
      if (world.is_alive(part.copy)) set_visibility(world, part.copy, engine::Visibility::Hidden);
    state.previous_yaw.reset();
    world.insert_resource(std::move(state));
    return;
  }
  const HostEntity& entry = *hero->first;
  const ecs::Entity root = hero->second;

  // A new variant only discards the rest rotations, which are then captured again below. Copies
  // whose source meshes changed are dealt with in the mesh loop.
  if (!state.graphic || *state.graphic != entry.variant) {
    state.graphic = entry.variant;
    state.rest = {};
  }
  // The parts are keyed by entities of the old hero's model, so none of them can be carried over
  // to a new root.
  if (!state.hero || *state.hero != root) {
    for (auto& [key, part] : state.parts) despawn_copy(world, part.copy);
    state.parts.clear();
    state.hero = root;
    state.rest = {};
    state.materials.clear();
  }

  // Sway and bob.
  const auto& rig = world.resource<camera::CameraRig>();
  const auto* time = world.get_resource<engine::Time>();
  const float dt = time ? time->delta_secs() : 0.016f;
  const float elapsed = time ? static_cast<float>(time->elapsed_secs_f64()) : 0.0f;
  // A slow breathing motion of 0.0015 units up and down, with a period of 2 pi, about 6.3 seconds.
  const float bob = 0.0015f * std::sin(elapsed);
  const float yaw = rig.heading, pitch = rig.look_pitch;
  // Wrapping keeps a turn across the seam small: from 3.1 to -3.1 gives about 0.08 instead of
  // -6.2.
  const float d_yaw = state.previous_yaw ? wrap_angle_difference(yaw, *state.previous_yaw) : 0.0f;
  state.sway = step_sway(state.sway, d_yaw, pitch - state.previous_pitch, dt);
  state.previous_yaw = yaw;
  state.previous_pitch = pitch;

  const std::vector<ecs::Entity> descendants = viewmodel_descendants(world, root);
  // The class is the low four bits of the variant, so 0x24 gives 4.
  const std::uint32_t weapon_class = entry.variant & 0xFu;
  // Eight directions in steps of 45 degrees: 0 gives pi/4, 1 gives 0 and 3 gives -pi/2. The mask
  // wraps larger values, so 9 counts as 1.
  const float facing = kPi / 4 - static_cast<float>(entry.direction & 7) * kPi / 4;
  const Quat face{0, std::sin(facing / 2), 0, std::cos(facing / 2)};
  const HandMotion motion{entry.animation,     entry.frame,  entry.frameCount,
                          entry.frameProgress, weapon_class, classic_motion_enabled()};
  std::array<SideTarget, 2> sides;
  for (const BodySide side : kSides) {
    auto& s = sides[static_cast<std::size_t>(side)];
    s.chain = find_arm_chain(world, descendants, side);
    if (!s.chain) continue;
    auto& rest = state.rest[static_cast<std::size_t>(side)];
    // The hand's rotation relative to the hero's facing; negating x, y and z inverts the unit
    // quaternion. It is captured once and kept, so later animation of the model does not turn the
    // hand target.
    if (!rest) rest = Quat{-face.x, -face.y, -face.z, face.w} * first_person::rigid_rotation(s.chain->joints[2].affine);
    const HandPose pose = hand_target_in_camera(side, motion, state.sway, bob);
    // Read from the right: the rest rotation, then the motion's rotation, then a half turn about Y
    // that takes +z to the camera's viewing direction -z, and finally the camera's own rotation.
    s.target = Rigid{cam.to_world(pose.offset), cam.rotation * Quat::from_rotation_y(kPi) * pose.rotation * *rest};
  }
  // Two-handed weapons: the bow's right hand follows the left, the staff's left hand follows the right.
  auto follow = [&](BodySide leader, BodySide follower) {
    auto& l = sides[static_cast<std::size_t>(leader)];
    auto& f = sides[static_cast<std::size_t>(follower)];
    if (!l.target || !f.chain || !l.chain) return;
    // Keeps the follower where the animated model has it relative to the leader. If the leader's
    // hand is moved by (0, 1, 0) without turning, the follower moves by the same amount. This
    // replaces the follower's own target, so it has to run after the loop above.
    const Mat4 m = rigid_matrix(l.target->translation, l.target->rotation, Vec3::one()) *
                   first_person::inverse_affine(Mat4::from_affine(l.chain->joints[2].affine)) *
                   Mat4::from_affine(f.chain->joints[2].affine);
    f.target = Rigid{m.w_axis.truncate(), first_person::rigid_rotation(m.to_affine())};
  };
  if (weapon_class == 4) follow(BodySide::Left, BodySide::Right);
  if (weapon_class == 8) follow(BodySide::Right, BodySide::Left);

  // Starts inside out so that the first vertex sets both corners. The values stay infinite when
  // nothing is re-skinned.
  state.bounds_min = Vec3::splat(std::numeric_limits<float>::infinity());
  state.bounds_max = Vec3::splat(-std::numeric_limits<float>::infinity());
  std::set<std::pair<std::uint64_t, std::uint8_t>> visited;
  auto& materials = world.resource_mut<engine::Assets<engine::StandardMaterial>>();
  for (const ecs::Entity e : descendants) {
    // The builder's own copies and the first-person body's proxies are left out, so a copy is not
    // copied again.
    if (!world.is_alive(e) || world.has<first_person::FirstPersonBodyProxy>(e) || world.has<ViewmodelPart>(e)) continue;
    const auto* mesh_component = world.get<engine::Mesh3d>(e);
    const auto* material = world.get<Material>(e);
    if (!mesh_component || !material) continue;
    // One copied material per source material, shared by the parts that use it. Without the cache
    // a new asset would be added on each run.
    auto found = state.materials.find(material->handle.id());
    if (found == state.materials.end()) {
      const auto* source = materials.get(material->handle);
      if (!source) continue;
      found = state.materials.emplace(material->handle.id(), materials.add(engine::StandardMaterial(*source))).first;
    }
    const engine::Handle<engine::StandardMaterial> copy_material = found->second;
    // Taken by value, so that the spawns and inserts below cannot pull component storage away from
    // under them.
    const engine::Mesh3d mesh = *mesh_component;
    const auto* skin_ptr = world.get<engine::SkinnedMesh>(e);
    const std::optional<engine::SkinnedMesh> skin = skin_ptr ? std::optional(*skin_ptr) : std::nullopt;
    std::vector<std::optional<ArmBone>> tags;
    // One tag per joint, in joint order, with empty ones kept, so that a vertex's joint index also
    // finds its tag.
    if (skin)
      for (const ecs::Entity j : skin->joints) tags.push_back(classify_entity_arm_by_ancestors(world, j, root));
    const MeshSelection sel = select_mesh(world, e, root, skin.has_value());

    for (const BodySide side : kSides) {
      const SideVerdict verdict = judge_side(world, e, root, sel, side, weapon_class);
      // Leaving before the key is marked as visited lets the sweep at the end despawn a copy that
      // no longer belongs to this side.
      if (verdict == SideVerdict::NotForThisSide) continue;
      const auto key = std::pair{e.bits, static_cast<std::uint8_t>(side)};
      visited.insert(key);
      auto record = state.parts.find(key);
      // A hidden item or one for another weapon class counts as visited, so its copy is kept out
      // of sight and can be shown again without being cut anew.
      if (verdict != SideVerdict::Accepted) {
        if (record != state.parts.end()) set_visibility(world, record->second.copy, engine::Visibility::Hidden);
        continue;
      }
      // The model can swap the mesh on the same entity. The old copy's vertices would then be
      // wrong, so the record is dropped and built again just below.
      if (record != state.parts.end() && record->second.source_mesh != mesh.handle.id()) {
        despawn_copy(world, record->second.copy);
        state.parts.erase(record);
        record = state.parts.end();
      }
      if (record == state.parts.end()) {
        const auto* source = world.resource<engine::Assets<engine::Mesh>>().get(mesh.handle);
        // The mesh asset may not be there yet. No record is stored, so the next run tries again.
        if (!source) continue;
        auto geometry = build_copy_geometry(*source, sel.whole(), tags, side);
        if (!geometry) continue;
        // Cuff factors depend only on the bind pose, so they are worked out once here and stored
        // in the vertices for reskin.
        if (skin && sel.glove)
          if (const auto* binds =
                  world.resource<engine::Assets<engine::SkinnedMeshInverseBindposes>>().get(skin->inverse_bindposes))
            apply_glove_cuff(*geometry, tags, binds->matrices, side);
        engine::Mesh copy_mesh(engine::PrimitiveTopology::TriangleList);
        // These positions and normals are placeholders until reskin overwrites them in this same
        // run. The UVs and indices are not touched again.
        copy_mesh.insert_attribute(engine::Mesh::ATTRIBUTE_POSITION,
                                   first_person::viewmodel_positions(geometry->vertices));
        copy_mesh.insert_attribute(engine::Mesh::ATTRIBUTE_NORMAL, first_person::viewmodel_normals(geometry->vertices));
        copy_mesh.insert_attribute(engine::Mesh::ATTRIBUTE_UV_0, first_person::viewmodel_uvs(geometry->vertices));
        copy_mesh.insert_indices(engine::Indices::u32(geometry->indices));
        auto handle = world.resource_mut<engine::Assets<engine::Mesh>>().add(std::move(copy_mesh));
        // The transform stays at the identity and the copy has no parent, because its vertices are
        // already in world space. It starts hidden and is shown only after its first re-skinning.
        const ecs::Entity copy =
            world.spawn(ViewmodelPart{}, engine::Mesh3d(handle), Material(copy_material), engine::Transform{},
                        engine::NotShadowCaster{}, engine::NotShadowReceiver{}, raytrace::NoRaytracing{},
                        engine::RenderLayers::layer(kHandsLayer), engine::Visibility::Hidden,
                        engine::Name(fmt::format("{} first-person geometry", side_name(side))));
        record = state.parts
                     .emplace(key, PartRecord{copy, std::move(geometry->vertices), std::move(geometry->indices), handle,
                                              mesh.handle.id()})
                     .first;
      }
      const SideTarget& target = sides[static_cast<std::size_t>(side)];
      if (!target.chain) continue;
      // A mesh held in a hand moves rigidly with it; sleeves, arms and gloves bend with the solved
      // arm.
      const bool arm_mesh = !sel.held_side;
      const Pose pose = copy_pose(target, arm_mesh, cam, side);
      state.triangles += reskin(world, state, record->second, pose, skin ? &*skin : nullptr, tags, side, arm_mesh,
                                sel.glove, world.get<engine::GlobalTransform>(e), cam);
      state.ready = true;
      const ecs::Entity copy = record->second.copy;
      // The source entity may have changed its material since the copy was spawned, so the handle
      // is set again on each run.
      world.insert(copy, Material(copy_material), engine::RenderLayers::layer(kHandsLayer));
      set_visibility(world, copy, engine::Visibility::Visible);
    }
  }
  // Removes copies whose source entity is gone or no longer selected. Taking the iterator that
  // erase returns keeps the loop valid.
  for (auto it = state.parts.begin(); it != state.parts.end();) {
    if (visited.count(it->first)) {
      ++it;
      continue;
    }
    despawn_copy(world, it->second.copy);
    it = state.parts.erase(it);
  }
  if (state.frame_counter % 60 == 0)
    log->debug(
        "first-person geometry: nodes={} arms={}+{} copies={} triangles={} ready={} bounds=({}, {}, {})..({}, "
        "{}, {})",
        descendants.size(), sides[0].chain.has_value(), sides[1].chain.has_value(), state.parts.size(), state.triangles,
        state.ready, state.bounds_min.x, state.bounds_min.y, state.bounds_min.z, state.bounds_max.x, state.bounds_max.y,
        state.bounds_max.z);
  ++state.frame_counter;
  world.insert_resource(std::move(state));
}

void spawn_hands_camera(ecs::World& world) {
  engine::Camera camera;
  // A higher order renders later, so the hands land on top of the main camera's picture, and
  // clearing nothing preserves that picture.
  camera.order = 20;
  camera.is_active = false;
  camera.clear_color = engine::ClearColorConfig::none();
  // The field of view is 1.134464 radians, or 65 degrees. The near plane at 0.01 keeps geometry
  // right in front of the eye from being clipped.
  const ecs::Entity hands = world.spawn(ViewmodelCamera{}, engine::Camera3d{}, std::move(camera),
                                        engine::Projection::perspective(1.134464f, 1.0f, 0.01f, 20.0f),
                                        engine::Transform{}, engine::RenderLayers::layer(kHandsLayer),
                                        engine::AmbientLight{engine::Color::linear_rgba(1, 1, 1, 1), 220.0f},
                                        engine::Name("First-person hands camera"));
  engine::PointLight light;
  light.color = engine::Color::srgb(1.0f, 0.89f, 0.74f);
  light.intensity = 25000.0f;
  light.range = 2.0f;
  light.radius = 0.0f;
  light.shadows_enabled = false;
  // As a child of the hands camera the light keeps its place beside the view, and sharing the
  // layer ties it to the copies.
  world.spawn(std::move(light), engine::Transform::from_xyz(0.14f, 0.2f, 0.1f),
              engine::RenderLayers::layer(kHandsLayer), engine::ChildOf{hands},
              engine::Name("First-person hands key light"));
}

void update_first_person_viewmodel(ecs::World& world) {
  const auto* rig = world.get_resource<camera::CameraRig>();
  const auto* state = world.get_resource<ViewmodelState>();
  const auto& scene = world.resource<SceneState>();
  const auto* xr_input = world.get_resource<xr::XrInput>();
  bool hero_alive = false;
  for (const HostEntity& e : scene.entities)
    if ((e.flags & 0x0E) == HostEntityFlagLocalHero) {
      hero_alive = true;
      break;
    }
  // The ready flag comes from the last PostUpdate, so the camera comes on one frame after the
  // first copies are posed. A running XR session keeps it off.
  const bool wanted = rig && rig->first_person && state && state->ready && (scene.camera_options.flags & 0x08u) &&
                      hero_alive && !(xr_input && xr_input->running);

  // Entities are gathered first because the loops below add and remove components, which must not
  // happen during the query.
  std::vector<ecs::Entity> mains, hands;
  engine::render::detail::for_each<ecs::Entity, const camera::MainCamera&>(
      world, [&](auto item) { mains.push_back(std::get<0>(item)); });
  engine::render::detail::for_each<ecs::Entity, const ViewmodelCamera&>(
      world, [&](auto item) { hands.push_back(std::get<0>(item)); });
  const ecs::Entity* main = mains.empty() ? nullptr : &mains.front();
  // The UI is drawn by the camera that holds this marker. It moves to the hands camera while that
  // one is wanted, since otherwise the hands would cover the UI, and it returns to the main camera
  // afterwards.
  for (const ecs::Entity m : mains) {
    if (wanted)
      world.remove<engine::IsDefaultUiCamera>(m);
    else if (!world.has<engine::IsDefaultUiCamera>(m))
      world.insert(m, engine::IsDefaultUiCamera{});
  }
  for (const ecs::Entity h : hands) {
    if (wanted && !world.has<engine::IsDefaultUiCamera>(h))
      world.insert(h, engine::IsDefaultUiCamera{});
    else if (!wanted)
      world.remove<engine::IsDefaultUiCamera>(h);
    if (main) {
      // Exposure, and tone mapping further down, are copied so that the hands match the brightness
      // and colours of the scene behind them.
      if (const auto* exposure = world.get<engine::Exposure>(*main)) world.insert(h, engine::Exposure(*exposure));
      // The hands draw straight over the main camera's finished picture: an HDR intermediate of their own
      // would start black and cover it.
      world.remove<engine::Hdr>(h);
      if (const auto* msaa = world.get<engine::Msaa>(*main)) world.insert(h, engine::Msaa(*msaa));
      // A depth prepass makes a camera's main pass single-sampled: the hands draw into the same picture
      // only when both cameras sample alike.
      if (world.has<engine::DepthPrepass>(*main))
        world.insert(h, engine::DepthPrepass{});
      else
        world.remove<engine::DepthPrepass>(h);
      if (const auto* tone = world.get<engine::Tonemapping>(*main)) world.insert(h, engine::Tonemapping(*tone));
    }
    if (auto* c = world.get_mut<engine::Camera>(h)) {
      // It does not clear: the hands draw over the main camera's finished picture.
      c->is_active = wanted && hands_camera_draws;
      // Sharing the target keeps both cameras on the same window or image, even when the main
      // camera is redirected.
      if (main)
        if (const auto* main_camera = world.get<engine::Camera>(*main)) c->target = main_camera->target;
    }
    if (main)
      if (const auto* t = world.get<engine::Transform>(*main)) world.insert(h, engine::Transform(*t));
  }
}

void FirstPersonViewmodelPlugin::build(engine::App& app) {
  app.init_resource<ViewmodelState>();
  app.add_systems(engine::Startup,
                  ecs::system(&spawn_hands_camera, "skarvendel_host::app::first_person_viewmodel::spawn_hands_camera"));
  // Runs after the camera rig so that the transform copied to the hands camera is this frame's,
  // not the last one's.
  app.add_systems(engine::Update,
                  ecs::system(&update_first_person_viewmodel,
                              "skarvendel_host::app::first_person_viewmodel::update_first_person_viewmodel")
                      .after(&camera::update_camera_rig));
  // The joints' global transforms are read directly, so propagation must have finished first.
  // Visibility is propagated afterwards, so copies shown or hidden here take effect in the same
  // frame.
  app.add_systems(
      engine::PostUpdate,
      ecs::system(&build_weapon_viewmodel, "skarvendel_host::app::first_person_viewmodel::build_weapon_viewmodel")
          .after<engine::TransformPropagate>()
          .after<entities::ModelLookSystems>()
          .before<first_person::FirstPersonBodySystems>()
          .before<engine::VisibilityPropagate>());
}

}  // namespace skarvendel_host::app::first_person_viewmodel
