#include "engine/transform/transform.hpp"

#include <vector>

namespace engine::inline transform {

using ecs::Entity;

namespace {

// Walks each root's descendants depth first, giving every child the value `derive(parent value, child
// components)` computed from its parent's; a child without the components, or whose link names another
// parent, ends its branch.
template <class Value, class Roots, class ChildQuery, class RootValue, class Derive>
void propagate_down(Roots& roots, ChildQuery& children, ecs::Query<const Children&>& parents, RootValue root_value,
                    Derive derive) {
  std::vector<std::pair<Entity, Value>> stack;
  for (auto [e, local, out] : roots) {
    stack.emplace_back(e, root_value(local, out));
    while (!stack.empty()) {
      auto [parent, parent_value] = stack.back();
      stack.pop_back();
      auto kids = parents.get(parent);
      if (!kids) continue;
      for (Entity c : kids->get().list) {
        auto child = children.get(c);
        if (!child) continue;
        auto [child_local, child_out, link] = *child;
        if (link.parent != parent) continue;
        stack.emplace_back(c, derive(parent_value, child_local, child_out));
      }
    }
  }
}

}  // namespace

void propagate_transforms(ecs::Query<Entity, const Transform&, ecs::Mut<GlobalTransform>, ecs::Without<ChildOf>> roots,
                          ecs::Query<const Transform&, ecs::Mut<GlobalTransform>, const ChildOf&> children,
                          ecs::Query<const Children&> parents) {
  propagate_down<Affine3>(
      roots, children, parents,
      [](const Transform& local, auto& global) {
        const Affine3 g = local.compute_affine();
        global.set_if_neq(GlobalTransform{g});
        return g;
      },
      [](const Affine3& parent_global, const Transform& local, auto& global) {
        const Affine3 g = parent_global * local.compute_affine();
        global.set_if_neq(GlobalTransform{g});
        return g;
      });
}

void propagate_visibility(
    ecs::Query<Entity, const Visibility&, ecs::Mut<InheritedVisibility>, ecs::Without<ChildOf>> roots,
    ecs::Query<const Visibility&, ecs::Mut<InheritedVisibility>, const ChildOf&> children,
    ecs::Query<const Children&> parents) {
  propagate_down<bool>(
      roots, children, parents,
      [](Visibility vis, auto& inherited) {
        const bool visible = vis != Visibility::Hidden;
        inherited.set_if_neq(InheritedVisibility{visible});
        return visible;
      },
      [](bool parent_visible, Visibility vis, auto& inherited) {
        const bool v = vis == Visibility::Visible || (vis == Visibility::Inherited && parent_visible);
        inherited.set_if_neq(InheritedVisibility{v});
        return v;
      });
}

namespace {
void configure_post_update_sets(App& app) {
  app.configure_sets(PostUpdate, chain_sets<CalculateBounds, UpdateFrusta, VisibilityPropagate, CheckVisibility>());
  app.configure_sets(PostUpdate, set<UpdateFrusta>().after<TransformPropagate>());
  app.configure_sets(PostUpdate, set<CheckVisibility>().after<TransformPropagate>());
}
}  // namespace

void TransformPlugin::build(App& app) {
  configure_post_update_sets(app);
  app.configure_sets(PostStartup, set<TransformPropagate>());
  app.add_systems(PostStartup,
                  system(propagate_transforms, "engine::transform::propagate_transforms").in_set<TransformPropagate>());
  app.add_systems(PostUpdate,
                  system(propagate_transforms, "engine::transform::propagate_transforms").in_set<TransformPropagate>());
}

void VisibilityPlugin::build(App& app) {
  configure_post_update_sets(app);
  app.add_systems(
      PostUpdate,
      system(propagate_visibility, "engine::transform::propagate_visibility").in_set<VisibilityPropagate>());
}

}  // namespace engine::inline transform
