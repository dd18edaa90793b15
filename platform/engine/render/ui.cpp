/*
 * Turns the tree of Node entities into ComputedNode boxes and a drawing order during PostUpdate,
 * and finds the nodes under a point. layout_ui copies what it needs into a flat list, links
 * parents to children by index, then sizes and places the tree of every shown root recursively.
 * Lengths stay in logical pixels until a box is recorded, where they are multiplied by the
 * camera's scale. Stacking then numbers the nodes, and only results that differ from the stored
 * component are written back. ui_nodes_at works from those stored components, so it answers for
 * the last layout that ran.
 */
#include "engine/render/ui.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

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

// A node's border, padding and margin in logical pixels.
struct Edges {
  Sides border, padding, margin;
  float margin_h() const { return margin.left + margin.right; }
  float margin_v() const { return margin.top + margin.bottom; }
  // Margins are left out: a node's size covers border and padding, while margins take room outside
  // it.
  float h() const { return border.left + border.right + padding.left + padding.right; }
  float v() const { return border.top + border.bottom + padding.top + padding.bottom; }
};

// The default value, with no camera and an empty viewport, stands for a tree that has nowhere to
// be shown; place() marks its nodes invisible.
struct Target {
  ecs::Entity camera{};
  Vec2 viewport{};  // logical size
  float scale = 1.0f;
};

// Nodes that fail this add nothing to their parent's automatic size.
bool in_flow(const Node& n) { return n.position_type == PositionType::Relative && n.display != Display::None; }
bool is_row(const Node& n) { return n.flex_direction == FlexDirection::Row; }

// What the layout reads of one node, gathered once a frame.
struct Item {
  ecs::Entity e;
  const Node* node = nullptr;
  const ContentSize* content = nullptr;
  const BorderRadius* radius = nullptr;
  // Set for every node with an ImageNode, even at zero size; being set is what makes content_size
  // use it instead of the children.
  std::optional<Vec2> image;  // the size of an image node's picture
  std::int32_t z = 0;
  std::optional<std::int32_t> global;
  bool is_root = true;
  std::vector<std::uint32_t> kids;  // children that are nodes, in spawn order (the order of the flow)
};

// The geometry of every node under the roots.
struct Layout {
  // `items`, `out` and `placed` share one index, which `kids` and Stacking use as well.
  std::vector<Item> items;
  std::vector<ComputedNode> out;
  std::vector<bool> placed;

  // Percentages of border, padding and margin are of the parent's width, on every side; only margins
  // may be negative.
  static Edges edges(const Node& n, float parent_w, const Target& t) {
    auto r = [&](Val v) { return std::max(0.0f, v.resolve(parent_w, t.viewport)); };
    auto m = [&](Val v) { return v.resolve(parent_w, t.viewport); };
    return {{r(n.border.left), r(n.border.right), r(n.border.top), r(n.border.bottom)},
            {r(n.padding.left), r(n.padding.right), r(n.padding.top), r(n.padding.bottom)},
            {m(n.margin.left), m(n.margin.right), m(n.margin.top), m(n.margin.bottom)}};
  }

  // A length limited by a node's minimum and maximum (the minimum wins); `parent` is what their
  // percentages refer to.
  static float limit(float v, Val min, Val max, float parent, const Target& t) {
    // The order decides conflicts: 300 with a maximum of 200 and a minimum of 250 becomes 200,
    // then 250.
    if (!max.is_auto()) v = std::min(v, max.resolve(parent, t.viewport));
    if (!min.is_auto()) v = std::max(v, min.resolve(parent, t.viewport));
    return v;
  }

