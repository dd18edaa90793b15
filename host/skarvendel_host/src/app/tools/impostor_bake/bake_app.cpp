/*
 * Bakes a GLB model's animation clips into PNG atlases, one per clip, with eight facings as rows
 * and animation frames as columns. A headless app spawns one copy of the model per cell before an
 * orthographic camera, so a single capture holds a whole clip. The update driver is a state
 * machine over the bake resource: it waits for assets, clones materials, poses all copies, lets
 * them settle and requests a screenshot. A later update checks that capture, writes the sheet and
 * moves to the next clip. After the last clip the manifest is written, and the exit status set
 * then, or on an error, ends the loop.
 */
#include "app/tools/impostor_bake/bake_app.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>

#include "app/world/entities/lookup.hpp"
#include "engine/animation/player.hpp"
#include "engine/asset/asset.hpp"
#include "engine/pbr/light.hpp"
// The PBR renderer joins the default plugins from its header (a static initializer): the bake app draws
// with it even in a program that links nothing else of the host.
#include "engine/pbr/pbr.hpp"
#include "engine/render/render.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/scene/scene.hpp"
#include "engine/window/window.hpp"
#include "gpu/instance.hpp"

namespace skarvendel_host::app::impostor_bake {

namespace {

namespace fs = std::filesystem;
constexpr float kDegree = 0.017453292f;

// Captures delivered by the engine, handled by the next update's driver.
struct BakeCaptures {
  // Shared ownership lets the capture observer keep its own pointer to the same list, so it can
  // append without looking up this resource.
  std::shared_ptr<std::vector<engine::Image>> delivered = std::make_shared<std::vector<engine::Image>>();
  // Set when the observer is registered; a second observer would queue every capture twice.
  bool observing = false;
};

// A rotation whose -Z looks from `from` toward `to`, +Y up.
engine::Quat looking_at(engine::Vec3 from, engine::Vec3 to) {
  // The two points must differ and the line between them must not be vertical, otherwise a cross
  // product of zero leaves no valid basis.
  const engine::Vec3 back = (from - to).normalize_or_zero();
  const engine::Vec3 right = engine::Vec3{0, 1, 0}.cross(back).normalize_or_zero();
  return engine::Quat::from_mat3(right, back.cross(right), back);
}

// Returns a copy with the same encoding and changes channel order only: BGRA bytes 10, 20, 30, 255
// become 30, 20, 10, 255. `error` is set whenever the result is empty.
std::optional<engine::Image> to_rgba8(const engine::Image& image, std::string& error) {
  if (!image.data) {
    error = "no pixels";
    return std::nullopt;
  }
  engine::Image out = image;
  switch (image.format) {
    case engine::TextureFormat::Rgba8Unorm:
    case engine::TextureFormat::Rgba8UnormSrgb: return out;
    case engine::TextureFormat::Bgra8Unorm:
    case engine::TextureFormat::Bgra8UnormSrgb:
      for (std::size_t i = 0; i + 3 < out.data->size(); i += 4) std::swap((*out.data)[i], (*out.data)[i + 2]);
      out.format = image.format == engine::TextureFormat::Bgra8Unorm ? engine::TextureFormat::Rgba8Unorm
                                                                     : engine::TextureFormat::Rgba8UnormSrgb;
      return out;
    default: error = "the captured image is not 8-bit RGBA or BGRA"; return std::nullopt;
  }
}

// Creates the file new (never over an existing one) with the bytes.
std::expected<void, std::string> write_new_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  // The "x" mode makes the open fail if the file exists, so baking again into a folder that
  // already holds the sheet ends in an error.
  std::FILE* f = std::fopen(path.c_str(), "wbx");
  if (!f) return std::unexpected(fmt::format("{}: {}", path.string(), std::strerror(errno)));
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The close result counts as well, because buffered bytes may reach the disk only then.
  const bool closed = std::fclose(f) == 0;
  if (!ok || !closed) return std::unexpected(fmt::format("{}: write failed", path.string()));
  return {};
}

}  // namespace

