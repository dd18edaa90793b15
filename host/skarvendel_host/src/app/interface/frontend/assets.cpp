/*
 * Finds the front end's optional art on disk and loads it into one resource. Control runs in three
 * steps: `frontend_folders` settles the folders from options and environment,
 * `plan_frontend_assets` picks the existing files from them, and `load_frontend_assets` asks the
 * asset server for what the plan names. Planning touches only the file system and the interface
 * art manifest, so it needs no world or asset server. A file that is not found travels through as
 * an empty optional and ends as an empty field.
 */
#include "app/interface/frontend/assets.hpp"

#include <algorithm>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "app/frame/asset_path.hpp"
#include "app/interface/frontend/canvas.hpp"
#include "app/interface/frontend/canvas_services.hpp"
#include "app/frame/manifest/text_file.hpp"
#include "engine/asset/server.hpp"
#include "app/frame/options/host_options.hpp"

#ifndef SKARVENDEL_FRONTEND_SOURCE_ASSETS
// Without a build definition the source assets are looked up relative to the working directory.
#define SKARVENDEL_FRONTEND_SOURCE_ASSETS "assets"
#endif

namespace skarvendel_host::app::frontend {

namespace fs = std::filesystem;

namespace {

bool is_file(const fs::path& p) {
  // The error_code overload makes a file system failure, such as a denied folder, count as no file
  // instead of throwing during start-up.
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

std::optional<fs::path> existing(const fs::path& p) {
  if (is_file(p)) return p;
  return std::nullopt;
}

// "file" of `object` when it is a safe relative name of an existing file in `folder`.
std::optional<fs::path> safe_file(const nlohmann::json* object, const fs::path& folder) {
  if (!object || !object->is_object()) return std::nullopt;
  const auto it = object->find("file");
  if (it == object->end() || !it->is_string()) return std::nullopt;
  const std::string name = it->get<std::string>();
  // Names with a root are refused because joining a folder with an absolute path drops the folder:
  // "/ui" / "/x.png" gives "/x.png".
  if (name.empty() || !relative_asset_path(name) || fs::path(name).has_root_path()) return std::nullopt;
  return existing(folder / name);
}

// The result points into `j` and is valid only while that document lives. Null for a non-object or
// a missing key lets lookups be chained without a type check at each step.
const nlohmann::json* member(const nlohmann::json& j, std::string_view key) {
  if (!j.is_object()) return nullptr;
  const auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

// [x, y, w, h] with each non-number at its default; none unless a four-entry list.
std::optional<engine::Rect> frame_rect(const nlohmann::json* rect, std::array<float, 4> defaults) {
  if (!rect || !rect->is_array() || rect->size() != 4) return std::nullopt;
  std::array<float, 4> v = defaults;
  for (std::size_t i = 0; i < 4; ++i)
    if ((*rect)[i].is_number()) v[i] = (*rect)[i].get<float>();
  // A negative width or height is accepted by sorting the corners: [10, 20, -4, 6] gives x 6 to 10
  // and y 20 to 26.
  const float x0 = std::min(v[0], v[0] + v[2]), x1 = std::max(v[0], v[0] + v[2]);
  const float y0 = std::min(v[1], v[1] + v[3]), y1 = std::max(v[1], v[1] + v[3]);
  return engine::Rect{{x0, y0}, {x1, y1}};
}

// The "rect" of frame `index` of the image's "frames" list; none when the list is too short.
const nlohmann::json* nth_frame_rect(const nlohmann::json* image, std::size_t index) {
  // Null comes back for every shape that does not fit, including a frame entry that is not an
  // object, and `frame_rect` turns null into no rectangle.
  const nlohmann::json* frames = image ? member(*image, "frames") : nullptr;
  if (!frames || !frames->is_array() || frames->size() <= index) return nullptr;
  return member((*frames)[index], "rect");
}

}  // namespace

fs::path frontend_assets_folder(const char* frontend_env, const char* assets_env,
                                const std::optional<fs::path>& program_dir, const fs::path& source_assets) {
  // A set variable wins without a check that the folder exists; a wrong path simply leaves the
  // files unfound.
  if (frontend_env) return fs::path(frontend_env);
  return host_assets_folder("frontend", assets_env, program_dir, source_assets);
}

InterfaceArtPlan plan_interface_art(const fs::path& ui_folder) {
  InterfaceArtPlan plan;
  const auto text = manifest::read_text_file(ui_folder / "ui.resolved.json", manifest::kUiManifestCap);
  if (!text) return plan;
  // Exceptions are switched off here, so malformed JSON yields a discarded value and the plan
  // stays empty. `j` must outlive the member pointers taken below.
  const nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
  if (j.is_discarded()) return plan;
  if (const nlohmann::json* fonts = member(j, "fonts")) {
    plan.exocet_font = safe_file(member(*fonts, "exocet"), ui_folder);
    plan.formal_font = safe_file(member(*fonts, "formal"), ui_folder);
  }
  if (const nlohmann::json* images = member(j, "images")) {
    const nlohmann::json* pause = member(*images, "options_pause_button");
    if (const auto file = safe_file(pause, ui_folder)) {
      const auto rect = frame_rect(nth_frame_rect(pause, 0), {0, 0, 1, 1});
      // The file alone is enough for the pause button, as an unusable rectangle has a fallback;
      // the arrow below needs both.
      plan.pause_button = std::pair{*file, rect.value_or(engine::Rect{{0, 0}, {530, 78}})};
    }
    const nlohmann::json* arrow = member(*images, "options_arrow_right");
    if (const auto file = safe_file(arrow, ui_folder))
      if (const auto rect = frame_rect(nth_frame_rect(arrow, 1), {0, 0, 54, 44}))
        plan.arrow_right = std::pair{*file, *rect};
  }
  return plan;
}

FrontendAssetPlan plan_frontend_assets(const FrontendFolders& f) {
  FrontendAssetPlan plan;
  const fs::path& dir = f.frontend;
  plan.queen_portrait = existing(dir / "queen-standing-portrait.png");
  plan.logo = existing(dir / "skarvendel-logo.png");
  plan.camp_background = existing(dir / "camp-background.png");
  plan.intro_voice = existing(dir / "intro-corvane.mp3");
  // The HD cathedral floor atlas stands in for both stage textures when the converted art has none.
  std::vector<fs::path> atlas;
  // Candidates in order of preference: the HD folder of the options, an "hd" folder beside the
  // front-end folder, then the source tree. For a front-end folder "/app/assets/frontend" the
  // second is "/app/assets/hd".
  if (f.hd) atlas.push_back(*f.hd / "cathedral-floor-atlas.png");
  if (dir.has_parent_path()) atlas.push_back(dir.parent_path() / "hd" / "cathedral-floor-atlas.png");
  atlas.push_back(f.source_assets / "hd" / "cathedral-floor-atlas.png");
  // The converted texture is tried first, separately for floor and wall, so one may come from the
  // converted art while the other falls back to the atlas. If neither converted file exists, both
  // fields name the same atlas file.
  const auto first = [&](std::string_view converted_name) -> std::optional<fs::path> {
    if (f.converted)
      if (auto p = existing(*f.converted / "env" / "terrain" / converted_name)) return p;
    for (const fs::path& p : atlas)
      if (is_file(p)) return p;
    return std::nullopt;
  };
  plan.floor_texture = first("act1_catacomb_stonefloor01_alb.png");
  plan.wall_texture = first("act1_catacomb_walls_wall01_c_alb.png");
  // Flame art, torch model and interface art have no other source, so without a converted folder
  // they keep their defaults.
  if (f.converted) {
    plan.firebolt_plate = existing(*f.converted / "ui" / "firebolt_plate.png");
    plan.torch_model_available = is_file(*f.converted / "obj_wall_torch.glb");
    plan.interface_art = plan_interface_art(*f.converted / "ui");
  }
  return plan;
}

FrontendFolders frontend_folders(const HostOptions& options) {
  FrontendFolders f;
  f.program = running_program_folder();
  f.source_assets = SKARVENDEL_FRONTEND_SOURCE_ASSETS;
  f.frontend = frontend_assets_folder(std::getenv("SKARVENDEL_FRONTEND_ASSETS"), std::getenv("SKARVENDEL_ASSETS"),
                                      f.program, f.source_assets);
  if (options.v2a_dir) f.converted = fs::path(*options.v2a_dir);
  if (options.hd_dir) f.hd = fs::path(*options.hd_dir);
  return f;
}

void load_frontend_assets(ecs::World& world) {
  // Static so that the reference chosen below stays valid; a world without options acts like a run
  // with default ones.
  static const HostOptions kNoOptions{};
  const auto* options = world.get_resource<HostOptions>();
  const FrontendFolders folders = frontend_folders(options ? *options : kNoOptions);
  const FrontendAssetPlan plan = plan_frontend_assets(folders);
  FrontendAssets a;
  const auto* server = world.get_resource<engine::AssetServer>();
  if (!server) {
    // The resource is inserted even without an asset server, so later systems find it with empty
    // fields.
    world.insert_resource(std::move(a));
    return;
  }
  const auto image = [&](const std::optional<fs::path>& p) -> std::optional<engine::Handle<engine::Image>> {
    if (!p) return std::nullopt;
    return load_abs_image(*server, *p);
  };
  const auto tiled = [&](const std::optional<fs::path>& p) -> std::optional<engine::Handle<engine::Image>> {
    if (!p) return std::nullopt;
    // The stage textures get a repeating sampler in both directions, so texture coordinates beyond
    // 0 to 1 tile the image instead of stretching its edge pixels.
    return server->load_with_settings<engine::Image>(abs_asset_path(*p), [](engine::ImageLoaderSettings& s) {
      engine::ImageSamplerDescriptor d = engine::ImageSamplerDescriptor::linear();
      d.address_mode_u = d.address_mode_v = engine::AddressMode::Repeat;
      s.sampler = engine::ImageSampler{d};
    });
  };
  a.queen_portrait = image(plan.queen_portrait);
  // The sprite loops are not part of the plan: the loader receives the front-end folder and the
  // JSON name directly, and its result goes straight into the field.
  a.queen_idle = load_sprite_animation(*server, folders.frontend, "queen-idle.json");
  a.queen_standing_idle = load_sprite_animation(*server, folders.frontend, "queen-standing-idle.json");
  a.logo = image(plan.logo);
  a.logo_idle = load_sprite_animation(*server, folders.frontend, "logo-idle.json");
  a.camp_background = image(plan.camp_background);
  if (plan.intro_voice) a.intro_voice = server->load<engine::AudioSource>(abs_asset_path(*plan.intro_voice));
  a.floor_texture = tiled(plan.floor_texture);
  a.wall_texture = tiled(plan.wall_texture);
  a.firebolt_plate = image(plan.firebolt_plate);
  // Only the model's presence is recorded here; the model itself is not loaded by this system.
  a.torch_model_available = plan.torch_model_available;
  const InterfaceArtPlan& art = plan.interface_art;
  if (art.exocet_font) a.exocet_font = server->load<engine::Font>(abs_asset_path(*art.exocet_font));
  if (art.formal_font) a.formal_font = server->load<engine::Font>(abs_asset_path(*art.formal_font));
  if (art.pause_button)
    a.pause_button = ImageRect{load_abs_image(*server, art.pause_button->first), art.pause_button->second};
  if (art.arrow_right)
    a.arrow_right = ImageRect{load_abs_image(*server, art.arrow_right->first), art.arrow_right->second};
  // Inserted last, once all fields are filled, because `a` is moved from here.
  world.insert_resource(std::move(a));
}

}  // namespace skarvendel_host::app::frontend