  // The size of the content when the node's box is automatic on an axis; inner_w x inner_h is the room
  // for it (the definite content size, else what the parent offers).
  Vec2 content_size(const Item& it, float inner_w, float inner_h, const Target& t) const {
    // A measure function comes first, then a picture, then the children. The room is floored at
    // zero because borders and padding can exceed the box and make inner_w negative.
    if (it.content && it.content->measure)
      return (*it.content->measure)(MeasureArgs{std::max(0.0f, inner_w), t.viewport, t.scale});
    if (it.image) return *it.image;
    const Node& n = *it.node;
    const bool row = is_row(n);
    const float gap = row ? n.column_gap.resolve(inner_w, t.viewport) : n.row_gap.resolve(inner_h, t.viewport);
    // Children add up along the main axis and the largest sets the cross axis, margins included.
    // In a row with a gap of 10, children 30 and 50 wide with margins of 5 on both sides give 40 +
    // 60 + 10 = 110.
    float main = 0, cross = 0;
    int count = 0;
    for (auto k : it.kids) {
      const Item& kid = items[k];
      if (!in_flow(*kid.node)) continue;
      const Vec2 s = size_of(kid, inner_w, inner_h, t);
      const Edges ke = edges(*kid.node, inner_w, t);
      main += row ? s.x + ke.margin_h() : s.y + ke.margin_v();
      cross = std::max(cross, row ? s.y + ke.margin_v() : s.x + ke.margin_h());
      ++count;
    }
    if (count > 1) main += gap * static_cast<float>(count - 1);
    return row ? Vec2{main, cross} : Vec2{cross, main};
  }

  // The node's box size inside a parent content box of pw x ph; force_w / force_h stand for an
  // automatic size (a stretched child).
  Vec2 size_of(const Item& it, float pw, float ph, const Target& t, std::optional<float> force_w = {},
               std::optional<float> force_h = {}) const {
    const Node& n = *it.node;
    // A size set on the node replaces the forced one, and the limits below apply to either, so a
    // stretched child still respects its minimum and maximum.
    std::optional<float> dw = force_w, dh = force_h;
    if (!n.width.is_auto()) dw = n.width.resolve(pw, t.viewport);
    if (!n.height.is_auto()) dh = n.height.resolve(ph, t.viewport);
    auto limit_w = [&](float v) { return limit(v, n.min_width, n.max_width, pw, t); };
    auto limit_h = [&](float v) { return limit(v, n.min_height, n.max_height, ph, t); };
    if (dw) dw = limit_w(*dw);
    if (dh) dh = limit_h(*dh);
    // With both axes known the content cannot matter, which spares measuring the whole subtree.
    if (dw && dh) return {*dw, *dh};
    const Edges ed = edges(n, pw, t);
    // Sizes include border and padding, so these come off before the content is measured: a width
    // of 200 with borders of 2 and padding of 10 on both sides leaves 176.
    const float inner_w = (dw ? *dw : pw) - ed.h(), inner_h = (dh ? *dh : ph) - ed.v();
    const Vec2 c = content_size(it, inner_w, inner_h, t);
    // An automatic axis adds the edges back before limiting: content of 90 with 24 of edges is
    // 114, and a maximum of 100 cuts the whole box to 100.
    return {dw ? *dw : limit_w(c.x + ed.h()), dh ? *dh : limit_h(c.y + ed.v())};
  }

  // Resets the whole subtree, whatever the children's own display says, so that boxes from an
  // earlier layout do not linger.
  void hide(std::uint32_t i) {
    out[i] = ComputedNode{};
    placed[i] = true;
    for (auto k : items[i].kids) hide(k);
  }