// Cuts the capture down to its first `frames` columns by copying the left part of each pixel row.
// With 64-pixel cells, 16 captured columns and 10 kept, each 4096-byte source row gives 2560
// bytes. The capture must have four bytes per pixel, 8 * cell rows and at least `frames` columns.
engine::Image assemble_clip_atlas(const engine::Image& capture, std::uint32_t frames, std::uint32_t cell) {
  engine::Image sheet = engine::Image::new_fill(frames * cell, 8 * cell, {0, 0, 0, 0}, capture.format);
  const std::size_t src_row = std::size_t{capture.width()} * 4, dst_row = std::size_t{frames} * cell * 4;
  for (std::uint32_t y = 0; y < 8 * cell; ++y)
    std::copy_n(capture.data->begin() + static_cast<std::ptrdiff_t>(y * src_row), dst_row,
                sheet.data->begin() + static_cast<std::ptrdiff_t>(y * dst_row));
  return sheet;
}

// Judges one delivered capture of the current clip, with three outcomes: an error left in
// `pending_error`, a timed retry for an empty cell, or a written sheet and a step to the next
// clip. The driver reports the error in the same update.
void on_bake_capture(ImpostorBake& bake, const engine::Image& delivered, std::chrono::steady_clock::time_point now) {
  ImpostorBakeJob& job = bake.job;
  BakeState& s = bake.state;
  std::string error;
  const auto image = to_rgba8(delivered, error);
  if (!image) {
    s.pending_error = "readback: " + error;
    return;
  }
  const ClipRequest& clip = job.clips.at(s.current_clip);
  const ClipAnimation& animation = s.clip_animations.at(clip.name);
  // Posing calls this with the same arguments, so both agree on how many columns belong to the
  // clip; columns from n on are neither checked nor written.
  const std::uint32_t n =
      v2a_impostor::clip_frame_count(job.frames, job.adaptive_fps, animation.duration, clip.looping);
  const std::uint32_t cell = job.cell_px;
  // The pixel indexing below relies on this exact size.
  if (image->width() != job.frames * cell || image->height() != 8 * cell) {
    s.pending_error = "unexpected image size";
    return;
  }
  const auto& px = *image->data;
  const std::size_t row = std::size_t{image->width()} * 4;
  for (std::uint32_t f = 0; f < 8; ++f)
    for (std::uint32_t c = 0; c < n; ++c) {
      // A cell is covered once one pixel has nonzero alpha, which works because the camera clears
      // to zero alpha. The scan stops early only at a pixel in the margin, so a well-placed cell
      // is read in full.
      bool covered = false, edge = false;
      for (std::uint32_t y = 0; y < cell && !edge; ++y)
        for (std::uint32_t x = 0; x < cell; ++x) {
          // For 64-pixel cells, facing 2, frame 3, x 5 and y 1 read the alpha byte of image row
          // 129, column 197.
          if (px[(f * cell + y) * row + (std::size_t{c} * cell + x) * 4 + 3] == 0) continue;
          covered = true;
          if (x < kCellMargin || y < kCellMargin || x >= cell - kCellMargin || y >= cell - kCellMargin) {
            edge = true;
            break;
          }
        }
      if (!covered) {
        // The count is shared by all cells of the clip and cleared once its sheet is written, so a
        // clip gets kEmptyRetries further captures before it fails.
        if (s.empty_captures >= kEmptyRetries) {
          s.pending_error = fmt::format("empty frame after renderer warm-up, facing {}, frame {}", f, c);
        } else {
          ++s.empty_captures;
          s.retry_deadline = now + kRetryDelay;
          // `frames_since_posing` is left as it is, so after the delay the driver captures the
          // same pose again without posing or settling anew.
          s.capture_in_flight = false;
        }
        return;
      }
      if (edge) {
        s.pending_error = fmt::format(
            "frame touches canvas edge (clip {}, facing {}, frame {}); rerun with a larger --extent", clip.name, f, c);
        return;
      }
    }
  const std::string sheet_name = fmt::format("{}__{}.png", clip.name, clip.looping ? "loop" : "once");
  const engine::Image sheet = n < job.frames ? assemble_clip_atlas(*image, n, cell) : *image;
  auto png = engine::encode_png(sheet);
  if (!png) {
    s.pending_error = "save atlas: " + png.error();
    return;
  }
  if (auto written = write_new_file(job.out / sheet_name, *png); !written) {
    s.pending_error = "save atlas: " + written.error();
    return;
  }
  // Added only after the file was written, so the manifest lists no sheet that failed to save.
  s.clip_entries.push_back({clip.name, sheet_name, animation.duration, n, 8, clip.looping});
  ++s.current_clip;
  // Zero tells the driver to pose the copies for the next clip.
  s.frames_since_posing = 0;
  s.capture_in_flight = false;
  s.empty_captures = 0;
  s.retry_deadline.reset();
}

