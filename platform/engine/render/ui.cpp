#include "engine/render/ui.hpp"

#include <algorithm>

#include "ecs/hierarchy.hpp"
#include "engine/asset/assets.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/world_query.hpp"
#include "engine/window/window.hpp"

namespace engine::inline render {

namespace {

struct Box {
  float x = 0, y = 0, w = 0, h = 0;  // logical pixels
};

struct Layout {
  ecs::World& w;
  Assets<Image>* images;
  std::vector<std::pair<ecs::Entity, ComputedNode>> out;
  std::uint32_t next_stack = 0;
  // Nodes whose GlobalZIndex lifts them out of their parent's stack, met while walking.
  std::vector<std::pair<ecs::Entity, std::pair<Box, std::pair<ecs::Entity, CameraTargetInfo>>>> lifted;

  bool is_node(ecs::Entity e) const { return w.get<Node>(e) != nullptr; }

  Box place(ecs::Entity e, const Node& n, const Box& parent) const {
    float auto_w = 0, auto_h = 0;
    if (auto* img = w.get<ImageNode>(e)) {
      if (img->rect) {
        auto_w = img->rect->width();
        auto_h = img->rect->height();
      } else if (const Image* source = images ? images->get(img->image) : nullptr) {
        auto_w = static_cast<float>(source->size.width);
        auto_h = static_cast<float>(source->size.height);
      }
    }
    Box b;
    b.x = parent.x + n.left.resolve(parent.w, 0);
    b.y = parent.y + n.top.resolve(parent.h, 0);
    b.w = n.width.resolve(parent.w, auto_w);
    b.h = n.height.resolve(parent.h, auto_h);
    return b;
  }

  std::vector<ecs::Entity> sorted_children(ecs::Entity e) const {
    std::vector<ecs::Entity> kids;
    if (auto* c = w.get<ecs::Children>(e))
      for (auto k : *c)
        if (is_node(k)) kids.push_back(k);
    std::stable_sort(kids.begin(), kids.end(), [&](ecs::Entity a, ecs::Entity b) {
      auto za = w.get<ZIndex>(a), zb = w.get<ZIndex>(b);
      return (za ? za->value : 0) < (zb ? zb->value : 0);
    });
    return kids;
  }

  void hide(ecs::Entity e) {
    out.emplace_back(e, ComputedNode{});
    for (auto k : sorted_children(e)) hide(k);
  }

  void walk(ecs::Entity e, const Box& parent, ecs::Entity camera, const CameraTargetInfo& target) {
    const Node& n = *w.get<Node>(e);
    if (n.display == Display::None) {
      hide(e);
      return;
    }
    const Box b = place(e, n, parent);
    const float s = target.scale_factor;
    ComputedNode c;
    c.position = {b.x * s, b.y * s};
    c.size = {b.w * s, b.h * s};
    c.stack_index = next_stack++;
    c.camera = camera;
    c.scale_factor = s;
    c.visible = camera != ecs::Entity{};
    out.emplace_back(e, c);
    for (auto k : sorted_children(e)) {
      if (w.get<GlobalZIndex>(k))
        lifted.push_back({k, {b, {camera, target}}});
      else
        walk(k, b, camera, target);
    }
  }
};

std::optional<ecs::Entity> default_ui_camera(ecs::World& w) {
  std::optional<ecs::Entity> marked, best_window, best_any;
  std::int32_t window_order = 0, any_order = 0;
  detail::for_each<ecs::Entity, const Camera&, ecs::Has<IsDefaultUiCamera>>(w, [&](auto item) {
    auto [e, cam, is_default] = item;
    if (is_default && !marked) marked = e;
    if (!cam.is_active) return;
    if (cam.target.kind == RenderTarget::Kind::PrimaryWindow && (!best_window || cam.order > window_order)) {
      best_window = e;
      window_order = cam.order;
    }
    if (!best_any || cam.order > any_order) {
      best_any = e;
      any_order = cam.order;
    }
  });
  if (marked) return marked;
  if (best_window) return best_window;
  return best_any;
}

void layout_ui(ecs::World& w) {
  Layout layout{w, w.get_resource<Assets<Image>>(), {}, 0, {}};
  const auto fallback = default_ui_camera(w);
  struct Root {
    ecs::Entity e;
    std::int32_t global, local;
    Box parent;
    ecs::Entity camera;
    CameraTargetInfo target;
  };
  auto camera_of = [&](ecs::Entity e) -> std::pair<ecs::Entity, CameraTargetInfo> {
    std::optional<ecs::Entity> cam = fallback;
    if (auto* t = w.get<UiTargetCamera>(e)) cam = t->camera;
    if (!cam || !w.get<Camera>(*cam)) return {ecs::Entity{}, CameraTargetInfo{}};
    auto* info = w.get<CameraTargetInfo>(*cam);
    return {*cam, info ? *info : CameraTargetInfo{}};
  };
  std::vector<Root> roots;
  detail::for_each<ecs::Entity, const Node&, ecs::Opt<ecs::ChildOf>>(w, [&](auto item) {
    auto [e, node, parent] = item;
    (void)node;
    if (parent && layout.is_node(parent->parent)) return;
    auto [cam, info] = camera_of(e);
    auto g = w.get<GlobalZIndex>(e);
    auto z = w.get<ZIndex>(e);
    roots.push_back({e, g ? g->value : 0, z ? z->value : 0, Box{0, 0, info.logical_width(), info.logical_height()}, cam, info});
  });
  // Stacking order: (global z, local z, discovery order). Nodes lifted out of their parent's stack by
  // GlobalZIndex are found by a first walk, which also gives them their parent's box; the second walk
  // assigns stack indices in that order.
  struct Keyed {
    Root root;
    std::size_t seq;
  };
  std::vector<Keyed> queue;
  for (auto& r : roots) queue.push_back({r, queue.size()});
  {
    Layout probe{w, layout.images, {}, 0, {}};
    for (std::size_t i = 0; i < queue.size(); ++i) {
      probe.lifted.clear();
      const Root r = queue[i].root;
      probe.walk(r.e, r.parent, r.camera, r.target);
      for (auto& [e, ctx] : probe.lifted) {
        auto g = w.get<GlobalZIndex>(e);
        auto z = w.get<ZIndex>(e);
        queue.push_back({Root{e, g->value, z ? z->value : 0, ctx.first, ctx.second.first, ctx.second.second}, queue.size()});
      }
    }
  }
  std::stable_sort(queue.begin(), queue.end(), [](const Keyed& a, const Keyed& b) {
    if (a.root.global != b.root.global) return a.root.global < b.root.global;
    if (a.root.local != b.root.local) return a.root.local < b.root.local;
    return a.seq < b.seq;
  });
  for (auto& k : queue) {
    layout.lifted.clear();
    layout.walk(k.root.e, k.root.parent, k.root.camera, k.root.target);
  }
  for (auto& [e, c] : layout.out) {
    auto* cur = w.get<ComputedNode>(e);
    if (!cur || !(*cur == c)) w.insert(e, ComputedNode(c));
  }
}

}  // namespace

void UiPlugin::build(App& app) {
  app.configure_sets(PostUpdate, set<UiLayout>().after<CameraUpdate>());
  app.add_systems(PostUpdate, system(&layout_ui).in_set<UiLayout>());
}

}  // namespace engine::render