  // Records the node's box (pw: the width its percentages of border and padding refer to) and lays
  // out its children inside it; `clip` is what its ancestors clip it to.
  void place(std::uint32_t i, const Box& b, float pw, const std::optional<Rect>& clip, const Target& t) {
    const Item& it = items[i];
    const Node& n = *it.node;
    const float s = t.scale;
    const Edges ed = edges(n, pw, t);
    // This reference and `it` survive the recursion below because both vectors have their full
    // length before the first call and do not grow during it.
    ComputedNode& c = out[i];
    placed[i] = true;
    c.position = {b.x * s, b.y * s};
    c.size = {b.w * s, b.h * s};
    c.camera = t.camera;
    c.scale_factor = s;
    // Without a camera the geometry is still computed, but the node gets no stack index and
    // ui_nodes_at passes over it.
    c.visible = t.camera != ecs::Entity{};
    c.border = {ed.border.left * s, ed.border.right * s, ed.border.top * s, ed.border.bottom * s};
    c.padding = {ed.padding.left * s, ed.padding.right * s, ed.padding.top * s, ed.padding.bottom * s};
    // This is the ancestors' clip alone; the node's own overflow setting affects its children, not
    // its own box.
    if (clip) c.clip = Rect{clip->min * s, clip->max * s};
    c.radius = {};
    if (it.radius) {
      const float smaller = std::min(b.w, b.h);
      const Val corners[4] = {it.radius->top_left, it.radius->top_right, it.radius->bottom_right,
                              it.radius->bottom_left};
      // Percentages refer to the shorter side, and half of it is the most a corner can have. In a
      // 100 x 40 box a radius of 50 becomes 20, stored as 40 at scale 2.
      for (int k = 0; k < 4; ++k)
        c.radius[k] = std::clamp(corners[k].resolve(smaller, t.viewport), 0.0f, smaller / 2) * s;
    }

    // The area inside the border is what absolute children are placed in and what overflow clips
    // to; children in the flow use the smaller content box.
    const Box padding_box{b.x + ed.border.left, b.y + ed.border.top,
                          std::max(0.0f, b.w - ed.border.left - ed.border.right),
                          std::max(0.0f, b.h - ed.border.top - ed.border.bottom)};
    const Box content{padding_box.x + ed.padding.left, padding_box.y + ed.padding.top,
                      std::max(0.0f, padding_box.w - ed.padding.left - ed.padding.right),
                      std::max(0.0f, padding_box.h - ed.padding.top - ed.padding.bottom)};
    std::optional<Rect> inner_clip = clip;
    if (n.overflow.x == OverflowAxis::Clip || n.overflow.y == OverflowAxis::Clip) {
      // Starting from an infinite rectangle lets one axis clip while the other stays open. The
      // intersection below means a child can never show more than its ancestors allow.
      Rect own{{-kInf, -kInf}, {kInf, kInf}};
      if (n.overflow.x == OverflowAxis::Clip) own.min.x = padding_box.x, own.max.x = padding_box.x + padding_box.w;
      if (n.overflow.y == OverflowAxis::Clip) own.min.y = padding_box.y, own.max.y = padding_box.y + padding_box.h;
      inner_clip = clip ? clip->intersect(own) : own;
    }

    const bool row = is_row(n);
    const float main_room = row ? content.w : content.h, cross_room = row ? content.h : content.w;
    const AlignItems align = n.align_items == AlignItems::Default ? AlignItems::Stretch : n.align_items;
    struct Placed {
      std::uint32_t i;
      Vec2 size;
      Sides margin;
      // The size with the margins, and the leading margins.
      Vec2 outer() const { return {size.x + margin.left + margin.right, size.y + margin.top + margin.bottom}; }
    };
    // The flow takes two passes: all sizes must be known before the first position, since centring
    // and end alignment depend on the total.
    std::vector<Placed> flow;
    for (auto k : it.kids) {
      const Item& kid = items[k];
      const Node& kn = *kid.node;
      if (kn.display == Display::None) {
        hide(k);
        continue;
      }
      if (kn.position_type == PositionType::Absolute) {
        // An absolute child is placed at once and never enters `flow`, so it neither takes room
        // nor moves its siblings.
        const Vec2 sz = size_of(kid, padding_box.w, padding_box.h, t);
        const Edges ke = edges(kn, padding_box.w, t);
        const Box kb{padding_box.x + kn.left.resolve(padding_box.w, t.viewport) + ke.margin.left,
                     padding_box.y + kn.top.resolve(padding_box.h, t.viewport) + ke.margin.top, sz.x, sz.y};
        place(k, kb, padding_box.w, inner_clip, t);
        continue;
      }
      const Edges ke = edges(kn, content.w, t);
      Vec2 sz = size_of(kid, content.w, content.h, t);
      if (align == AlignItems::Stretch) {
        // Only an automatic cross size stretches, and the margins come out of the room: in a row
        // 100 high, a child with margins of 10 above and below is offered 80. Measuring again lets
        // the other axis respond to the new size.
        if (row && kn.height.is_auto()) sz = size_of(kid, content.w, content.h, t, {}, cross_room - ke.margin_v());
        if (!row && kn.width.is_auto()) sz = size_of(kid, content.w, content.h, t, cross_room - ke.margin_h(), {});
      }
      flow.push_back({k, sz, ke.margin});
    }
    // Also keeps the unsigned `flow.size() - 1` below from wrapping around.
    if (flow.empty()) return;
    const float gap = row ? n.column_gap.resolve(content.w, t.viewport) : n.row_gap.resolve(content.h, t.viewport);
    float total = gap * static_cast<float>(flow.size() - 1);
    for (auto& p : flow) total += row ? p.outer().x : p.outer().y;
    // Nothing grows or shrinks to fit. With 300 of room, two children of 100 and a gap of 20, 80
    // is free: Center starts at 40 and puts the second child at 160. When children overflow, this
    // is negative and Center lets them stick out at both ends.
    const float free = main_room - total;
    float cursor = 0;
    switch (n.justify_content) {
      case JustifyContent::Center: cursor = free / 2; break;
      case JustifyContent::FlexEnd: cursor = free; break;
      default: break;
    }
    for (auto& p : flow) {
      const Node& kn = *items[p.i].node;
      const Vec2 outer = p.outer();
      const float main_size = row ? outer.x : outer.y, cross_size = row ? outer.y : outer.x;
      float cross = 0;
      switch (align) {
        case AlignItems::Center: cross = (cross_room - cross_size) / 2; break;
        case AlignItems::FlexEnd: cross = cross_room - cross_size; break;
        default: break;
      }
      // `cursor` and `cross` locate the outer box with its margins, so the leading margins are
      // added to reach the node's own box.
      Box kb{content.x + (row ? cursor : cross) + p.margin.left, content.y + (row ? cross : cursor) + p.margin.top,
             p.size.x, p.size.y};
      // Offsets on a child in the flow move it after its place is found; the cursor ignores them,
      // so siblings stay put.
      kb.x += kn.left.resolve(content.w, t.viewport);
      kb.y += kn.top.resolve(content.h, t.viewport);
      place(p.i, kb, content.w, inner_clip, t);
      cursor += main_size + gap;
    }
  }
};

