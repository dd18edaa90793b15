/*
 * Turns the local hero's 3D model into a sprite over several frames. `update_hd_hero` decides each
 * frame whether the picture is wanted, places the camera, the lights and the model's meshes, and
 * asks for a read-back of the render target. The observer on that request stores the pixels in
 * `HdHero`, and `upload_hd_hero_sprite` shrinks them into the cache entry of the hero's slot. A
 * new read-back clears `uploaded`, and `reported` holds what the host was last told.
 * `setup_hd_hero` must have run before, since it makes the image and the camera.
 */
#include "app/interface/hd_hero/hd_hero.hpp"

#include <algorithm>
#include <cmath>

#include "app/world/camera/camera.hpp"
#include "app/world/entities/clips.hpp"
#include "app/world/entities/entities.hpp"
#include "app/world/entities/lookup.hpp"
#include "app/world/entity_index.hpp"
#include "app/interface/hd2d/hd2d.hpp"
#include "app/interface/hd_hero/hd2d_services.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/scene_state.hpp"
#include "app/assets/v2a_models/model_source.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/pbr/light.hpp"
#include "engine/render/render.hpp"
#include "engine/render/world_query.hpp"
#include "host_interface/host_api.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::hd_hero {

std::uint32_t hd_hero_factor(std::optional<std::pair<float, float>> entry_sizes) {
  if (!entry_sizes) return 1;
  const float q = entry_sizes->first / std::max(entry_sizes->second, 1.0f);
  if (!(q >= 1.0f)) return 1;  // below 1, or not a number
  // The cap is tested on the float, before the cast, because converting a huge or infinite
  // quotient to an integer is undefined. Sizes 100 and 30 give 3.33 and so 3; 100 and 0.5 divide
  // by 1 and end at 8.
  return q >= 8.0f ? 8u : static_cast<std::uint32_t>(q);
}

HeroSprite downsample_hd_hero(std::span<const std::uint8_t> source, std::uint32_t g, std::uint32_t slot_width,
                              std::uint32_t slot_height) {
  HeroSprite out;
  if (source.size() != std::size_t{kRenderSize} * kRenderSize * 4) return out;
  g = std::clamp(g, 1u, 8u);
  out.width = std::max(slot_width, kRenderSize) / g;
  out.height = std::max(slot_height, kRenderSize) / g;
  out.rgba.assign(std::size_t{out.width} * out.height * 4, 0);
  // The division drops what does not fill a whole block: with g = 3, n is 213 and the source's
  // last row and column are not read. `out.width` and `out.height` are at least n, so the writes
  // below stay inside the image.
  const std::uint32_t n = kRenderSize / g, area = g * g;
  for (std::uint32_t oy = 0; oy < n; ++oy)
    for (std::uint32_t ox = 0; ox < n; ++ox) {
      std::uint64_t sum[4] = {0, 0, 0, 0};
      for (std::uint32_t y = oy * g; y < oy * g + g; ++y)
        for (std::uint32_t x = ox * g; x < ox * g + g; ++x)
          for (int c = 0; c < 4; ++c) sum[c] += source[(std::size_t{y} * kRenderSize + x) * 4 + c];
      if (sum[3] == 0) continue;
      std::uint8_t* px = out.rgba.data() + (std::size_t{oy} * out.width + ox) * 4;
      // Dividing by the alpha sum undoes the premultiplication, and half the divisor is added to
      // round. With g = 2 and a single covered pixel of colour 100 and alpha 200, the colour is
      // (25500 + 100) / 200 = 128 and the alpha (200 + 2) / 4 = 50.
      for (int c = 0; c < 3; ++c)
        px[c] = static_cast<std::uint8_t>(std::min<std::uint64_t>(255, (sum[c] * 255 + sum[3] / 2) / sum[3]));
      px[3] = static_cast<std::uint8_t>((sum[3] + area / 2) / area);
    }
  return out;
}

