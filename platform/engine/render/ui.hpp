#pragma once
// Interface nodes, the subset drawn from this milestone on: absolutely placed boxes with a background
// colour and an image.
//   commands.spawn(Node{.left = Val::px(16), .top = Val::px(8), .width = Val::px(32), .height = Val::px(32)},
//                  ImageNode{handle});
// Positions and sizes are logical pixels of the target camera (Val::px), shares of the parent's box
// (Val::percent, of its width for left and width, of its height for top and height) or automatic
// (Val::auto_(): zero offset; an image node's size is its image's, others' zero). A node's box is
// placed inside its parent node's box; roots inside the camera's viewport. Display::None hides the
// node and its descendants.
// Each root draws on UiTargetCamera's camera, else on the camera marked IsDefaultUiCamera, else on the
// active camera of the primary window with the highest order (else any camera's with the highest).
// Stacking: children draw over their parent, siblings in ascending ZIndex (ties in spawn order); a node
// with GlobalZIndex leaves its parent's stack and is ordered with the roots by that value (roots count
// as 0). UiPlugin computes ComputedNode in PostUpdate (set UiLayout, after CameraUpdate).

#include <cstdint>
#include <optional>

#include "engine/app/app.hpp"
#include "engine/asset/handle.hpp"
#include "engine/asset/image.hpp"
#include "engine/math/math.hpp"
#include "engine/render/color.hpp"

namespace engine::inline render {

struct Val {
  enum class Kind : std::uint8_t { Auto, Px, Percent };
  Kind kind = Kind::Auto;
  float value = 0;
  static constexpr Val auto_() { return {}; }
  static constexpr Val px(float v) { return {Kind::Px, v}; }
  static constexpr Val percent(float v) { return {Kind::Percent, v}; }
  // The length against a parent length; `automatic` for Auto.
  float resolve(float parent, float automatic) const {
    switch (kind) {
      case Kind::Px: return value;
      case Kind::Percent: return parent * value / 100.0f;
      default: return automatic;
    }
  }
  friend bool operator==(const Val&, const Val&) = default;
};

enum class PositionType : std::uint8_t { Relative, Absolute };
enum class Display : std::uint8_t { Flex, Block, Grid, None };

// Where a node ended up: top-left corner and size in physical pixels of its camera's target, its place
// in the drawing order and its camera; not visible when hidden or without a camera.
struct ComputedNode {
  Vec2 position{}, size{};
  std::uint32_t stack_index = 0;
  ecs::Entity camera{};
  float scale_factor = 1.0f;
  bool visible = false;
  friend bool operator==(const ComputedNode&, const ComputedNode&) = default;
};

struct Node {
  using Required = std::tuple<ComputedNode>;
  PositionType position_type = PositionType::Absolute;
  Val left = Val::auto_(), top = Val::auto_(), width = Val::auto_(), height = Val::auto_();
  Display display = Display::Flex;
  friend bool operator==(const Node&, const Node&) = default;
};

struct Rect {
  Vec2 min{}, max{};
  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
  friend bool operator==(const Rect&, const Rect&) = default;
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
// Data only until picking exists.
struct Pickable {
  bool should_block_lower = true;
  bool is_hoverable = true;
  friend bool operator==(const Pickable&, const Pickable&) = default;
};

struct UiPlugin : NamedPlugin<UiPlugin> {
  static constexpr std::string_view kName = "engine::render::UiPlugin";
  void build(App& app) override;
};

}  // namespace engine::render