// Drawing order: children over their parent, siblings by ZIndex, and nodes with GlobalZIndex (and
// the roots) ordered among themselves by it. Each node's shown children are sorted once per layout.
struct Stacking {
  const std::vector<Item>& items;
  std::vector<std::uint32_t> index;
  std::vector<std::vector<std::uint32_t>> sorted;  // per node, its shown children by ZIndex
  std::uint32_t next = 0;

  void sort_children() {
    sorted.assign(items.size(), {});
    for (std::uint32_t i = 0; i < items.size(); ++i) {
      std::vector<std::uint32_t>& kids = sorted[i];
      for (auto k : items[i].kids)
        if (items[k].node->display != Display::None) kids.push_back(k);
      // A stable sort keeps children with equal ZIndex in flow order, the later one drawn on top.
      std::stable_sort(kids.begin(), kids.end(),
                       [&](std::uint32_t a, std::uint32_t b) { return items[a].z < items[b].z; });
    }
  }

  // The nodes below i that GlobalZIndex lifts out of its stack, in walking order.
  void find_lifted(std::uint32_t i, std::vector<std::uint32_t>& lifted) const {
    // The walk goes on below a lifted node, so lifted nodes nested in it are found too. number()
    // skips exactly these, which gives each shown node one number.
    for (auto k : sorted[i]) {
      if (items[k].global) lifted.push_back(k);
      find_lifted(k, lifted);
    }
  }

  void number(std::uint32_t i) {
    // A parent is numbered before its descendants, and a subtree is finished before the next
    // sibling starts.
    index[i] = next++;
    for (auto k : sorted[i])
      if (!items[k].global) number(k);
  }

