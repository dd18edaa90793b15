/*
 * Carries transforms and visibility from the roots of the hierarchy down to their descendants.
 * Both systems hand propagate_down two functions, one for a root's value and one that derives a
 * child's from its parent's. It refills the Rows index from the queries and then walks each tree
 * with a stack, writing results through the handles stored there. Those handles and pointers lead
 * into component storage, so they serve one run only.
 */
#include "engine/transform/transform.hpp"

#include <vector>

namespace engine::inline transform {

using ecs::Entity;

namespace {

// One propagation's rows, kept between runs for their storage: each child's input, output and parent,
// and each parent's child list, found by entity index. One pass over their tables fills them, so that
// the walk down the hierarchy looks nothing up per entity.
template <class Local, class Out>
struct Rows {
  // The pointer and the output handle refer to the entity's own components; they go stale once
  // those move, which is why fill rebuilds the rows on each run.
  struct Child {
    Entity entity, parent;
    const Local* local;
    Out out;
  };
  std::vector<Child> children;
  std::vector<const Children*> lists;
  std::vector<std::uint32_t> child_at, list_at;  // entity index -> position + 1; 0 for none

  // The size after push_back is the position plus one, so the first row stores 1 and 0 stays free
  // to mean none.
  template <class ChildQuery>
  void fill(ChildQuery& child_rows, ecs::Query<Entity, const Children&>& parents) {
    clear();
    child_rows.for_each([&](Entity e, const Local& local, Out out, const ChildOf& link) {
      children.push_back({e, link.parent, &local, out});
      slot(child_at, e) = static_cast<std::uint32_t>(children.size());
    });
    parents.for_each([&](Entity e, const Children& kids) {
      lists.push_back(&kids);
      slot(list_at, e) = static_cast<std::uint32_t>(lists.size());
    });
  }
  // An index alone does not identify an entity, so the whole entity is compared before the row is
  // handed out.
  Child* child(Entity e) {
    const std::uint32_t at = e.index() < child_at.size() ? child_at[e.index()] : 0;
    return at != 0 && children[at - 1].entity == e ? &children[at - 1] : nullptr;
  }
  // No entity is compared here: propagate_down asks only for roots from the query and for children
  // that child() has already matched.
  const Children* list(Entity e) const {
    const std::uint32_t at = e.index() < list_at.size() ? list_at[e.index()] : 0;
    return at != 0 ? lists[at - 1] : nullptr;
  }

 private:
  static std::uint32_t& slot(std::vector<std::uint32_t>& at, Entity e) {
    if (at.size() <= e.index()) at.resize(std::size_t{e.index()} + 1, 0);
    return at[e.index()];
  }
  // Only the slots written last time go back to 0, so a run costs what the hierarchy holds.
  void clear() {
    // Must come before children is emptied, as the rows tell which slots to reset.
    for (const Child& c : children) child_at[c.entity.index()] = 0;
    children.clear();
    // The lists hold no entities to find their slots by, so this table is zeroed whole.
    for (std::uint32_t& at : list_at) at = 0;
    lists.clear();
  }
};

// Walks each root's descendants depth first, giving every child the value `derive(parent value, child
// components)` computed from its parent's; a child without the components, or whose link names another
// parent, ends its branch.
template <class Value, class Local, class Out, class Roots, class ChildQuery, class RootValue, class Derive>
void propagate_down(Rows<Local, Out>& rows, Roots& roots, ChildQuery& children,
                    ecs::Query<Entity, const Children&>& parents, RootValue root_value, Derive derive) {
  rows.fill(children, parents);
  std::vector<std::pair<Entity, Value>> stack;
  for (auto [e, local, out] : roots) {
    stack.emplace_back(e, root_value(local, out));
    while (!stack.empty()) {
      // Copies the pair, because pop_back destroys the element it came from.
      auto [parent, parent_value] = stack.back();
      stack.pop_back();
      const Children* kids = rows.list(parent);
      if (!kids) continue;
      for (Entity c : kids->list) {
        auto* child = rows.child(c);
        // The link must agree with the list, so a child listed under two parents takes its value
        // only from the one it names. A ring of links has no root and is never entered.
        if (!child || child->parent != parent) continue;
        stack.emplace_back(c, derive(parent_value, *child->local, child->out));
      }
    }
  }
}

}  // namespace

// Structs of their own rather than aliases, because the header declares them by name alone.
struct TransformRows : Rows<Transform, ecs::Mut<GlobalTransform>> {};
struct VisibilityRows : Rows<Visibility, ecs::Mut<InheritedVisibility>> {};

void propagate_transforms(ecs::Query<Entity, const Transform&, ecs::Mut<GlobalTransform>, ecs::Without<ChildOf>> roots,
                          ecs::Query<Entity, const Transform&, ecs::Mut<GlobalTransform>, const ChildOf&> children,
                          ecs::Query<Entity, const Children&> parents, ecs::Local<TransformRows> rows) {
  propagate_down<Affine3>(
      *rows, roots, children, parents,
      [](const Transform& local, auto& global) {
        const Affine3 g = local.compute_affine();
        global.set_if_neq(GlobalTransform{g});
        return g;
      },
      [](const Affine3& parent_global, const Transform& local, auto& global) {
        // The parent stands on the left, so its scale and rotation act on the child's offset: a
        // parent at x 10 with scale 2 puts a child at x 3 at 16.
        const Affine3 g = parent_global * local.compute_affine();
        global.set_if_neq(GlobalTransform{g});
        return g;
      });
}

void propagate_visibility(
    ecs::Query<Entity, const Visibility&, ecs::Mut<InheritedVisibility>, ecs::Without<ChildOf>> roots,
    ecs::Query<Entity, const Visibility&, ecs::Mut<InheritedVisibility>, const ChildOf&> children,
    ecs::Query<Entity, const Children&> parents, ecs::Local<VisibilityRows> rows) {
  propagate_down<bool>(
      *rows, roots, children, parents,
      [](Visibility vis, auto& inherited) {
        const bool visible = vis != Visibility::Hidden;
        inherited.set_if_neq(InheritedVisibility{visible});
        return visible;
      },
      [](bool parent_visible, Visibility vis, auto& inherited) {
        // Below a hidden root, an Inherited child is false, a Visible grandchild true, and an
        // Inherited child of that one true again.
        const bool v = vis == Visibility::Visible || (vis == Visibility::Inherited && parent_visible);
        inherited.set_if_neq(InheritedVisibility{v});
        return v;
      });
}

namespace {
// Both plugins call this, so the order holds whichever of them is added. Frusta and visibility
// checks wait for the transforms; no order is set here between transforms and CalculateBounds.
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