namespace {

constexpr std::string_view kModule = "skarvendel_host::app::hd_hero";
constexpr float kViewSize = 3.0093443f;  // world units across the render, both ways
constexpr float kLightScale = 0.6833333f;
// The look target above the anchor (0.489 units along the camera's screen-up) and the camera's place from
// the target: 30 units away at 35 degrees of elevation and 45 of azimuth.
constexpr engine::Vec3 kTargetLift{-0.198336f, 0.40058047f, -0.198336f};
constexpr engine::Vec3 kCameraOffset{17.376839f, 17.207294f, 17.376839f};

// A light's place in axes turned to the camera: x to the right of the picture, y up, z level
// towards the camera.
struct LightRow {
  float x, y, z, power;
};
constexpr LightRow kLights[] = {{-3, 5, 4, 650}, {3, 3, 2, 120}, {1, 4, -3, 200}};

void set_visibility(ecs::World& world, ecs::Entity e, engine::Visibility wanted) {
  if (auto* v = world.get_mut<engine::Visibility>(e); v && *v != wanted) *v = wanted;
}

// The hero's anchor: its translation, through its parent's global transform when it has one.
engine::Vec3 anchor_point(const ecs::World& world, ecs::Entity hero) {
  const auto* t = world.get<engine::Transform>(hero);
  const engine::Vec3 local = t ? t->translation : engine::Vec3{};
  if (const auto* parent = world.get<ecs::ChildOf>(hero))
    if (const auto* g = world.get<engine::GlobalTransform>(parent->parent)) return g->transform_point(local);
  return local;
}

// The local hero's engine entity when the view is wanted this frame.
std::optional<ecs::Entity> wanted_hero(const ecs::World& world) {
  const auto* mode = world.get_resource<render_mode::RenderMode>();
  const auto* scene = world.get_resource<SceneState>();
  const auto* sources = world.get_resource<v2a_models::ModelSources>();
  const auto* index = world.get_resource<entities::EntityIndex>();
  if (!mode || mode->mode != render_mode::kRenderHd2d || !scene || scene->in_game == 0 || !sources || !index)
    return std::nullopt;
  const HostEntity* hero = local_hero_record(*scene);
  if (!hero) return std::nullopt;
  v2a_models::ResolveContext context;
  if (const auto* choice = world.get_resource<v2a_models::HeroModelChoice>()) context.hero_model = choice->bytes;
  context.flag = scene->level_number == 0 ? 1 : 0;
  if (!v2a_models::resolve_entity_model(*sources, *hero, context)) return std::nullopt;
  const ecs::Entity* e = index->find(hero->id);
  if (!e || !world.is_alive(*e)) return std::nullopt;
  return *e;
}

}  // namespace

void setup_hd_hero(ecs::World& world) {
  auto& hero = world.resource_mut<HdHero>();
  engine::Image target =
      engine::Image::new_render_target(kRenderSize, kRenderSize, engine::TextureFormat::Rgba8UnormSrgb);
  hero.image = world.resource_mut<engine::Assets<engine::Image>>().add(std::move(target));

  engine::Camera camera;
  camera.order = -20;
  camera.is_active = false;
  camera.target = engine::RenderTarget::image(hero.image, 1.0f);
  // Transparent where no mesh is drawn, so `downsample_hd_hero` finds blocks without alpha there
  // and leaves them empty.
  camera.clear_color = engine::ClearColorConfig::custom(engine::Color::srgba(0, 0, 0, 0));
  // The engine's orthographic area is the target's size times the scale: 640 pixels across kViewSize.
  hero.camera = world.spawn(engine::Camera3d{}, std::move(camera),
                            engine::Projection::orthographic(kViewSize / kRenderSize, 0.0f, 60.0f), engine::Transform{},
                            engine::RenderLayers::layer(kHeroLayer), engine::Name("Hd2D hero camera"));
  for (const LightRow& row : kLights) {
    // Turns the row by 45 degrees about the vertical, to match the camera's azimuth, and shrinks
    // it. The first row (-3, 5, 4) becomes about (0.48, 3.42, 3.38).
    const engine::Vec3 offset{kLightScale * (row.x + row.z) / std::sqrt(2.0f), kLightScale * row.y,
                              kLightScale * (row.z - row.x) / std::sqrt(2.0f)};
    engine::PointLight light;
    light.color = engine::Color::white();
    // `kLightScale` squared goes with the shortened offset: with light falling off by the square
    // of the distance, the anchor is lit as strongly as at full scale.
    light.intensity = row.power * 200.0f * 4.0f * 3.14159265f * kLightScale * kLightScale;
    light.range = 2.0f * offset.length();
    light.radius = 0.0f;
    light.shadows_enabled = false;
    world.spawn(std::move(light), HdHeroLight{offset}, engine::Transform::from_translation(offset),
                engine::Visibility::Hidden, engine::RenderLayers::layer(kHeroLayer), engine::Name("Hd2D hero light"));
  }
}