  void run(const std::vector<std::uint32_t>& roots) {
    index.assign(items.size(), 0);
    sort_children();
    struct Keyed {
      std::uint32_t i;
      std::int32_t global, local;
      std::size_t seq;
    };
    std::vector<Keyed> queue;
    // Roots without GlobalZIndex count as 0, so a negative value puts a lifted node beneath them.
    // `seq` records the walking order for ties.
    auto add = [&](std::uint32_t i) { queue.push_back({i, items[i].global.value_or(0), items[i].z, queue.size()}); };
    for (auto r : roots) {
      add(r);
      std::vector<std::uint32_t> lifted;
      find_lifted(r, lifted);
      for (auto l : lifted) add(l);
    }
    std::stable_sort(queue.begin(), queue.end(), [](const Keyed& a, const Keyed& b) {
      if (a.global != b.global) return a.global < b.global;
      if (a.local != b.local) return a.local < b.local;
      return a.seq < b.seq;
    });
    // Take root A with children B (GlobalZIndex 5) and C, and root D. The queue A, B, D sorts to
    // A, D, B, and the numbers are A 0, C 1, D 2, B 3.
    for (auto& k : queue) number(k.i);
  }
};

// A marked camera wins even when inactive. Otherwise the highest order among active cameras
// decides, those on the primary window first: window cameras of order 0 and 2 beat an image camera
// of order 5, and 2 is chosen. On equal orders the first one met stays.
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
  Layout layout;
  auto* images = w.get_resource<Assets<Image>>();
  std::unordered_map<std::uint64_t, std::uint32_t> slot;
  std::vector<const ecs::Children*> children;
  std::vector<const UiTargetCamera*> targets;
  std::vector<const ComputedNode*> current;
  detail::for_each<ecs::Entity, const Node&, ecs::Opt<ecs::Children>, ecs::Opt<ImageNode>, ecs::Opt<ContentSize>,
                   ecs::Opt<ZIndex>, ecs::Opt<GlobalZIndex>, ecs::Opt<UiTargetCamera>, ecs::Opt<ComputedNode>,
                   ecs::Opt<BorderRadius>>(w, [&](auto item) {
    auto [e, node, kids, image, content, z, global, target, computed, radius] = item;
    Item it;
    it.e = e;
    it.node = &node;
    it.content = content;
    it.radius = radius;
    if (image) {
      // The picture's own rectangle takes precedence over the image size. An image that is not in
      // the store counts as zero size.
      if (image->rect)
        it.image = Vec2{image->rect->width(), image->rect->height()};
      else if (const Image* source = images ? images->get(image->image) : nullptr)
        it.image = Vec2{static_cast<float>(source->size.width), static_cast<float>(source->size.height)};
      else
        it.image = Vec2{};
    }
    if (z) it.z = z->value;
    if (global) it.global = global->value;
    slot.emplace(e.bits, static_cast<std::uint32_t>(layout.items.size()));
    layout.items.push_back(std::move(it));
    children.push_back(kids);
    targets.push_back(target);
    current.push_back(computed);
  });
  // Links need a second pass, since a child may be visited before its parent. Children that are
  // not nodes are dropped, and a node whose parent is not a node remains a root.
  for (std::uint32_t i = 0; i < layout.items.size(); ++i) {
    if (!children[i]) continue;
    for (auto k : *children[i])
      if (auto s = slot.find(k.bits); s != slot.end()) {
        layout.items[i].kids.push_back(s->second);
        layout.items[s->second].is_root = false;
      }
  }
  layout.out.assign(layout.items.size(), ComputedNode{});
  layout.placed.assign(layout.items.size(), false);

  const auto fallback = default_ui_camera(w);
  auto target_of = [&](std::uint32_t i) -> Target {
    std::optional<ecs::Entity> cam = fallback;
    // Called for roots only, so a whole tree shares its root's camera and a UiTargetCamera further
    // down has no effect here.
    if (auto* t = targets[i]) cam = t->camera;
    if (!cam || !w.get<Camera>(*cam)) return {};
    auto* info = w.get<CameraTargetInfo>(*cam);
    const CameraTargetInfo ci = info ? *info : CameraTargetInfo{};
    return {*cam, {ci.logical_width(), ci.logical_height()}, ci.scale_factor};
  };
  std::vector<std::uint32_t> roots;
  for (std::uint32_t i = 0; i < layout.items.size(); ++i) {
    const Item& it = layout.items[i];
    if (!it.is_root) continue;
    if (it.node->display == Display::None) {
      layout.hide(i);
      continue;
    }
    roots.push_back(i);
    const Node& n = *it.node;
    const Target t = target_of(i);
    // The viewport acts as the parent's content box, but nothing stretches a root: an automatic
    // size shrinks to its content.
    const Vec2 sz = layout.size_of(it, t.viewport.x, t.viewport.y, t);
    const Edges ed = Layout::edges(n, t.viewport.x, t);
    const Box b{n.left.resolve(t.viewport.x, t.viewport) + ed.margin.left,
                n.top.resolve(t.viewport.y, t.viewport) + ed.margin.top, sz.x, sz.y};
    layout.place(i, b, t.viewport.x, std::nullopt, t);
  }
  Stacking stacking{layout.items, {}, {}, 0};
  stacking.run(roots);
  // Written after all reading: a node's components stay where they are until then.
  std::vector<std::pair<ecs::Entity, ComputedNode>> changed;
  for (std::uint32_t i = 0; i < layout.items.size(); ++i) {
    ComputedNode& c = layout.out[i];
    if (layout.placed[i] && c.visible) c.stack_index = stacking.index[i];
    // Equal results are skipped, so a layout that changes nothing inserts nothing; nodes without a
    // ComputedNode get their first one here.
    if (!current[i] || !(*current[i] == c)) changed.emplace_back(layout.items[i].e, c);
  }
  // The component pointers gathered above must not be used from here on, as an insert may move
  // what they point to.
  for (auto& [e, c] : changed) w.insert(e, std::move(c));
}

}  // namespace