void spawn_bake_scene(ecs::World& world) {
  ImpostorBake& bake = world.resource_mut<ImpostorBake>();
  const ImpostorBakeJob& job = bake.job;
  BakeState& s = bake.state;
  const float frames = static_cast<float>(job.frames);
  // One target holds the full grid: 16 frames of 128 pixels give 2048 by 1024.
  s.target = world.resource_mut<engine::Assets<engine::Image>>().add(engine::Image::new_render_target(
      job.cell_px * job.frames, job.cell_px * 8, engine::TextureFormat::Rgba8UnormSrgb));
  const float p = job.camera_pitch_degrees * kDegree, y = job.camera_yaw_degrees * kDegree;
  // The eye sits 15 units from the focus point; at yaw 0 and pitch 0 it is at (0, focus_y, 15).
  // Under the orthographic projection this distance does not affect the model's size in the image.
  const engine::Vec3 eye{15 * std::cos(p) * std::sin(y), job.focus_y + 15 * std::sin(p),
                         15 * std::cos(p) * std::cos(y)};
  engine::Camera camera;
  camera.target = engine::RenderTarget::image(s.target);
  // Zero alpha outside the model is what the coverage and margin checks of the capture depend on.
  camera.clear_color = engine::ClearColorConfig::custom(engine::Color::linear_rgba(0, 0, 0, 0));
  const ecs::Entity cam =
      world.spawn(engine::Camera3d{}, std::move(camera),
                  engine::Projection::orthographic(job.extent / static_cast<float>(job.cell_px), 0.0f, 1000.0f),
                  engine::Transform{eye, looking_at(eye, {0, job.focus_y, 0}), {1, 1, 1}});
  world.insert(cam, engine::Msaa::Off, engine::AmbientLight{engine::Color::white(), 500.0f});
  world.insert(cam, ecs::Name{"Impostor bake camera"});
  engine::DirectionalLight sun;
  sun.illuminance = 7000.0f;
  sun.shadows_enabled = false;
  const engine::Vec3 light_at{4, 8, 7};
  world.spawn(std::move(sun), engine::Transform{light_at, looking_at(light_at, {0, 0, 0}), {1, 1, 1}});
  const auto& server = world.resource<engine::AssetServer>();
  s.model = server.load<engine::Gltf>(engine::AssetPath("v2a://" + job.model));
  const auto scene = server.load<engine::Scene>(engine::AssetPath("v2a://" + job.model + "#Scene0"));
  // These are the camera's own right and up axes. Offsetting copies along them keeps the grid
  // parallel to the image plane, so every cell sees its copy from the same angle and lines up with
  // the pixel grid at any yaw or pitch.
  const engine::Vec3 right{std::cos(y), 0, -std::sin(y)};
  const engine::Vec3 up{-std::sin(y) * std::sin(p), std::cos(p), -std::cos(y) * std::sin(p)};
  for (std::uint32_t f = 0; f < 8; ++f)
    for (std::uint32_t c = 0; c < job.frames; ++c) {
      // Half the turn about +Y, as the quaternion needs: facing 0 is turned by 45 degrees, facing
      // 1 by 0, facing 2 by -45, and so on.
      const float h = (0.7853982f - static_cast<float>(f) * 0.7853982f) * 0.5f;
      // Columns are centred on the focus: with 4 frames they lie at -1.5, -0.5, 0.5 and 1.5
      // extents.
      const float w = job.extent * (static_cast<float>(c) - 0.5f * (frames - 1.0f));
      // Facing 0 lies 3.5 extents up and facing 7 as far down, which makes facing 0 the top row of
      // the image.
      const float x = job.extent * (3.5f - static_cast<float>(f));
      engine::Transform t{
          right * w + up * x, engine::Quat{0, std::sin(h), 0, std::cos(h)}, {kModelScale, kModelScale, kModelScale}};
      const ecs::Entity e = world.spawn(engine::SceneRoot{scene}, std::move(t));
      world.insert(e, ecs::Name{fmt::format("V2A facing {} frame {}", f, c)});
      // The order matters: copies are stored facing by facing, so index modulo the frame count is
      // the column when the driver poses them.
      s.instances.push_back(e);
    }
}

