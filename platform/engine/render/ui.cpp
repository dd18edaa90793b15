#include "engine/render/ui.hpp"

#include <algorithm>
#include <limits>

#include "ecs/hierarchy.hpp"
#include "engine/asset/assets.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/ui_draw.hpp"
#include "engine/render/world_query.hpp"
#include "engine/window/window.hpp"

namespace engine::inline render {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// A box in logical pixels.
struct Box {
  float x = 0, y = 0, w = 0, h = 0;
};

struct Sides {
  float left = 0, right = 0, top = 0, bottom = 0;
};

// A node's border and padding in logical pixels.
struct Edges {
  Sides border, padding;
  float h() const { return border.left + border.right + padding.left + padding.right; }
  float v() const { return border.top + border.bottom + padding.top + padding.bottom; }
};

struct Target {
  ecs::Entity camera{};
  Vec2 viewport{};  // logical size
  float scale = 1.0f;
};

bool in_flow(const Node& n) { return n.position_type == PositionType::Relative && n.display != Display::None; }
bool is_row(const Node& n) { return n.flex_direction == FlexDirection::Row; }

// The geometry of every node under the roots.
struct Layout {
  ecs::World& w;
  Assets<Image>* images;
  std::vector<std::pair<ecs::Entity, ComputedNode>> out;

  const Node* node(ecs::Entity e) const { return w.get<Node>(e); }

  // Children that are nodes, in spawn order (the order of the flow).
  std::vector<ecs::Entity> node_children(ecs::Entity e) const {
    std::vector<ecs::Entity> kids;
    if (auto* c = w.get<ecs::Children>(e))
      for (auto k : *c)
        if (node(k)) kids.push_back(k);
    return kids;
  }

  // Percentages of border and padding are of the parent's width, on every side.
  Edges edges(const Node& n, float parent_w, const Target& t) const {
    auto r = [&](Val v) { return std::max(0.0f, v.resolve(parent_w, t.viewport)); };
    return {{r(n.border.left), r(n.border.right), r(n.border.top), r(n.border.bottom)},
            {r(n.padding.left), r(n.padding.right), r(n.padding.top), r(n.padding.bottom)}};
  }

  std::optional<Vec2> image_size(ecs::Entity e) const {
    auto* img = w.get<ImageNode>(e);
    if (!img) return std::nullopt;
    if (img->rect) return Vec2{img->rect->width(), img->rect->height()};
    if (const Image* source = images ? images->get(img->image) : nullptr)
      return Vec2{static_cast<float>(source->size.width), static_cast<float>(source->size.height)};
    return Vec2{};
  }

  // The size of the content when the node's box is automatic on an axis; inner_w x inner_h is the room
  // for it (the definite content size, else what the parent offers).
  Vec2 content_size(ecs::Entity e, const Node& n, float inner_w, float inner_h, const Target& t) const {
    if (auto* cs = w.get<ContentSize>(e); cs && cs->measure)
      return (*cs->measure)(MeasureArgs{std::max(0.0f, inner_w), t.viewport, t.scale});
    if (auto s = image_size(e)) return *s;
    const bool row = is_row(n);
    const float gap = row ? n.column_gap.resolve(inner_w, t.viewport) : n.row_gap.resolve(inner_h, t.viewport);
    float main = 0, cross = 0;
    int count = 0;
    for (auto k : node_children(e)) {
      const Node& kn = *node(k);
      if (!in_flow(kn)) continue;
      const Vec2 s = size_of(k, kn, inner_w, inner_h, t);
      main += row ? s.x : s.y;
      cross = std::max(cross, row ? s.y : s.x);
      ++count;
    }
    if (count > 1) main += gap * static_cast<float>(count - 1);
    return row ? Vec2{main, cross} : Vec2{cross, main};
  }

  // The node's box size inside a parent content box of pw x ph; force_w / force_h stand for an
  // automatic size (a stretched child).
  Vec2 size_of(ecs::Entity e, const Node& n, float pw, float ph, const Target& t, std::optional<float> force_w = {},
               std::optional<float> force_h = {}) const {
    std::optional<float> dw = force_w, dh = force_h;
    if (!n.width.is_auto()) dw = n.width.resolve(pw, t.viewport);
    if (!n.height.is_auto()) dh = n.height.resolve(ph, t.viewport);
    if (dw && dh) return {*dw, *dh};
    const Edges ed = edges(n, pw, t);
    const float inner_w = (dw ? *dw : pw) - ed.h(), inner_h = (dh ? *dh : ph) - ed.v();
    const Vec2 c = content_size(e, n, inner_w, inner_h, t);
    return {dw ? *dw : c.x + ed.h(), dh ? *dh : c.y + ed.v()};
  }

