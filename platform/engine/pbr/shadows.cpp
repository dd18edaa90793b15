// Shadow maps: which lights get them (the budget), the maps' textures, each map's view (cascades
// fitted to each camera's view, cube faces of point lights), the buffers the main pass samples
// them through, and the depth-only passes that draw the casters into them.

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_set>

#include "engine/pbr/draw_records.hpp"
#include "engine/pbr/pbr_internal.hpp"
#include "gpu/shader.hpp"

namespace engine::inline pbr::detail {

namespace {

// A directional map's margin around its cascade's sphere, on each side: this fraction of the map's texels.
constexpr std::uint32_t kShadowFitMarginDivisor = 32;

// Arrays of at least two layers, so that their views are always array views.
std::uint32_t array_layers(std::uint32_t n) { return std::max(2u, n); }

bool make_map(ecs::World& render, gpu::Renderer& r, gpu::TextureId& tex, std::uint32_t size, std::uint32_t layers) {
  if (tex) r.destroy_texture(tex);
  tex = 0;
  auto t = r.create_texture({size, size, 1, gpu::Format::Depth32Float,
                             gpu::TextureUsage::RenderTarget | gpu::TextureUsage::Sampled, 1, layers});
  if (!t) {
    report_render_error(render, t.error());
    return false;
  }
  tex = *t;
  return true;
}

// The directional maps' bounds texture for maps of `size` texels and `layers` layers, with the set of the
// dispatch that makes it from them; the bounds are stale until it runs.
bool make_bounds(ecs::World& render, gpu::Renderer& r, ShadowState& s, std::uint32_t size, std::uint32_t layers) {
  if (s.bounds_group) r.destroy_bind_group(s.bounds_group);
  if (s.directional_bounds) r.destroy_texture(s.directional_bounds);
  s.bounds_group = 0;
  s.directional_bounds = 0;
  s.bounds_current = false;
  const std::uint32_t texels = (size + kShadowBoundsBlock - 1) / kShadowBoundsBlock;
  auto t = r.create_texture({texels, texels, 1, gpu::Format::Rgba32Float,
                             gpu::TextureUsage::Sampled | gpu::TextureUsage::Storage | gpu::TextureUsage::CopyDst, 1,
                             layers});
  if (!t) {
    report_render_error(render, t.error());
    return false;
  }
  s.directional_bounds = *t;
  // A texel of each layer written, so that the texture is in the sampled layout before its first dispatch
  // (the main passes bind it before its pipeline is ready, and read nothing of it until then).
  const std::vector<std::uint8_t> texel(16 * std::size_t{layers}, 0);
  if (auto ok = r.write_texture(s.directional_bounds, 0, {0, 0, 1, 1}, texel); !ok) {
    report_render_error(render, ok.error());
    return false;
  }
  gpu::BindGroupDesc d;
  d.entries.push_back({0, gpu::BindingKind::SampledImage, 0, 0, 0, s.directional, gpu::SamplerDesc{}});
  d.entries.push_back({1, gpu::BindingKind::StorageImage, 0, 0, 0, s.directional_bounds, {}});
  return replace_bind_group(render, r, s.bounds_group, d);
}

// Whether the bounds' dispatch can run this frame: its pipeline made once, and ready on the device.
bool bounds_pipeline_ready(ecs::World& render, gpu::Renderer& r, ShadowState& s) {
  if (!s.bounds_pipeline && !s.bounds_failed) {
    gpu::ComputePipelineDesc d;
    d.shader = kShadowBoundsShader;
    d.bind_group_layouts = {{{0, gpu::BindingKind::SampledImage}, {1, gpu::BindingKind::StorageImage}}};
    auto id = r.create_compute_pipeline(d);
    if (!id) {
      report_render_error(render, id.error());
      s.bounds_failed = true;
      return false;
    }
    s.bounds_pipeline = *id;
  }
  return s.bounds_pipeline && s.bounds_group && r.compute_pipeline_ready(s.bounds_pipeline);
}

// The corners of the camera's view between two distances along its view direction.
std::array<Vec3, 8> slice_corners(const ExtractedView& v, float near, float far) {
  const Mat4& p = v.clip_from_view;
  std::array<Vec3, 8> out{};
  int k = 0;
  const bool ortho = v.orthographic;
  for (float z : {near, far})
    for (float y : {-1.0f, 1.0f})
      for (float x : {-1.0f, 1.0f}) {
        Vec3 view;
        if (ortho)
          view = {(x - p.w_axis.x) / p.x_axis.x, (y - p.w_axis.y) / p.y_axis.y, -z};
        else
          view = {x * z / p.x_axis.x, y * z / p.y_axis.y, -z};
        out[k++] = v.world_from_view.transform_point(view);
      }
  return out;
}

// Reversed-depth orthographic projection of a light-space box: x, y within half_size of the centre,
// z from z_min (depth 0) to z_max (depth 1, nearest the light).
Mat4 ortho_box(float cx, float cy, float half_size, float z_min, float z_max) {
  const float dz = std::max(z_max - z_min, 1e-4f);
  return {{1 / half_size, 0, 0, 0},
          {0, 1 / half_size, 0, 0},
          {0, 0, 1 / dz, 0},
          {-cx / half_size, -cy / half_size, -z_min / dz, 1}};
}

// A rotation whose -Z is `forward` and whose +Y is as near `up` as it can be.
Affine3 looking_along(Vec3 eye, Vec3 forward, Vec3 up) {
  const Vec3 z = (-forward).normalize_or_zero();
  Vec3 x = up.cross(z).normalize_or_zero();
  if (x.length_squared() == 0) x = Vec3{1, 0, 0}.cross(z).normalize_or_zero();
  const Vec3 y = z.cross(x);
  return {x, y, z, eye};
}

bool box_intersects(const Frustum& f, const std::optional<Aabb>& box) {
  if (!box) return true;
  return f.intersects_obb(*box, Affine3::identity());
}

std::uint64_t hash_bytes(const void* data, std::size_t size, std::uint64_t h) {
  return gpu::hash_text(std::string_view(static_cast<const char*>(data), size), h);
}
template <class T>
std::uint64_t hash_value(const T& v, std::uint64_t h) {
  return hash_bytes(&v, sizeof v, h);
}

// What a caster's draw puts into a map: the draw (pipeline, groups, buffers, count, placement, the instance
// index its vertex stage may pose it by) and what its groups hold that may change in place (a skin's
// joints; a masked material's uniforms and the texels of its own images, so that another image's upload
// leaves the map kept).
std::uint64_t hash_draw(const gpu::MeshDraw& d, const PbrRenderState& state, const Instance& inst,
                        const PreparedMaterial& m, const GpuImages& images, std::uint64_t h) {
  h = hash_value(d.pipeline, h);
  for (std::uint8_t i = 0; i < d.bind_group_count; ++i) h = hash_value(d.bind_groups[i], h);
  for (std::uint8_t i = 0; i < d.vertex_buffer_count; ++i) {
    h = hash_value(d.vertex_buffers[i].buffer, h);
    h = hash_value(d.vertex_buffers[i].offset, h);
  }
  h = hash_value(d.index_buffer, h);
  h = hash_value(d.index_offset, h);
  h = hash_value(d.index_format, h);
  h = hash_value(d.count, h);
  h = hash_value(d.first, h);
  h = hash_value(d.base_vertex, h);
  h = hash_value(d.first_instance, h);
  h = hash_bytes(d.push_constants.data(), d.push_constant_bytes, h);
  if (inst.palette)
    if (auto s = state.skins.find(inst.entity.bits); s != state.skins.end()) h = hash_value(s->second.version, h);
  if (m.properties.alpha_mode.kind == AlphaMode::Kind::Mask) {
    for (auto& bytes : m.uniform_bytes) h = hash_bytes(bytes.data(), bytes.size(), h);
    for (const auto& id : m.images) {
      const GpuImage* image = images.get(id);
      h = hash_value(image ? image->changed : 0, h);
    }
  }
  return h;
}

}  // namespace

void prepare_shadows(ecs::World& render, gpu::Renderer& r, PbrRenderState& state, const ExtractedPbr& extracted) {
  auto& s = state.shadows;
  s.views.clear();
  s.light_maps.assign(extracted.lights.size(), -1);
  // The lights that ask, by ascending entity, within the budget.
  std::vector<std::size_t> directional, point, spot;
  for (std::size_t i = 0; i < extracted.lights.size(); ++i) {
    const auto& l = extracted.lights[i];
    // A light that sends no light shows no shadow: no map is drawn for it.
    if (!l.shadows || (l.color.x == 0 && l.color.y == 0 && l.color.z == 0)) continue;
    (l.is_spot() ? spot : l.is_point() ? point : directional).push_back(i);
  }
  auto by_entity = [&](std::size_t a, std::size_t b) {
    return extracted.lights[a].entity.bits < extracted.lights[b].entity.bits;
  };
  std::sort(directional.begin(), directional.end(), by_entity);
  std::sort(point.begin(), point.end(), by_entity);
  std::sort(spot.begin(), spot.end(), by_entity);
  const auto& budget = extracted.budget;
  if ((point.size() > budget.point_lights || spot.size() > budget.spot_lights ||
       directional.size() > budget.directional_lights) &&
      !s.warned_budget) {
    spdlog::warn(
        "engine::pbr: {} point, {} spot and {} directional lights ask for shadow maps; the budget is {}, {} and {}, "
        "the others cast no shadow",
        point.size(), spot.size(), directional.size(), budget.point_lights, budget.spot_lights,
        budget.directional_lights);
    s.warned_budget = true;
  }
  if (point.size() > extracted.budget.point_lights) point.resize(extracted.budget.point_lights);
  if (spot.size() > budget.spot_lights) spot.resize(budget.spot_lights);
  if (directional.size() > extracted.budget.directional_lights) directional.resize(extracted.budget.directional_lights);
  // Cascades are fitted to each 3D camera that has a target; without one there are none to fit.
  std::vector<const ExtractedView*> fitted;
  for (auto& v : render.resource<ExtractedViews>().views)
    if (v.width && v.height) fitted.push_back(&v);
  if (fitted.empty()) directional.clear();
  std::uint32_t cascades = 1;
  for (auto i : directional)
    cascades =
        std::max<std::uint32_t>(cascades, static_cast<std::uint32_t>(extracted.lights[i].cascades.bounds.size()));
  s.cascades_per_light = cascades;

  const std::uint32_t dsize = std::max(1u, extracted.directional_map.size);
  const std::uint32_t psize = std::max(1u, extracted.point_map.size);
  const auto per_view = static_cast<std::uint32_t>(directional.size()) * cascades;
  const std::uint32_t dlayers = array_layers(per_view * static_cast<std::uint32_t>(fitted.size()));
  // Cube faces first, then one layer for each spot light's map.
  const std::uint32_t players = array_layers(static_cast<std::uint32_t>(point.size() * 6 + spot.size()));
  const std::uint32_t want_dsize = directional.empty() ? 1 : dsize;
  const std::uint32_t want_psize = point.empty() && spot.empty() ? 1 : psize;
  s.cube_maps = static_cast<std::uint32_t>(point.size());
  if (!s.directional || s.directional_size != want_dsize || s.directional_layers != dlayers) {
    if (!make_map(render, r, s.directional, want_dsize, dlayers) || !make_bounds(render, r, s, want_dsize, dlayers))
      return;
    s.directional_size = want_dsize;
    s.directional_layers = dlayers;
    s.cleared = false;
    ++state.resources_version;
  }
  s.bounds_ready = bounds_pipeline_ready(render, r, s);
  if (!s.point || s.point_size != want_psize || s.point_layers != players) {
    if (!make_map(render, r, s.point, want_psize, players)) return;
    s.point_size = want_psize;
    s.point_layers = players;
    s.cleared = false;
    ++state.resources_version;
  }

  // Cascades: each camera's view cut at the bounds, each slice in a square map around its bounding sphere.
  // A camera's cascades take their own layers and buffer, so that every camera is shadowed in its own view.
  std::unordered_set<std::uint64_t> seen;
  for (std::size_t vi = 0; vi < fitted.size(); ++vi) {
    const ExtractedView& view = *fitted[vi];
    seen.insert(view.camera.bits);
    std::vector<std::uint8_t> cascade_bytes;
    append_mat4(cascade_bytes, Mat4::from_affine(view.world_from_view.inverse()));
    for (std::size_t j = 0; j < directional.size(); ++j) {
      const auto& l = extracted.lights[directional[j]];
      s.light_maps[directional[j]] = static_cast<int>(j);
      const auto& cfg = l.cascades;
      // The light's axes, shining along -Z.
      const Vec3 dir_to_light = Vec3{l.position.x, l.position.y, l.position.z}.normalize_or_zero();
      const Affine3 light_axes = looking_along({}, -dir_to_light, l.world_from_light.y_axis.normalize_or_zero());
      const Affine3 light_from_world = light_axes.inverse();
      for (std::uint32_t c = 0; c < cascades; ++c) {
        const std::size_t bc = std::min<std::size_t>(c, cfg.bounds.size() - 1);
        const float far = cfg.bounds[bc];
        const float near = bc == 0 ? cfg.minimum_distance : cfg.bounds[bc - 1] * (1 - cfg.overlap_proportion);
        const auto corners = slice_corners(view, near, far);
        Vec3 centre{};
        for (auto& p : corners) centre += p * 0.125f;
        float radius = 0;
        for (auto& p : corners) radius = std::max(radius, (p - centre).length());
        radius = std::ceil(radius * 16.0f) / 16.0f;
        // The map spans the slice's sphere and a margin on each side, and its box moves in steps of twice
        // the margin (whole texels, so that the map does not shimmer): the box, and with it the map, stays
        // the same while the camera moves within a step, so that a walking camera does not draw the map
        // again in every frame.
        const std::uint32_t margin = dsize / kShadowFitMarginDivisor;
        const float half = radius * static_cast<float>(dsize) / static_cast<float>(dsize - 2 * margin);
        const float texel = 2 * half / static_cast<float>(dsize);
        const float step = static_cast<float>(std::max(1u, 2 * margin)) * texel;
        // The middle of the step's cell holds the sphere's centre within the margin; without a margin the
        // box's corner moves by whole texels.
        const float middle = margin ? step / 2 : 0.0f;
        Vec3 lc = light_from_world.transform_point(centre);
        lc.x = std::floor(lc.x / step) * step + middle;
        lc.y = std::floor(lc.y / step) * step + middle;
        if (margin) lc.z = std::floor(lc.z / step) * step + middle;
        const float z_min = lc.z - half;
        float z_max = lc.z + half;
        for (auto& inst : extracted.instances) {
          if (!inst.casts_shadows || !inst.world_aabb || inst.unculled) continue;
          const Vec3 wc = light_from_world.transform_point(inst.world_aabb->center);
          const Vec3 he = inst.world_aabb->half_extents;
          const float reach = std::fabs(light_from_world.x_axis.z) * he.x +
                              std::fabs(light_from_world.y_axis.z) * he.y + std::fabs(light_from_world.z_axis.z) * he.z;
          if (std::fabs(wc.x - lc.x) > half + he.length() || std::fabs(wc.y - lc.y) > half + he.length()) continue;
          z_max = std::max(z_max, wc.z + reach);
        }
        // The casters' reach rounded up to whole steps, so that a caster moving a little keeps the box.
        z_max = lc.z + half + std::ceil((z_max - (lc.z + half)) / step) * step;
        ShadowView sv;
        sv.label = "shadow_directional_" + std::to_string(j) + "_" + std::to_string(c);
        if (vi > 0) sv.label += "_camera_" + std::to_string(vi);
        sv.texture = s.directional;
        sv.layer = static_cast<std::uint32_t>(vi) * per_view + static_cast<std::uint32_t>(j) * cascades + c;
        sv.clip_from_world = ortho_box(lc.x, lc.y, half, z_min, z_max) * Mat4::from_affine(light_from_world);
        sv.frustum = Frustum::from_clip_from_world(sv.clip_from_world);
        sv.eye = light_axes.transform_point({lc.x, lc.y, z_max});
        sv.light = l.entity;
        sv.camera = view.camera;
        sv.index = c;
        s.views.push_back(sv);
        const float blend_start = c + 1 < cascades ? far * (1 - cfg.overlap_proportion) : far;
        append_mat4(cascade_bytes, sv.clip_from_world);
        append_vec4(cascade_bytes, far, texel, static_cast<float>(sv.layer), blend_start);
      }
    }
    bool replaced = false;
    if (sync_storage(render, r, s.view_cascades[view.camera.bits], std::move(cascade_bytes), 64 + 80 * 4, &replaced) &&
        replaced)
      ++state.resources_version;
  }
  for (auto it = s.view_cascades.begin(); it != s.view_cascades.end();) {
    if (seen.contains(it->first)) {
      ++it;
      continue;
    }
    if (it->second.buffer) r.destroy_buffer(it->second.buffer);
    it = s.view_cascades.erase(it);
  }
  // Point lights: six 90 degree faces out to the range.
  std::vector<std::uint8_t> face_bytes;
  static const Vec3 kForward[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  static const Vec3 kUp[6] = {{0, -1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {0, -1, 0}};
  // A light's square perspective of the field of view, its near plane kept within half its range.
  const auto light_projection = [](const ExtractedLight& l, float fov) {
    const float near = std::clamp(l.near_z, 1e-3f, std::max(l.range * 0.5f, 1e-3f));
    return Projection::perspective(fov, 1.0f, near, std::max(l.range, near * 2)).clip_from_view();
  };
  // A view into a layer of the point maps from the light, its matrix appended to the faces buffer.
  const auto add_point_map_view = [&](std::string label, std::uint32_t layer, const ExtractedLight& l,
                                      const Mat4& clip_from_world, ShadowViewCasters::Kind kind, std::uint32_t index) {
    const Vec3 eye{l.position.x, l.position.y, l.position.z};
    ShadowView sv;
    sv.label = std::move(label);
    sv.texture = s.point;
    sv.layer = layer;
    sv.clip_from_world = clip_from_world;
    sv.frustum = Frustum::from_clip_from_world(sv.clip_from_world);
    sv.eye = eye;
    sv.point = true;
    sv.light_position = eye;
    sv.range = l.range;
    sv.light = l.entity;
    sv.kind = kind;
    sv.index = index;
    s.views.push_back(sv);
    append_mat4(face_bytes, sv.clip_from_world);
  };
  for (std::size_t k = 0; k < point.size(); ++k) {
    const auto& l = extracted.lights[point[k]];
    s.light_maps[point[k]] = static_cast<int>(k);
    const Vec3 eye{l.position.x, l.position.y, l.position.z};
    const Mat4 proj = light_projection(l, std::numbers::pi_v<float> / 2);
    for (std::uint32_t f = 0; f < 6; ++f)
      add_point_map_view("shadow_point_" + std::to_string(k) + "_" + std::to_string(f),
                         static_cast<std::uint32_t>(k) * 6 + f, l,
                         proj * Mat4::from_affine(looking_along(eye, kForward[f], kUp[f]).inverse()),
                         ShadowViewCasters::Kind::CubeFace, f);
  }
  // Spot lights: one perspective map over the outer cone, out to the range, kept in the faces buffer as an
  // entry of its own after the cubes' (its first matrix) and in the layer after the cube faces.
  for (std::size_t k = 0; k < spot.size(); ++k) {
    const auto& l = extracted.lights[spot[k]];
    const auto entry = static_cast<std::uint32_t>(point.size() + k);
    s.light_maps[spot[k]] = static_cast<int>(entry);
    const Vec3 eye{l.position.x, l.position.y, l.position.z};
    add_point_map_view("shadow_spot_" + std::to_string(k), static_cast<std::uint32_t>(point.size() * 6 + k), l,
                       light_projection(l, 2 * l.outer_angle) *
                           Mat4::from_affine(looking_along(eye, l.spot_direction, l.world_from_light.y_axis).inverse()),
                       ShadowViewCasters::Kind::Spot, 0);
    for (int f = 1; f < 6; ++f) append_mat4(face_bytes, Mat4::identity());
  }
  // Views without cascades of their own (no target this frame) read a buffer of none.
  std::vector<std::uint8_t> no_cascades;
  append_mat4(no_cascades, Mat4::identity());
  bool replaced = false;
  if (sync_storage(render, r, s.cascades, std::move(no_cascades), 64 + 80 * 4, &replaced) && replaced)
    ++state.resources_version;
  if (sync_storage(render, r, s.point_faces, std::move(face_bytes), 384, &replaced) && replaced)
    ++state.resources_version;

  // Each map's view uniform and bind group (the prepass layout: the view alone).
  if (s.view_gpu.size() < s.views.size()) s.view_gpu.resize(s.views.size());
  for (std::size_t i = 0; i < s.views.size(); ++i) {
    const auto& sv = s.views[i];
    auto bytes = view_uniform(sv.clip_from_world, sv.clip_from_world, looking_along(sv.eye, {0, 0, -1}, {0, 1, 0}),
                              !sv.point, {}, 1, 0, 0, 0, 0, 0);
    auto& g = s.view_gpu[i];
    bool fresh = false;
    if (!sync_uniform(render, r, g.uniform, g.bytes, std::move(bytes), &fresh)) continue;
    if (!g.prepass_bind_group || fresh) {
      gpu::BindGroupDesc d;
      d.entries.push_back({0, gpu::BindingKind::UniformBuffer, g.uniform, 0, 0, 0, {}});
      replace_bind_group(render, r, g.prepass_bind_group, d);
    }
  }
}

void queue_shadow_passes(ecs::World& render, gpu::Renderer& r, PbrRenderState& state, const ExtractedPbr& extracted) {
  auto& s = state.shadows;
  auto& plan = render.resource_mut<FramePlan>();
  bool directional_drawn = !s.cleared;
  if (!s.cleared) {
    // The maps are sampled by every main pass: put them into the sampled layout once, even without casters.
    for (auto tex : {s.directional, s.point}) {
      if (!tex) continue;
      gpu::RenderPass p;
      p.label = "shadow_clear";
      p.depth = gpu::DepthTarget{tex, 0, 0.0f};
      plan.before_views.push_back(std::move(p));
    }
    // The clear empties both textures, also the one not made again: no map drawn into them is kept.
    s.drawn.clear();
    s.cleared = true;
  }
  const GpuImages& images = render.resource<GpuImages>();
  std::unordered_map<std::uint64_t, ShadowState::DrawnMap> drawn;
  ShadowMapStats counts;
  std::vector<gpu::MeshDraw> draws;
  ecs::World* main = main_of(render);
  ShadowViewCasters* casters = main ? main->get_resource<ShadowViewCasters>() : nullptr;
  if (casters) casters->views.clear();
  ShadowViewsDrawn* views_drawn = render.get_resource_mut<ShadowViewsDrawn>();
  if (views_drawn) views_drawn->views.clear();
  PbrDrawRecords* records = render.get_resource_mut<PbrDrawRecords>();
  if (records) records->shadow_views.clear();
  std::uint32_t directional_layers = 0;  // the layers the cascades take, for the bounds
  for (std::size_t i = 0; i < s.views.size() && i < s.view_gpu.size(); ++i) {
    const auto& sv = s.views[i];
    if (sv.texture == s.directional) directional_layers = std::max(directional_layers, sv.layer + 1);
    const auto group = s.view_gpu[i].prepass_bind_group;
    PbrDrawRecords::ShadowView* record = nullptr;
    if (records) {
      record = &records->shadow_views.emplace_back();
      record->kind = sv.kind;
      record->light = sv.light;
      record->camera = sv.camera;
      record->index = sv.index;
      record->drawn = group != 0;
    }
    if (!group) continue;
    if (views_drawn) views_drawn->views.push_back({sv.light, sv.kind, sv.camera, sv.index});
    draws.clear();
    std::vector<ecs::Entity>* took = nullptr;
    if (casters) took = &casters->views.emplace_back(sv.light, sv.kind, sv.camera, sv.index).casters;
    std::vector<std::uint64_t> hashes;  // per draw
    for (auto& inst : extracted.instances) {
      if (!inst.casts_shadows) continue;
      auto m = state.materials.find(inst.material);
      if (m == state.materials.end() || !m->second.ready || !m->second.properties.casts_shadows ||
          m->second.properties.alpha_mode.blended())
        continue;
      if (!inst.unculled) {
        if (sv.point && inst.world_aabb &&
            (inst.world_aabb->center - sv.light_position).length() > sv.range + inst.world_aabb->half_extents.length())
          continue;
        if (!box_intersects(sv.frustum, inst.world_aabb)) continue;
      }
      if (record) record->casters.push_back(inst.entity);
      gpu::MeshDraw d;
      if (!make_draw(render, r, state, extracted, inst, {PassKind::Shadow, 0, group}, d)) continue;
      if (record) record->pipelines[inst.entity.bits] = d.pipeline;
      draws.push_back(d);
      if (took) took->push_back(inst.entity);
      hashes.push_back(hash_draw(d, state, inst, m->second, images, 0));
    }
    if (record)
      std::sort(record->casters.begin(), record->casters.end(),
                [](ecs::Entity a, ecs::Entity b) { return a.bits < b.bits; });
    // The map's content: its layer and projection, then its casters in the order they are met.
    std::uint64_t signature = hash_value(sv.texture, hash_value(sv.layer, 0));
    signature = hash_bytes(&sv.clip_from_world, sizeof sv.clip_from_world, signature);
    for (auto h : hashes) signature = hash_value(h, signature);
    const std::uint64_t key = sv.texture << 16 ^ sv.layer;
    if (auto it = s.drawn.find(key); it != s.drawn.end() && it->second.whole && it->second.signature == signature) {
      drawn[key] = it->second;
      ++counts.kept;
      continue;
    }
    // A draw whose device pipeline for this depth-only pass is still being compiled is left out of the
    // frame: the map is then drawn again in the next frame, until it was drawn whole. Asking for the
    // pipeline starts its compile, so that its state counts this pass's variant.
    bool whole = true;
    for (const gpu::MeshDraw& d : draws) {
      r.prepare_render_pipeline(d.pipeline, {}, true, 1);
      const gpu::PipelineState state = r.render_pipeline_state(d.pipeline);
      whole = whole && state != gpu::PipelineState::Compiling && state != gpu::PipelineState::Queued;
    }
    drawn[key] = {signature, whole};
    ++counts.drawn;
    directional_drawn = directional_drawn || sv.texture == s.directional;
    std::stable_sort(draws.begin(), draws.end(), [](auto& a, auto& b) {
      return std::tie(a.pipeline, a.bind_groups[1]) < std::tie(b.pipeline, b.bind_groups[1]);
    });
    gpu::RenderPass p;
    p.label = sv.label;
    p.depth = gpu::DepthTarget{sv.texture, sv.layer, 0.0f};
    p.draws = std::move(draws);
    draws = {};
    plan.before_views.push_back(std::move(p));
  }
  s.drawn = std::move(drawn);
  // The bounds are made again after the frame's draws into the directional maps, before the main passes.
  if (directional_drawn) s.bounds_current = false;
  if (s.bounds_ready && !s.bounds_current && directional_layers) {
    const std::uint32_t texels = (s.directional_size + kShadowBoundsBlock - 1) / kShadowBoundsBlock;
    gpu::ComputeDispatch d;
    d.pipeline = s.bounds_pipeline;
    d.bind_groups[0] = s.bounds_group;
    d.bind_group_count = 1;
    d.x = d.y = (texels + 7) / 8;
    d.z = directional_layers;
    d.accesses = {{0, s.directional, gpu::Access::Read}, {0, s.directional_bounds, gpu::Access::Write}};
    gpu::RenderPass p;
    p.label = "shadow_bounds";
    p.compute = true;
    p.dispatches.push_back(std::move(d));
    plan.before_views.push_back(std::move(p));
    s.bounds_current = true;
  }
  if (main)
    if (auto* stats = main->get_resource<ShadowMapStats>()) {
      stats->drawn += counts.drawn;
      stats->kept += counts.kept;
    }
}

}  // namespace engine::inline pbr::detail