// True if any mesh lacks its material component or the material asset is not in the store yet;
// cloning dereferences those assets and must wait for this to be false.
bool materials_pending(const ecs::World& world, const std::vector<ecs::Entity>& meshes) {
  const auto& materials = world.resource<engine::Assets<engine::StandardMaterial>>();
  for (const ecs::Entity e : meshes) {
    const auto* m = world.get<engine::MeshMaterial3d<engine::StandardMaterial>>(e);
    if (!m || !materials.get(m->handle.id())) return true;
  }
  return false;
}

engine::Handle<engine::StandardMaterial> clone_bake_material(ecs::World& world, const ImpostorBake& bake,
                                                             const engine::Handle<engine::StandardMaterial>& source,
                                                             const std::string& material_name) {
  auto& materials = world.resource_mut<engine::Assets<engine::StandardMaterial>>();
  // Works on a copy, so the loaded asset stays as it was. The source must already be loaded, which
  // the caller has checked.
  engine::StandardMaterial copy = *materials.get(source.id());
  copy.double_sided = true;
  // With no cull mode, back faces are drawn too.
  copy.cull_mode.reset();
  if (auto it = bake.state.override_images.find(material_name); it != bake.state.override_images.end())
    copy.base_color_texture = it->second;
  return materials.add(std::move(copy));
}

// Gives every named mesh material its bake clone once all copies and textures are ready. False
// means try again in a later update; true means finished or failed, so the driver goes by
// `materials_prepared` and `pending_error` instead of the result.
bool prepare_bake_materials(ecs::World& world, ImpostorBake& bake) {
  BakeState& s = bake.state;
  std::vector<ecs::Entity> meshes;
  for (const ecs::Entity instance : s.instances) {
    bool any = false;
    for (const ecs::Entity d : entities::descendants_breadth_first(world, instance))
      if (world.get<engine::MeshMaterial3d<engine::StandardMaterial>>(d)) {
        meshes.push_back(d);
        any = true;
      }
    // Every copy's scene must have been spawned: a copy without meshes yet is waited for.
    if (!any) return false;
  }
  // The loads start once; later calls find the map filled and only poll the load states.
  if (!bake.job.textures.empty() && s.override_images.empty())
    for (const auto& [material, texture] : bake.job.textures)
      s.override_images.emplace(material, world.resource<engine::AssetServer>().load<engine::Image>(
                                              engine::AssetPath("v2a://" + texture.path)));
  const auto& server = world.resource<engine::AssetServer>();
  for (const auto& [material, texture] : bake.job.textures) {
    const auto state = server.load_state(s.override_images.at(material).untyped_id());
    if (state.is_failed()) {
      s.pending_error = "failed variant texture " + texture.path;
      return true;
    }
    if (!state.is_loaded()) return false;
  }
  // No mesh is changed before this point, so each early return leaves nothing half done.
  if (materials_pending(world, meshes)) return false;
  // Meshes that share a source and a material name share one clone across all copies. The name is
  // part of the key because texture overrides are chosen by name.
  std::map<std::pair<std::string, std::string>, engine::Handle<engine::StandardMaterial>> clones;
  for (const ecs::Entity e : meshes) {
    const auto* name = world.get<engine::GltfMaterialName>(e);
    if (!name) continue;
    const auto source = world.get<engine::MeshMaterial3d<engine::StandardMaterial>>(e)->handle;
    const auto key = std::pair{source.id().debug_text(), name->value};
    auto it = clones.find(key);
    if (it == clones.end()) it = clones.emplace(key, clone_bake_material(world, bake, source, name->value)).first;
    world.insert(e, engine::MeshMaterial3d<engine::StandardMaterial>{it->second});
  }
  s.materials_prepared = true;
  return true;
}

