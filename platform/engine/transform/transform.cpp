#include "engine/transform/transform.hpp"

#include <vector>

namespace engine::inline transform {

using ecs::Entity;

void propagate_transforms(ecs::Query<Entity, const Transform&, ecs::Mut<GlobalTransform>, ecs::Without<ChildOf>> roots,
                          ecs::Query<const Transform&, ecs::Mut<GlobalTransform>, const ChildOf&> children,
                          ecs::Query<const Children&> parents) {
  std::vector<std::pair<Entity, Affine3>> stack;
  for (auto [e, local, global] : roots) {
    const Affine3 g = local.compute_affine();
    global.set_if_neq(GlobalTransform{g});
    stack.emplace_back(e, g);
    // Depth first over the descendants; a child without Transform ends its branch.
    while (!stack.empty()) {
      auto [parent, parent_global] = stack.back();
      stack.pop_back();
      auto kids = parents.get(parent);
      if (!kids) continue;
      for (Entity c : kids->get().list) {
        auto child = children.get(c);
        if (!child) continue;
        auto [child_local, child_global, link] = *child;
        if (link.parent != parent) continue;
        const Affine3 cg = parent_global * child_local.compute_affine();
        child_global.set_if_neq(GlobalTransform{cg});
        stack.emplace_back(c, cg);
      }
    }
  }
}

void propagate_visibility(ecs::Query<Entity, const Visibility&, ecs::Mut<InheritedVisibility>, ecs::Without<ChildOf>> roots,
                          ecs::Query<const Visibility&, ecs::Mut<InheritedVisibility>, const ChildOf&> children,
                          ecs::Query<const Children&> parents) {
  std::vector<std::pair<Entity, bool>> stack;
  for (auto [e, vis, inherited] : roots) {
    const bool visible = vis != Visibility::Hidden;
    inherited.set_if_neq(InheritedVisibility{visible});
    stack.emplace_back(e, visible);
    while (!stack.empty()) {
      auto [parent, parent_visible] = stack.back();
      stack.pop_back();
      auto kids = parents.get(parent);
      if (!kids) continue;
      for (Entity c : kids->get().list) {
        auto child = children.get(c);
        if (!child) continue;
        auto [child_vis, child_inherited, link] = *child;
        if (link.parent != parent) continue;
        const bool v = child_vis == Visibility::Visible || (child_vis == Visibility::Inherited && parent_visible);
        child_inherited.set_if_neq(InheritedVisibility{v});
        stack.emplace_back(c, v);
      }
    }
  }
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
  app.add_systems(PostStartup, system(propagate_transforms, "engine::transform::propagate_transforms").in_set<TransformPropagate>());
  app.add_systems(PostUpdate, system(propagate_transforms, "engine::transform::propagate_transforms").in_set<TransformPropagate>());
}

void VisibilityPlugin::build(App& app) {
  configure_post_update_sets(app);
  app.add_systems(PostUpdate, system(propagate_visibility, "engine::transform::propagate_visibility").in_set<VisibilityPropagate>());
}

}  // namespace engine::transform
