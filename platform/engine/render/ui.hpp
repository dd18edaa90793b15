#pragma once
// Interface nodes: boxes laid out by a small flexbox subset, drawn with a background colour, a border,
// an image, a material or text.
//   commands.spawn(Node{.width = Val::percent(50), .flex_direction = FlexDirection::Column,
//                       .justify_content = JustifyContent::Center, .padding = UiRect::all(Val::px(4))},
//                  BackgroundColor{Color::black()});
// Lengths (Val) are logical pixels of the target camera (px), shares of the parent (percent: of its
// width for left, width, padding, border and column gaps; of its height for top, height and row
// gaps), shares of the target's logical size (vw, vh, vmin, vmax) or automatic.
// A node lays out its in-flow children (PositionType::Relative, not Display::None) one after another
// along its flex direction, `column_gap` (rows) or `row_gap` (columns) apart, inside its content box
// (its box less border and padding); justify_content places the group on the main axis, align_items
// each child on the cross axis (Default stretches children whose cross size is automatic). Relative
// children are then moved by their left and top. An absolute child is placed at its left and top inside
// the parent's padding box (automatic offsets are zero), with percentages of that box.
// An automatic size is the content's: an image's size (or its rect's), the measured size of content
// with a ContentSize (text), else the sum of the in-flow children along the main axis and the largest
// across, plus padding and border. Roots are laid out inside the camera's target.
// Margins (percentages of the parent's width, negative ones allowed) keep room around a node's box: an
// in-flow node takes its size plus its margins along the flow and is moved by its leading margins; an
// absolute node is moved by its left and top margins. min_* and max_* limit a node's width and height
// (the minimum wins over the maximum; percentages of the parent's size).
// Display::None hides the node and its descendants and takes it out of the flow. Overflow::clip()
// clips the descendants' drawing to the node's padding box (ComputedNode::clip holds the result).
// BorderRadius rounds the corners of the background and the border (each radius limited to half the
// box's smaller side, so a large one rounds "as far as the box allows").
// Each root draws on UiTargetCamera's camera, else on the camera marked IsDefaultUiCamera, else on the
// active camera of the primary window with the highest order (else any camera's with the highest).
// Stacking: children draw over their parent, siblings in ascending ZIndex (ties in spawn order); a node
// with GlobalZIndex leaves its parent's stack and is ordered with the roots by that value (roots count
// as 0). UiPlugin computes ComputedNode in PostUpdate (set UiLayout, after UiPrepare and CameraUpdate).
// Picking: ui_nodes_at lists the nodes under a point, topmost first; a node's Pickable decides whether it
// is listed (is_hoverable) and whether nodes below it are (should_block_lower); a node without one is
// hoverable and blocks, and Pickable::IGNORE takes a node out of picking altogether.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/asset/handle.hpp"
#include "engine/asset/image.hpp"
#include "engine/math/math.hpp"
#include "engine/render/color.hpp"