void update_hd_hero(ecs::World& world) {
  const std::optional<ecs::Entity> model = wanted_hero(world);
  bool was_wanted = false, meshes = false, ready = false;
  {
    // The reference ends with this block, and the resource is fetched again after the steps below
    // that insert, remove or spawn, which may move what it points to.
    auto& hero = world.resource_mut<HdHero>();
    was_wanted = hero.wanted;
    hero.wanted = model.has_value();
  }
  if (model) {
    world.resource_mut<HdHero>().model = *model;
    set_visibility(world, *model, engine::Visibility::Visible);
    // The walk is repeated each frame, so meshes that join the model later are taken onto the
    // layer too. The `HdHeroMesh` mark keeps the insert to once per mesh and lets the off branch
    // find what it has to give back.
    for (ecs::Entity e : entities::descendants_breadth_first(world, *model)) {
      if (world.has<engine::Mesh3d>(e)) {
        meshes = true;
        if (!world.has<HdHeroMesh>(e)) world.insert(e, HdHeroMesh{}, engine::RenderLayers::layer(kHeroLayer));
      }
      if (const auto* clip = world.get<entities::WantedClip>(e); clip && clip->clip) ready = true;
    }
  } else {
    if (was_wanted) {
      // Collected first and changed afterwards, since removing `HdHeroMesh` during the walk would
      // alter the very set being walked.
      std::vector<ecs::Entity> taken;
      engine::render::detail::for_each<ecs::Entity, ecs::With<HdHeroMesh>>(world,
                                                                           [&](ecs::Entity e) { taken.push_back(e); });
      for (ecs::Entity e : taken) world.remove<HdHeroMesh, engine::RenderLayers>(e);
    }
    if (const auto last = std::exchange(world.resource_mut<HdHero>().model, std::nullopt);
        last && world.is_alive(*last))
      set_visibility(world, *last, engine::Visibility::Inherited);
  }

  auto& hero = world.resource_mut<HdHero>();
  const std::optional<ecs::Entity> camera_entity = hero.camera;
  const bool active = model && meshes && ready;
  std::optional<engine::Vec3> anchor;
  if (model) anchor = anchor_point(world, *model);
  if (camera_entity && world.is_alive(*camera_entity)) {
    if (anchor) {
      const engine::Vec3 target = *anchor + kTargetLift, eye = target + kCameraOffset;
      if (auto* t = world.get_mut<engine::Transform>(*camera_entity))
        *t = engine::Transform::from_translation(eye).with_rotation(camera::look_rotation(eye, target));
    }
    if (auto* c = world.get_mut<engine::Camera>(*camera_entity); c && c->is_active != active) c->is_active = active;
  }
  std::vector<std::pair<ecs::Entity, engine::Vec3>> lights;
  engine::render::detail::for_each<ecs::Entity, const HdHeroLight&>(
      world, [&](auto item) { lights.emplace_back(std::get<0>(item), std::get<1>(item).offset); });
  for (const auto& [e, offset] : lights) {
    // `anchor` is set whenever `model` is, so `shown` also guards the dereferences below.
    const bool shown = model && camera_entity;
    set_visibility(world, e, shown ? engine::Visibility::Inherited : engine::Visibility::Hidden);
    if (shown)
      if (auto* t = world.get_mut<engine::Transform>(e); t && t->translation != *anchor + offset)
        t->translation = *anchor + offset;
  }

  auto& state = world.resource_mut<HdHero>();
  if (state.readback && !world.is_alive(*state.readback)) state.readback.reset();  // read back, or refused
  // One request is in flight at a time; the next goes out in an update after the last has answered
  // or its entity is gone.
  if (model && !state.readback) {
    auto request = world.spawn(engine::Screenshot::image(state.image));
    world.resource_mut<HdHero>().readback = request;
    world.add_entity_observer(request, [](ecs::On<engine::ScreenshotCaptured> captured, ecs::ResMut<HdHero> view) {
      auto& v = view.get_mut();
      v.readback.reset();
      const auto& data = captured->image.data;
      // The answer comes later, when the view may be off; pixels stored then would undo the reset
      // in the off branch. An image of other than 1,638,400 bytes is dropped as well, and the
      // previous picture stays.
      if (!v.wanted || !data || data->size() != kRenderBytes) return;
      v.pixels = std::make_shared<const std::vector<std::uint8_t>>(*data);
      v.uploaded = false;
    });
  } else if (!model) {
    if (state.readback) {
      const ecs::Entity pending = *state.readback;
      state.readback.reset();
      world.despawn(pending);
    }
    world.resource_mut<HdHero>().pixels.reset();
  }

  auto& view = world.resource_mut<HdHero>();
  // Needs a read-back render as well as an active camera, so the host is not sent to a picture
  // that does not exist yet. It is told on a change, not each frame.
  const bool flag = active && view.pixels != nullptr;
  if (flag == view.reported) return;
  view.reported = flag;
  HostSetHdHeroSprites(flag);
  module_logger(kModule)->info("Hd2D hero: {}", flag ? "3D model" : "HD sprites");
}

