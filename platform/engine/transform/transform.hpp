#pragma once
// Transforms and visibility of the hierarchy.
//   Transform (local: translation, rotation, scale) requires GlobalTransform; TransformPlugin
//   propagates in PostStartup and PostUpdate (set TransformPropagate), writing a GlobalTransform only
//   when its value differs, so that a still scene reports no changes.
//   Visibility (Inherited, Hidden, Visible) requires InheritedVisibility and ViewVisibility;
//   VisibilityPlugin propagates InheritedVisibility in PostUpdate (set VisibilityPropagate).
// Engine sets of PostUpdate: TransformPropagate, then CalculateBounds, UpdateFrusta, VisibilityPropagate,
// CheckVisibility in that order.

#include <string_view>
#include <tuple>

#include "ecs/hierarchy.hpp"
#include "engine/app/app.hpp"
#include "engine/math/math.hpp"

namespace engine::inline transform {

using ecs::ChildOf;
using ecs::Children;
using ecs::Name;

struct GlobalTransform {
  Affine3 affine;
  static GlobalTransform from_translation(Vec3 t) { return {Affine3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, t}}; }
  Vec3 translation() const { return affine.translation; }
  Vec3 transform_point(Vec3 p) const { return affine.transform_point(p); }
  friend bool operator==(const GlobalTransform&, const GlobalTransform&) = default;
};

struct Transform {
  Vec3 translation{};
  Quat rotation{};
  Vec3 scale{1, 1, 1};
  using Required = std::tuple<GlobalTransform>;

  static Transform from_xyz(float x, float y, float z) { return {{x, y, z}, {}, {1, 1, 1}}; }
  static Transform from_translation(Vec3 t) { return {t, {}, {1, 1, 1}}; }
  static Transform from_rotation(Quat r) { return {{}, r, {1, 1, 1}}; }
  static Transform from_scale(Vec3 s) { return {{}, {}, s}; }
  Transform with_translation(Vec3 t) const { return {t, rotation, scale}; }
  Transform with_rotation(Quat r) const { return {translation, r, scale}; }
  Transform with_scale(Vec3 s) const { return {translation, rotation, s}; }
  Affine3 compute_affine() const { return Affine3::from_scale_rotation_translation(scale, rotation, translation); }
  friend bool operator==(const Transform&, const Transform&) = default;
};

struct InheritedVisibility {
  bool visible = false;
  bool get() const { return visible; }
  friend bool operator==(const InheritedVisibility&, const InheritedVisibility&) = default;
};
struct ViewVisibility {
  bool visible = false;
  bool get() const { return visible; }
  friend bool operator==(const ViewVisibility&, const ViewVisibility&) = default;
};
// Inherited takes the parent's visibility (visible for a root); Visible shows the entity even under a
// hidden parent.
enum class Visibility { Inherited, Hidden, Visible };

// System sets of PostUpdate that this module orders (plain labels).
struct TransformPropagate {};
struct CalculateBounds {};
struct UpdateFrusta {};
struct VisibilityPropagate {};
struct CheckVisibility {};

// The propagations' rows, kept between runs (their storage only).
struct TransformRows;
struct VisibilityRows;
void propagate_transforms(
    ecs::Query<ecs::Entity, const Transform&, ecs::Mut<GlobalTransform>, ecs::Without<ChildOf>> roots,
    ecs::Query<ecs::Entity, const Transform&, ecs::Mut<GlobalTransform>, const ChildOf&> children,
    ecs::Query<ecs::Entity, const Children&> parents, ecs::Local<TransformRows> rows);
void propagate_visibility(
    ecs::Query<ecs::Entity, const Visibility&, ecs::Mut<InheritedVisibility>, ecs::Without<ChildOf>> roots,
    ecs::Query<ecs::Entity, const Visibility&, ecs::Mut<InheritedVisibility>, const ChildOf&> children,
    ecs::Query<ecs::Entity, const Children&> parents, ecs::Local<VisibilityRows> rows);

struct TransformPlugin : NamedPlugin<TransformPlugin> {
  static constexpr std::string_view kName = "engine::transform::TransformPlugin";
  void build(App& app) override;
};

struct VisibilityPlugin : NamedPlugin<VisibilityPlugin> {
  static constexpr std::string_view kName = "engine::transform::VisibilityPlugin";
  void build(App& app) override;
};

}  // namespace engine::inline transform

template <>
struct ecs::RequiredComponents<engine::Visibility> {
  using type = std::tuple<engine::InheritedVisibility, engine::ViewVisibility>;
};