namespace engine::inline render {

struct Val {
  enum class Kind : std::uint8_t { Auto, Px, Percent, Vw, Vh, VMin, VMax };
  Kind kind = Kind::Auto;
  float value = 0;
  static constexpr Val auto_() { return {}; }
  static constexpr Val px(float v) { return {Kind::Px, v}; }
  static constexpr Val percent(float v) { return {Kind::Percent, v}; }
  static constexpr Val vw(float v) { return {Kind::Vw, v}; }
  static constexpr Val vh(float v) { return {Kind::Vh, v}; }
  static constexpr Val vmin(float v) { return {Kind::VMin, v}; }
  static constexpr Val vmax(float v) { return {Kind::VMax, v}; }
  bool is_auto() const { return kind == Kind::Auto; }
  // The length in logical pixels against a parent length and the viewport (the target's logical
  // size); `automatic` for Auto.
  float resolve(float parent, Vec2 viewport, float automatic = 0) const {
    switch (kind) {
      case Kind::Px: return value;
      case Kind::Percent: return parent * value / 100.0f;
      case Kind::Vw: return viewport.x * value / 100.0f;
      case Kind::Vh: return viewport.y * value / 100.0f;
      case Kind::VMin: return std::min(viewport.x, viewport.y) * value / 100.0f;
      case Kind::VMax: return std::max(viewport.x, viewport.y) * value / 100.0f;
      default: return automatic;
    }
  }
  friend bool operator==(const Val&, const Val&) = default;
};

// Four lengths, one per side.
struct UiRect {
  Val left{}, right{}, top{}, bottom{};
  static constexpr UiRect all(Val v) { return {v, v, v, v}; }
  static constexpr UiRect axes(Val horizontal, Val vertical) { return {horizontal, horizontal, vertical, vertical}; }
  static constexpr UiRect px(float left, float right, float top, float bottom) {
    return {Val::px(left), Val::px(right), Val::px(top), Val::px(bottom)};
  }
  friend bool operator==(const UiRect&, const UiRect&) = default;
};

enum class PositionType : std::uint8_t { Relative, Absolute };
enum class Display : std::uint8_t { Flex, Block, Grid, None };
enum class FlexDirection : std::uint8_t { Row, Column };
enum class JustifyContent : std::uint8_t { Default, FlexStart, FlexEnd, Center };
enum class AlignItems : std::uint8_t { Default, FlexStart, FlexEnd, Center, Stretch };
enum class OverflowAxis : std::uint8_t { Visible, Clip };

struct Overflow {
  OverflowAxis x = OverflowAxis::Visible, y = OverflowAxis::Visible;
  static constexpr Overflow visible() { return {}; }
  static constexpr Overflow clip() { return {OverflowAxis::Clip, OverflowAxis::Clip}; }
  static constexpr Overflow clip_x() { return {OverflowAxis::Clip, OverflowAxis::Visible}; }
  static constexpr Overflow clip_y() { return {OverflowAxis::Visible, OverflowAxis::Clip}; }
  friend bool operator==(const Overflow&, const Overflow&) = default;
};

struct Rect {
  Vec2 min{}, max{};
  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
  bool is_empty() const { return !(max.x > min.x && max.y > min.y); }
  Rect intersect(const Rect& o) const {
    return {{std::max(min.x, o.min.x), std::max(min.y, o.min.y)}, {std::min(max.x, o.max.x), std::min(max.y, o.max.y)}};
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Widths of the four sides of a box, in physical pixels.
struct BorderRect {
  float left = 0, right = 0, top = 0, bottom = 0;
  friend bool operator==(const BorderRect&, const BorderRect&) = default;
};

// Where a node ended up: top-left corner and size of its box in physical pixels of its camera's target,
// its border and padding, the clip its ancestors impose (none: unclipped), its place in the drawing
// order and its camera; not visible when hidden or without a camera.
struct ComputedNode {
  Vec2 position{}, size{};
  std::uint32_t stack_index = 0;
  ecs::Entity camera{};
  std::array<float, 4> radius{};  // corner radii: top left, top right, bottom right, bottom left
  float scale_factor = 1.0f;
  bool visible = false;
  BorderRect border{}, padding{};
  std::optional<Rect> clip{};
  Rect rect() const { return {position, position + size}; }
  Rect content_rect() const {
    return {{position.x + border.left + padding.left, position.y + border.top + padding.top},
            {position.x + size.x - border.right - padding.right, position.y + size.y - border.bottom - padding.bottom}};
  }
  friend bool operator==(const ComputedNode&, const ComputedNode&) = default;
};

struct Node {
  using Required = std::tuple<ComputedNode>;
  PositionType position_type = PositionType::Relative;
  Val left = Val::auto_(), top = Val::auto_(), width = Val::auto_(), height = Val::auto_();
  Display display = Display::Flex;
  FlexDirection flex_direction = FlexDirection::Row;
  JustifyContent justify_content = JustifyContent::Default;
  AlignItems align_items = AlignItems::Default;
  UiRect padding{}, border{};
  Val row_gap = Val::auto_(), column_gap = Val::auto_();
  Overflow overflow{};
  UiRect margin{};  // automatic sides are zero
  Val min_width = Val::auto_(), min_height = Val::auto_(), max_width = Val::auto_(), max_height = Val::auto_();
  friend bool operator==(const Node&, const Node&) = default;
};

// Corner radii of a node's background and border: pixels, or percentages of the box's smaller side.
struct BorderRadius {
  Val top_left{}, top_right{}, bottom_right{}, bottom_left{};
  static constexpr BorderRadius all(Val v) { return {v, v, v, v}; }
  // As round as the box allows: each corner a quarter circle of half the smaller side.
  static constexpr BorderRadius max() { return all(Val::percent(50)); }
  friend bool operator==(const BorderRadius&, const BorderRadius&) = default;
};

// What the layout tells content that sizes itself: the width it may take (none: as much as it likes),
// the target's logical size and its scale factor.
struct MeasureArgs {
  std::optional<float> available_width;
  Vec2 viewport{};
  float scale_factor = 1.0f;
};
// Content whose size depends on the room it is given (text, kept up to date by its plugin): the layout
// asks it for its size in logical pixels.
struct ContentSize {
  std::shared_ptr<const std::function<Vec2(const MeasureArgs&)>> measure;
  friend bool operator==(const ContentSize& a, const ContentSize& b) { return a.measure == b.measure; }
};

struct ImageNode {
  ImageNode() = default;
  explicit ImageNode(Handle<Image> h, Color c = Color::white(), std::optional<Rect> r = std::nullopt)
      : image(std::move(h)), color(c), rect(r) {}
  Handle<Image> image;
  Color color = Color::white();
  std::optional<Rect> rect;  // the part of the image shown, in image pixels; all of it when none
  friend bool operator==(const ImageNode&, const ImageNode&) = default;
};

struct BackgroundColor {
  Color color = Color::none();
  friend bool operator==(const BackgroundColor&, const BackgroundColor&) = default;
};
// The colour of the node's border (its widths are Node::border).
struct BorderColor {
  Color color = Color::none();
  friend bool operator==(const BorderColor&, const BorderColor&) = default;
};

struct GlobalZIndex {
  std::int32_t value = 0;
  friend bool operator==(const GlobalZIndex&, const GlobalZIndex&) = default;
};
struct ZIndex {
  std::int32_t value = 0;
  friend bool operator==(const ZIndex&, const ZIndex&) = default;
};
struct UiTargetCamera {
  ecs::Entity camera{};
  friend bool operator==(const UiTargetCamera&, const UiTargetCamera&) = default;
};
struct IsDefaultUiCamera {};
struct Pickable {
  bool should_block_lower = true;
  bool is_hoverable = true;
  static const Pickable IGNORE;  // neither blocks what lies below nor can be hovered
  friend bool operator==(const Pickable&, const Pickable&) = default;
};
inline constexpr Pickable Pickable::IGNORE{false, false};

// The visible nodes drawn on `camera` whose box, cut to their clip, holds `point` (physical pixels of the
// camera's target, edges included), topmost first, as the Pickable rule above keeps them.
std::vector<ecs::Entity> ui_nodes_at(ecs::World& world, ecs::Entity camera, Vec2 point);

struct UiPlugin : NamedPlugin<UiPlugin> {
  static constexpr std::string_view kName = "engine::render::UiPlugin";
  void build(App& app) override;
};

}  // namespace engine::inline render
