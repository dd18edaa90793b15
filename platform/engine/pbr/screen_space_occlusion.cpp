// The ambient occlusion and contact shadow passes of 3D cameras (screen_space_occlusion.hpp): their
// extraction, the post-processing trigger and the two view-graph nodes.

#include "engine/pbr/screen_space_occlusion.hpp"

#include <algorithm>
#include <numbers>
#include <optional>
#include <unordered_map>

#include "engine/pbr/pbr_internal.hpp"
#include "engine/render/world_query.hpp"

namespace engine::inline pbr {

namespace {

using namespace detail;

constexpr std::size_t kMaxContactLights = 4;

struct CameraOcclusion {
  std::optional<ScreenSpaceAmbientOcclusion> ssao;
  std::optional<ContactShadows> contact;
};
struct ExtractedOcclusion {
  std::unordered_map<std::uint64_t, CameraOcclusion> cameras;  // by main-world camera
  const CameraOcclusion* get(ecs::Entity camera) const {
    auto it = cameras.find(camera.bits);
    return it == cameras.end() ? nullptr : &it->second;
  }
};

void extract_occlusion(ecs::World& render) {
  auto& out = render.resource_mut<ExtractedOcclusion>();
  out.cameras.clear();
  auto* m = render.get_resource<MainWorld>();
  if (!m || !m->world) return;
  render::detail::for_each<ecs::Entity, const Camera&, ecs::With<Camera3d>, ecs::Opt<ScreenSpaceAmbientOcclusion>,
                           ecs::Opt<ContactShadows>>(*m->world, [&](auto item) {
    auto [e, cam, ssao, contact] = item;
    if (!cam.is_active || (!ssao && !contact)) return;
    CameraOcclusion c;
    if (ssao) c.ssao = *ssao;
    if (contact) c.contact = *contact;
    out.cameras[e.bits] = c;
  });
}

float luminance(const Vec3& c) { return 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z; }

// The block both shaders read: the view's rotation from world space, the projection's terms, the pass's
// parameters, the ambient and the directional lights (view-space direction towards each, its
// illuminance's luminance / pi).
std::vector<std::uint8_t> occlusion_uniform(const RenderNodeContext& ctx, const CameraLighting* lighting,
                                            const ExtractedPbr& extracted, Vec4 params) {
  const Mat4& p = ctx.view->clip_from_view;
  const Affine3 view_from_world = ctx.view->world_from_view.inverse();
  std::vector<std::uint8_t> bytes;
  append_mat4(bytes, Mat4::from_affine(view_from_world));
  append_vec4(bytes, 1.0f / p.x_axis.x, 1.0f / p.y_axis.y, p.z_axis.z, p.w_axis.z);
  append_vec4(bytes, p.x_axis.x, p.y_axis.y, 0, 0);
  append_vec4(bytes, params.x, params.y, params.z, params.w);
  std::vector<Vec4> lights;
  for (const ExtractedLight& l : extracted.lights) {
    if (l.position.w != 0.0f || lights.size() == kMaxContactLights) continue;
    const Vec3 d = view_from_world.transform_vector({l.position.x, l.position.y, l.position.z}).normalize_or_zero();
    lights.push_back({d.x, d.y, d.z, std::max(luminance(l.color), 0.0f) / std::numbers::pi_v<float>});
  }
  append_vec4(bytes, lighting ? std::max(luminance(lighting->ambient), 0.0f) : 0.0f, static_cast<float>(lights.size()),
              0, 0);
  for (std::size_t i = 0; i < kMaxContactLights; ++i) {
    const Vec4 l = i < lights.size() ? lights[i] : Vec4{0, 0, 0, 0};
    append_vec4(bytes, l.x, l.y, l.z, l.w);
  }
  return bytes;
}

void ssao_node(RenderNodeContext& ctx) {
  const CameraOcclusion* c = ctx.render.resource<ExtractedOcclusion>().get(ctx.view->camera);
  if (!c || !c->ssao || ctx.view->orthographic) return;
  const auto& extracted = ctx.render.resource<ExtractedPbr>();
  const ScreenSpaceAmbientOcclusion& ao = *c->ssao;
  auto bytes = occlusion_uniform(ctx, detail::camera_lighting(extracted, ctx.view->camera), extracted,
                                 {std::max(ao.radius, 1e-3f), std::max(ao.constant_object_thickness, 0.0f),
                                  static_cast<float>(ssao_sample_count(ao.quality_level)), 0});
  core_pipeline::detail::fullscreen_material_pass(ctx, "ssao", "embedded://engine/pbr/shaders/ssao.frag",
                                                  {.depth = true, .normals = true}, std::move(bytes));
}

void contact_shadows_node(RenderNodeContext& ctx) {
  const CameraOcclusion* c = ctx.render.resource<ExtractedOcclusion>().get(ctx.view->camera);
  if (!c || !c->contact || ctx.view->orthographic) return;
  const auto& extracted = ctx.render.resource<ExtractedPbr>();
  const ContactShadows& cs = *c->contact;
  auto bytes = occlusion_uniform(ctx, detail::camera_lighting(extracted, ctx.view->camera), extracted,
                                 {std::max(cs.length, 0.0f), std::max(cs.thickness, 0.0f),
                                  static_cast<float>(std::clamp<std::uint32_t>(cs.linear_steps, 1, 64)), 0});
  core_pipeline::detail::fullscreen_material_pass(
      ctx, "contact_shadows", "embedded://engine/pbr/shaders/contact_shadows.frag", {.depth = true}, std::move(bytes));
}

}  // namespace

std::uint32_t ssao_sample_count(ScreenSpaceAmbientOcclusionQualityLevel level) {
  switch (level) {
    case ScreenSpaceAmbientOcclusionQualityLevel::Low: return 8;
    case ScreenSpaceAmbientOcclusionQualityLevel::Medium: return 16;
    case ScreenSpaceAmbientOcclusionQualityLevel::High: return 24;
    case ScreenSpaceAmbientOcclusionQualityLevel::Ultra: return 32;
  }
  return 16;
}

void detail::add_screen_space_occlusion(App& app) {
  SubApp* sub = app.render_app();
  if (!sub) return;
  auto& rw = sub->world();
  rw.insert_resource(ExtractedOcclusion{});
  rw.schedules()
      .entry(ExtractSchedule)
      .add_systems(ecs::system(&extract_occlusion, "engine::pbr::extract_occlusion").in_set<detail::PbrExtract>());
  core_pipeline::detail::add_post_trigger(
      app, [](ecs::World& render, ecs::Entity camera) -> std::optional<FullscreenInputs> {
        const CameraOcclusion* c = render.resource<ExtractedOcclusion>().get(camera);
        if (!c) return std::nullopt;
        return FullscreenInputs{.depth = true, .normals = c->ssao.has_value()};
      });
  view_graph_of(app).add(
      {.label = "ssao", .before = {"contact_shadows", "distance_fog", "volumetric_fog"}, .run = &ssao_node});
  view_graph_of(app).add(
      {.label = "contact_shadows", .before = {"distance_fog", "volumetric_fog"}, .run = &contact_shadows_node});
}

}  // namespace engine::inline pbr