// Advances the bake by at most one stage per update and returns wherever it has to wait. The tests
// run from the end of the process backwards, so errors and completion are handled before new work
// begins.
void drive_impostor_bake(ecs::World& world) {
  ImpostorBake& bake = world.resource_mut<ImpostorBake>();
  ImpostorBakeJob& job = bake.job;
  BakeState& s = bake.state;
  if (s.exit_status) return;
  if (auto* captures = world.get_resource<BakeCaptures>(); captures && !captures->delivered->empty()) {
    const engine::Image image = std::move(captures->delivered->front());
    captures->delivered->erase(captures->delivered->begin());
    // A capture that arrives when none is awaited is taken off the list and dropped.
    if (s.capture_in_flight && !s.pending_error) on_bake_capture(bake, image, std::chrono::steady_clock::now());
  }
  // Placed after the capture handling to report its errors at once; errors set further down are
  // reported in the next update.
  if (s.pending_error) {
    std::cerr << "impostor bake failed: " << *s.pending_error << '\n';
    s.pending_error.reset();
    s.exit_status = 1;
    return;
  }
  // An empty clip list also ends here, with a manifest of no clips.
  if (s.current_clip >= job.clips.size()) {
    if (auto written = write_impostor_manifest(job, s.clip_entries); !written) {
      std::cerr << "manifest: " << written.error() << '\n';
      s.exit_status = 1;
    } else {
      std::cout << "wrote " << s.clip_entries.size() << " clips to " << job.out.string() << '\n' << std::flush;
      s.exit_status = 0;
    }
    return;
  }
  if (s.capture_in_flight) return;
  const auto now = std::chrono::steady_clock::now();
  if (s.retry_deadline) {
    if (now < *s.retry_deadline) return;
    s.retry_deadline.reset();
  }
  if (!s.model) return;
  const auto& server = world.resource<engine::AssetServer>();
  if (server.load_state(s.model->untyped_id()).is_failed()) {
    s.pending_error = "failed to load GLB";
    return;
  }
  const engine::Gltf* gltf = world.resource<engine::Assets<engine::Gltf>>().get(s.model->id());
  if (!gltf || s.instances.empty()) return;
  if (!s.materials_prepared) {
    prepare_bake_materials(world, bake);
    return;
  }
  if (s.players.empty()) {
    std::vector<ecs::Entity> players;
    // The list is stored only when every copy has a player, so its indices match those of
    // `instances`; until then the search starts over in each update.
    for (const ecs::Entity instance : s.instances) {
      std::optional<ecs::Entity> found;
      for (const ecs::Entity d : entities::descendants_breadth_first(world, instance))
        if (world.get<engine::AnimationPlayer>(d)) {
          found = d;
          break;
        }
      if (!found) return;
      players.push_back(*found);
    }
    s.players = std::move(players);
  }
  const ClipRequest& clip = job.clips[s.current_clip];
  // Cached by name, so a clip requested twice reuses its graph and duration.
  auto animation = s.clip_animations.find(clip.name);
  if (animation == s.clip_animations.end()) {
    const auto named = gltf->named_animations.find(clip.name);
    if (named == gltf->named_animations.end()) {
      s.pending_error = "GLB has no animation " + clip.name;
      return;
    }
    const engine::AnimationClip* loaded =
        world.resource<engine::Assets<engine::AnimationClip>>().get(named->second.id());
    if (!loaded) return;
    const float duration = loaded->duration();
    // The frame count and the sample times are computed from the duration, so it has to be finite
    // and above zero.
    if (!std::isfinite(duration) || duration <= 0.0f) {
      s.pending_error = "invalid duration for " + clip.name;
      return;
    }
    auto [graph, node] = engine::AnimationGraph::from_clip(named->second);
    auto handle = world.resource_mut<engine::Assets<engine::AnimationGraph>>().add(std::move(graph));
    animation = s.clip_animations.emplace(clip.name, ClipAnimation{std::move(handle), node.value, duration}).first;
  }
  const ClipAnimation& a = animation->second;
  const std::uint32_t n = v2a_impostor::clip_frame_count(job.frames, job.adaptive_fps, a.duration, clip.looping);
  if (s.frames_since_posing == 0) {
    // With 16 frames, copy 35 is facing 2, column 3. All eight facings of a column therefore get
    // the same sample time.
    for (std::size_t i = 0; i < s.players.size(); ++i) {
      world.insert(s.players[i], engine::AnimationGraphHandle{a.graph});
      auto& player = *world.get_mut<engine::AnimationPlayer>(s.players[i]);
      // Ends the previous clip so that it cannot blend into the new pose; the new one is paused at
      // its sample time and stays still while it settles.
      player.stop_all();
      player.start(engine::AnimationNodeIndex{a.node})
          .repeat()
          .pause()
          .seek_to(
              v2a_impostor::clip_sample_time(static_cast<std::uint32_t>(i % job.frames), n, a.duration, clip.looping));
    }
    s.frames_since_posing = 1;
  } else if (s.frames_since_posing < kSettleUpdates) {
    ++s.frames_since_posing;
  } else {
    if (auto* captures = world.get_resource_mut<BakeCaptures>(); captures && !captures->observing) {
      captures->observing = true;
      world.add_observer(
          [list = captures->delivered](ecs::On<engine::ScreenshotCaptured> c) { list->push_back(c->image); });
    }
    world.spawn(engine::Screenshot::image(s.target));
    // Blocks further requests until the capture has been handled, so the pose is not changed under
    // it.
    s.capture_in_flight = true;
  }
}