// `point` must be in the scaled pixels that place() records, not in logical ones.
std::vector<ecs::Entity> ui_nodes_at(ecs::World& world, ecs::Entity camera, Vec2 point) {
  struct Hit {
    ecs::Entity e;
    std::uint32_t stack;
    Pickable pick;
  };
  std::vector<Hit> hits;
  detail::for_each<ecs::Entity, const ComputedNode&, ecs::Opt<Pickable>>(world, [&](auto item) {
    auto [e, node, pick] = item;
    if (!node.visible || node.camera != camera) return;
    Rect r = node.rect();
    if (node.clip) r = r.intersect(*node.clip);
    // Both edges count as inside, so a point on the border shared by two nodes hits both.
    if (!(point.x >= r.min.x && point.x <= r.max.x && point.y >= r.min.y && point.y <= r.max.y)) return;
    hits.push_back({e, node.stack_index, pick ? *pick : Pickable{}});
  });
  // Topmost first. One layout gives its visible nodes distinct indices, so no tie rule is needed.
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.stack > b.stack; });
  std::vector<ecs::Entity> out;
  for (const Hit& h : hits) {
    // Reporting comes before blocking, so a blocking node is still returned itself, and one that
    // is not hoverable can hide what lies below without appearing in the result.
    if (h.pick.is_hoverable) out.push_back(h.e);
    if (h.pick.should_block_lower) break;
  }
  return out;
}

void UiPlugin::build(App& app) {
  // Layout reads camera target sizes and content measures, so it is ordered after both sets to
  // work with the same frame's values.
  app.configure_sets(PostUpdate, set<UiPrepare>().after<CameraUpdate>());
  app.configure_sets(PostUpdate, set<UiLayout>().after<UiPrepare>());
  app.add_systems(PostUpdate, system(&layout_ui).in_set<UiLayout>());
  detail::add_ui_extraction(app);
}

}  // namespace engine::inline render