  void hide(ecs::Entity e) {
    out.emplace_back(e, ComputedNode{});
    for (auto k : node_children(e)) hide(k);
  }

  // Records the node's box (pw: the width its percentages of border and padding refer to) and lays
  // out its children inside it; `clip` is what its ancestors clip it to.
  void place(ecs::Entity e, const Node& n, const Box& b, float pw, const std::optional<Rect>& clip, const Target& t) {
    const float s = t.scale;
    const Edges ed = edges(n, pw, t);
    ComputedNode c;
    c.position = {b.x * s, b.y * s};
    c.size = {b.w * s, b.h * s};
    c.camera = t.camera;
    c.scale_factor = s;
    c.visible = t.camera != ecs::Entity{};
    c.border = {ed.border.left * s, ed.border.right * s, ed.border.top * s, ed.border.bottom * s};
    c.padding = {ed.padding.left * s, ed.padding.right * s, ed.padding.top * s, ed.padding.bottom * s};
    if (clip) c.clip = Rect{clip->min * s, clip->max * s};
    out.emplace_back(e, c);

    const Box padding_box{b.x + ed.border.left, b.y + ed.border.top, std::max(0.0f, b.w - ed.border.left - ed.border.right),
                          std::max(0.0f, b.h - ed.border.top - ed.border.bottom)};
    const Box content{padding_box.x + ed.padding.left, padding_box.y + ed.padding.top,
                      std::max(0.0f, padding_box.w - ed.padding.left - ed.padding.right),
                      std::max(0.0f, padding_box.h - ed.padding.top - ed.padding.bottom)};
    std::optional<Rect> inner_clip = clip;
    if (n.overflow.x == OverflowAxis::Clip || n.overflow.y == OverflowAxis::Clip) {
      Rect own{{-kInf, -kInf}, {kInf, kInf}};
      if (n.overflow.x == OverflowAxis::Clip) own.min.x = padding_box.x, own.max.x = padding_box.x + padding_box.w;
      if (n.overflow.y == OverflowAxis::Clip) own.min.y = padding_box.y, own.max.y = padding_box.y + padding_box.h;
      inner_clip = clip ? clip->intersect(own) : own;
    }

    const bool row = is_row(n);
    const float main_room = row ? content.w : content.h, cross_room = row ? content.h : content.w;
    const AlignItems align = n.align_items == AlignItems::Default ? AlignItems::Stretch : n.align_items;
    struct Placed {
      ecs::Entity e;
      const Node* n;
      Vec2 size;
    };
    std::vector<Placed> flow;
    for (auto k : node_children(e)) {
      const Node& kn = *node(k);
      if (kn.display == Display::None) {
        hide(k);
        continue;
      }
      if (kn.position_type == PositionType::Absolute) {
        const Vec2 sz = size_of(k, kn, padding_box.w, padding_box.h, t);
        const Box kb{padding_box.x + kn.left.resolve(padding_box.w, t.viewport), padding_box.y + kn.top.resolve(padding_box.h, t.viewport),
                     sz.x, sz.y};
        place(k, kn, kb, padding_box.w, inner_clip, t);
        continue;
      }
      Vec2 sz = size_of(k, kn, content.w, content.h, t);
      if (align == AlignItems::Stretch) {
        if (row && kn.height.is_auto()) sz = size_of(k, kn, content.w, content.h, t, {}, cross_room);
        if (!row && kn.width.is_auto()) sz = size_of(k, kn, content.w, content.h, t, cross_room, {});
      }
      flow.push_back({k, &kn, sz});
    }
    if (flow.empty()) return;
    const float gap = row ? n.column_gap.resolve(content.w, t.viewport) : n.row_gap.resolve(content.h, t.viewport);
    float total = gap * static_cast<float>(flow.size() - 1);
    for (auto& p : flow) total += row ? p.size.x : p.size.y;
    const float free = main_room - total;
    float cursor = 0;
    switch (n.justify_content) {
      case JustifyContent::Center: cursor = free / 2; break;
      case JustifyContent::FlexEnd: cursor = free; break;
      default: break;
    }
    for (auto& p : flow) {
      const float main_size = row ? p.size.x : p.size.y, cross_size = row ? p.size.y : p.size.x;
      float cross = 0;
      switch (align) {
        case AlignItems::Center: cross = (cross_room - cross_size) / 2; break;
        case AlignItems::FlexEnd: cross = cross_room - cross_size; break;
        default: break;
      }
      Box kb{content.x + (row ? cursor : cross), content.y + (row ? cross : cursor), p.size.x, p.size.y};
      kb.x += p.n->left.resolve(content.w, t.viewport);
      kb.y += p.n->top.resolve(content.h, t.viewport);
      place(p.e, *p.n, kb, content.w, inner_clip, t);
      cursor += main_size + gap;
    }
  }
};

// Drawing order: children over their parent, siblings by ZIndex, and nodes with GlobalZIndex (and
// the roots) ordered among themselves by it.
struct Stacking {
  ecs::World& w;
  std::unordered_map<std::uint64_t, std::uint32_t> index;
  std::uint32_t next = 0;