void upload_hd_hero_sprite(ecs::World& world) {
  auto& view = world.resource_mut<HdHero>();
  auto* state = world.get_resource_mut<HdSpriteCache>();
  if (!view.pixels || !state || !state->hero) return;
  const hd2d::HdHeroSlot slot = *state->hero;
  std::optional<std::pair<float, float>> sizes;
  for (const auto& entry : state->sprites)
    if (entry.key == slot.key) {
      sizes = std::pair{entry.first, entry.second};
      break;
    }
  const auto cached = state->cache.find(slot.key);
  // The same pixels go in again when the cache has no image under the slot's key, because the
  // entry was dropped or the hero's key changed.
  if (view.uploaded && cached != state->cache.end() && cached->second.image) return;
  HeroSprite sprite = downsample_hd_hero(*view.pixels, hd_hero_factor(sizes), slot.width, slot.height);
  if (sprite.rgba.empty()) return;
  hd2d::HdImage image;
  image.rgba = std::move(sprite.rgba);
  // The own size counts the shrunk picture's pixels, the other size is the slot's. A 100 x 120
  // slot with factor 3 stores 213 x 213 pixels under a size of 100 x 120.
  image.own_width = sprite.width;
  image.own_height = sprite.height;
  image.width = std::max(slot.width, 1u);
  image.height = std::max(slot.height, 1u);
  state->cache[slot.key] = {slot.generation, std::make_shared<const hd2d::HdImage>(std::move(image))};
  view.uploaded = true;
}

void HdHeroPlugin::build(engine::App& app) {
  app.init_resource<HdHero>();
  app.add_systems(engine::Startup, ecs::system(&setup_hd_hero, "skarvendel_host::app::hd_hero::setup_hd_hero"));
  // Chained so that the upload follows this frame's decision: once the view goes off it finds no
  // pixels and stores nothing. Both run after `EntitySystems`, as they depend on the entity index
  // and the wanted clips.
  app.add_systems(
      engine::Update,
      ecs::chain(ecs::system(&update_hd_hero, "skarvendel_host::app::hd_hero::update_hd_hero"),
                 ecs::system(&upload_hd_hero_sprite, "skarvendel_host::app::hd_hero::upload_hd_hero_sprite"))
          .after<entities::EntitySystems>());
}

}  // namespace skarvendel_host::app::hd_hero