// Runs the bake to its end on the calling thread and returns 0 on success or 1 on failure.
int run_bake_app(ImpostorBakeJob job, bool validation) {
  engine::App app;
  auto plugins = engine::default_plugins();
  engine::WindowPlugin window;
  window.headless = true;
  plugins.set(std::move(window));
  engine::GpuSettings gpu_settings;
  gpu_settings.backends = gpu::backend_override_from_env().value_or(gpu::Backends::vulkan());
  gpu_settings.validation = validation;
  plugins.set(engine::RenderPlugin{gpu_settings});
  app.add_plugins(std::move(plugins));
  // The startup system loads the model through this source name, so it has to be registered before
  // the first update.
  engine::register_asset_source(app, "v2a", job.v2a_dir.string());
  BakeCaptures captures;
  app.insert_resource(std::move(captures));
  app.insert_resource(ImpostorBake{std::move(job), {}});
  app.add_systems(engine::Startup,
                  ecs::system(&spawn_bake_scene, "skarvendel_host::app::impostor_bake::spawn_bake_scene"));
  app.add_systems(engine::Update,
                  ecs::system(&drive_impostor_bake, "skarvendel_host::app::impostor_bake::drive_impostor_bake"));
  for (;;) {
    const auto start = std::chrono::steady_clock::now();
    app.update();
    if (const auto status = app.world().resource<ImpostorBake>().state.exit_status) return *status;
    // Limits the loop to one update per 16 ms; an update that took longer is followed by the next
    // without a pause.
    std::this_thread::sleep_until(start + std::chrono::milliseconds(16));
  }
}

}  // namespace skarvendel_host::app::impostor_bake