  std::vector<ecs::Entity> z_sorted_children(ecs::Entity e) const {
    std::vector<ecs::Entity> kids;
    if (auto* c = w.get<ecs::Children>(e))
      for (auto k : *c)
        if (auto* n = w.get<Node>(k); n && n->display != Display::None) kids.push_back(k);
    std::stable_sort(kids.begin(), kids.end(), [&](ecs::Entity a, ecs::Entity b) {
      auto za = w.get<ZIndex>(a), zb = w.get<ZIndex>(b);
      return (za ? za->value : 0) < (zb ? zb->value : 0);
    });
    return kids;
  }

  // The nodes below e that GlobalZIndex lifts out of its stack, in walking order.
  void find_lifted(ecs::Entity e, std::vector<ecs::Entity>& lifted) const {
    for (auto k : z_sorted_children(e)) {
      if (w.get<GlobalZIndex>(k)) lifted.push_back(k);
      find_lifted(k, lifted);
    }
  }

  void number(ecs::Entity e) {
    index[e.bits] = next++;
    for (auto k : z_sorted_children(e))
      if (!w.get<GlobalZIndex>(k)) number(k);
  }

  void run(const std::vector<ecs::Entity>& roots) {
    struct Keyed {
      ecs::Entity e;
      std::int32_t global, local;
      std::size_t seq;
    };
    std::vector<Keyed> queue;
    auto add = [&](ecs::Entity e) {
      auto g = w.get<GlobalZIndex>(e);
      auto z = w.get<ZIndex>(e);
      queue.push_back({e, g ? g->value : 0, z ? z->value : 0, queue.size()});
    };
    for (auto r : roots) {
      add(r);
      std::vector<ecs::Entity> lifted;
      find_lifted(r, lifted);
      for (auto l : lifted) add(l);
    }
    std::stable_sort(queue.begin(), queue.end(), [](const Keyed& a, const Keyed& b) {
      if (a.global != b.global) return a.global < b.global;
      if (a.local != b.local) return a.local < b.local;
      return a.seq < b.seq;
    });
    for (auto& k : queue) number(k.e);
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
  Layout layout{w, w.get_resource<Assets<Image>>(), {}};
  const auto fallback = default_ui_camera(w);
  auto target_of = [&](ecs::Entity e) -> Target {
    std::optional<ecs::Entity> cam = fallback;
    if (auto* t = w.get<UiTargetCamera>(e)) cam = t->camera;
    if (!cam || !w.get<Camera>(*cam)) return {};
    auto* info = w.get<CameraTargetInfo>(*cam);
    const CameraTargetInfo i = info ? *info : CameraTargetInfo{};
    return {*cam, {i.logical_width(), i.logical_height()}, i.scale_factor};
  };
  std::vector<ecs::Entity> roots;
  detail::for_each<ecs::Entity, const Node&, ecs::Opt<ecs::ChildOf>>(w, [&](auto item) {
    auto [e, node, parent] = item;
    if (parent && layout.node(parent->parent)) return;
    if (node.display == Display::None) {
      layout.hide(e);
      return;
    }
    roots.push_back(e);
  });
  for (auto r : roots) {
    const Node& n = *layout.node(r);
    const Target t = target_of(r);
    const Vec2 sz = layout.size_of(r, n, t.viewport.x, t.viewport.y, t);
    const Box b{n.left.resolve(t.viewport.x, t.viewport), n.top.resolve(t.viewport.y, t.viewport), sz.x, sz.y};
    layout.place(r, n, b, t.viewport.x, std::nullopt, t);
  }
  Stacking stacking{w, {}, 0};
  stacking.run(roots);
  for (auto& [e, c] : layout.out) {
    if (auto it = stacking.index.find(e.bits); it != stacking.index.end()) c.stack_index = it->second;
    auto* cur = w.get<ComputedNode>(e);
    if (!cur || !(*cur == c)) w.insert(e, ComputedNode(c));
  }
}

}  // namespace

void UiPlugin::build(App& app) {
  app.configure_sets(PostUpdate, set<UiPrepare>().after<CameraUpdate>());
  app.configure_sets(PostUpdate, set<UiLayout>().after<UiPrepare>());
  app.add_systems(PostUpdate, system(&layout_ui).in_set<UiLayout>());
  detail::add_ui_extraction(app);
}

}  // namespace engine::render
