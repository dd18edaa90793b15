#pragma once
// Cameras and what they render to.
//   commands.spawn(Camera2d{}, Camera{.order = 1, .target = RenderTarget::image(handle)});
// A camera renders to the primary window, another window entity, or an image made with
// Image::new_render_target; cameras draw in ascending order, inactive ones not at all. Each clears its
// target as ClearColorConfig says (Default: the ClearColor resource). Camera3d has a perspective
// projection, Camera2d an orthographic one; CameraPlugin keeps CameraTargetInfo (the target's physical
// size and scale factor) and the projection's aspect ratio up to date in PostUpdate (set CameraUpdate),
// and each camera's Frustum and VisibleEntities (engine/render/visibility.hpp).
// Projections map view space (looking down -Z, Y up) to clip space with depth reversed: 1 at the near
// plane, 0 at the far one.
// On a camera, Msaa asks for multisampling (none: one sample), Exposure sets the exposure lit
// materials are drawn with (none: Exposure{}), and AmbientLight replaces the AmbientLight resource for
// that camera. The audio listener is engine/audio's.

#include <cmath>
#include <cstdint>
#include <optional>

#include "engine/app/app.hpp"
#include "engine/asset/handle.hpp"
#include "engine/asset/image.hpp"
#include "engine/math/math.hpp"
#include "engine/render/color.hpp"
#include "engine/render/visibility.hpp"
#include "engine/transform/transform.hpp"

namespace engine::inline render {

struct RenderTarget {
  enum class Kind : std::uint8_t { PrimaryWindow, Window, Image };
  Kind kind = Kind::PrimaryWindow;
  ecs::Entity window{};        // for Kind::Window
  Handle<Image> image_handle;  // for Kind::Image
  float scale_factor = 1.0f;   // physical pixels per logical pixel of an image target
  static RenderTarget primary_window() { return {}; }
  static RenderTarget window_entity(ecs::Entity w) { return {Kind::Window, w, {}, 1.0f}; }
  static RenderTarget image(Handle<Image> h, float scale_factor = 1.0f) {
    return {Kind::Image, {}, std::move(h), scale_factor};
  }
  friend bool operator==(const RenderTarget&, const RenderTarget&) = default;
};

struct ClearColor {
  Color color = Color::srgb_u8(43, 44, 47);
  friend bool operator==(const ClearColor&, const ClearColor&) = default;
};

struct ClearColorConfig {
  enum class Kind : std::uint8_t { Default, Custom, None };
  Kind kind = Kind::Default;
  Color color;
  static ClearColorConfig default_color() { return {}; }
  static ClearColorConfig custom(Color c) { return {Kind::Custom, c}; }
  static ClearColorConfig none() { return {Kind::None, {}}; }
  friend bool operator==(const ClearColorConfig&, const ClearColorConfig&) = default;
};

// The target's size in physical pixels and its scale factor, as last seen by the camera plugin; a zero
// size while the target does not exist (yet).
struct CameraTargetInfo {
  std::uint32_t physical_width = 0, physical_height = 0;
  float scale_factor = 1.0f;
  float logical_width() const { return physical_width / scale_factor; }
  float logical_height() const { return physical_height / scale_factor; }
  friend bool operator==(const CameraTargetInfo&, const CameraTargetInfo&) = default;
};

struct Camera {
  using Required = std::tuple<CameraTargetInfo, Transform, Frustum, VisibleEntities>;
  std::int32_t order = 0;
  bool is_active = true;
  RenderTarget target;
  ClearColorConfig clear_color;
  friend bool operator==(const Camera&, const Camera&) = default;
};

struct PerspectiveProjection {
  float fov_y = 0.785398163f;  // radians (45 degrees)
  float aspect_ratio = 1.0f;
  float near = 0.1f, far = 1000.0f;
  friend bool operator==(const PerspectiveProjection&, const PerspectiveProjection&) = default;
};

struct OrthographicProjection {
  float scale = 1.0f;  // world units per logical pixel
  float near = -1000.0f, far = 1000.0f;
  float area_width = 0, area_height = 0;  // visible area in world units, from the target size
  friend bool operator==(const OrthographicProjection&, const OrthographicProjection&) = default;
};

struct Projection {
  enum class Kind : std::uint8_t { Perspective, Orthographic };
  Kind kind = Kind::Perspective;
  PerspectiveProjection perspective_values;
  OrthographicProjection orthographic_values;
  static Projection perspective(float fov_y, float aspect, float near, float far) {
    Projection p;
    p.perspective_values = {fov_y, aspect, near, far};
    return p;
  }
  static Projection orthographic(float scale = 1.0f, float near = -1000.0f, float far = 1000.0f) {
    Projection p;
    p.kind = Kind::Orthographic;
    p.orthographic_values = {scale, near, far, 0, 0};
    return p;
  }
  bool is_perspective() const { return kind == Kind::Perspective; }
  Mat4 clip_from_view() const;
  friend bool operator==(const Projection&, const Projection&) = default;
};

struct Camera3d {
  using Required = std::tuple<Camera, Projection>;
};
// Its projection is orthographic unless one was given.
struct Camera2d {
  using Required = std::tuple<Camera>;
  static void on_insert(ecs::World& w, ecs::Entity e) {
    if (!w.has<Projection>(e)) w.insert(e, Projection::orthographic());
  }
};

// Exposure as an EV100 value; lit colours are scaled by 1 / (2^ev100 x 1.2).
struct Exposure {
  float ev100 = 9.7f;
  float exposure() const { return 1.0f / (std::exp2(ev100) * 1.2f); }
  friend bool operator==(const Exposure&, const Exposure&) = default;
};
// Light that reaches every surface from all directions: colour times brightness (cd/m^2) is the
// radiance, scaled by each material's diffuse colour, an environment term of its specular colour and
// its occlusion. The resource lights every camera without a component of its own.
struct AmbientLight {
  Color color = Color::white();
  float brightness = 80.0f;
  friend bool operator==(const AmbientLight&, const AmbientLight&) = default;
};
// Samples per pixel of a camera's pass; a count the device lacks falls to the next lower one.
enum class Msaa : std::uint8_t { Off = 1, Sample2 = 2, Sample4 = 4, Sample8 = 8 };

struct CameraPlugin : NamedPlugin<CameraPlugin> {
  static constexpr std::string_view kName = "engine::render::CameraPlugin";
  void build(App& app) override;
};

}  // namespace engine::inline render
