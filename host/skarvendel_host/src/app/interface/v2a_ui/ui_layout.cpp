/*
 * Turns the layout file into a checked plan, the plan into asset handles, and each frame's state
 * into the choice between native and classic HUD. `plan_ui_layout` works without the asset server,
 * and `load_ui_layout` asks for images and font only once the whole plan holds, so a rejected
 * layout leaves `NativeUi` empty. An empty sprite map then keeps `select_hud_theme` on the classic
 * HUD, whatever the theme option says.
 */
#include "app/interface/v2a_ui/ui_layout.hpp"

#include <fmt/format.h>

#include <system_error>

#include "app/frame/manifest/text_file.hpp"
#include "app/interface/pause_menu/art.hpp"
#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/render_mode/render_mode_names.hpp"
#include "app/frame/scene_state.hpp"
#include "app/assets/v2a_models/model_source.hpp"
#include "app/interface/v2a_ui/frame_rects.hpp"
#include "app/interface/v2a_ui/inventory_geometry.hpp"
#include "app/frame/core/core_start.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::v2a_ui {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLayoutName = "ui.resolved.json";

// A file name that `resolve_art_path` does not resolve becomes an error that rejects the whole
// layout, not just the one image.
std::expected<fs::path, std::string> checked_file(const fs::path& folder, const std::string& file) {
  auto full = pause_menu::resolve_art_path(folder, file);
  if (!full) return std::unexpected(fmt::format("unsafe V2A UI asset path {}", file));
  return full;
}

}  // namespace

const PanelDescription* find_inventory_panel(const NativeUi& ui) {
  const auto it = ui.panels.find("inventory");
  return it == ui.panels.end() ? nullptr : &it->second;
}

// The two layers keep three outcomes apart: an empty optional is silent, an error inside it is
// logged as a warning by `load_ui_layout`, and a plan goes on to loading.
std::optional<std::expected<UiLayoutPlan, std::string>> plan_ui_layout(const std::optional<std::string>& v2a_dir) {
  if (!v2a_dir) return std::nullopt;
  UiLayoutPlan plan;
  plan.ui_folder = fs::path(*v2a_dir) / "ui";
  const fs::path file = plan.ui_folder / kLayoutName;
  // With the error code `exists` does not throw; a path that cannot be queried counts as no layout
  // file.
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::nullopt;
  const auto text = manifest::read_text_file(file, manifest::kUiManifestCap);
  if (!text) return std::unexpected(text.error());
  auto layout = read_ui_manifest(*text);
  if (!layout) return std::unexpected(layout.error().text());
  if (layout->version != 1) return std::unexpected(fmt::format("unsupported V2A UI manifest {}", layout->version));
  // Reported for the log whatever follows: the panel builders test the geometry again.
  if (const auto it = layout->panels.find("inventory"); it != layout->panels.end()) {
    // A failed check does not end the plan: the HUD can still go native, and the panel stays in
    // `panels` as read.
    plan.inventory_valid = inventory_geometry_of(it->second).has_value();
    if (*plan.inventory_valid)
      module_logger(kModule)->info("V2A inventory geometry validated (7 equipment slots, 10x4 grid)");
    else
      module_logger(kModule)->warn("Invalid V2A inventory geometry; retaining classic inventory");
  }
  for (const auto& [name, image] : layout->images) {
    auto full = checked_file(plan.ui_folder, image.file);
    if (!full) return std::unexpected(full.error());
    plan.sprites[name] = {std::move(*full), image_frame_rects(image)};
  }
  for (std::string_view name : kRequiredHudSprites)
    if (!plan.sprites.contains(std::string(name)))
      return std::unexpected(fmt::format("missing V2A HUD sprite {}", name));
  // The font is optional: without a `formal` entry the plan has none and `ui.font` stays a default
  // handle.
  if (const auto it = layout->fonts.find("formal"); it != layout->fonts.end()) {
    auto full = checked_file(plan.ui_folder, it->second.file);
    if (!full) return std::unexpected(full.error());
    plan.font = std::move(*full);
  }
  plan.panels = std::move(layout->panels);
  return plan;
}

NativeUi load_ui_layout(const engine::AssetServer& server, const HostOptions& options) {
  auto log = module_logger(kModule);
  NativeUi ui;
  if (auto planned = plan_ui_layout(options.v2a_dir)) {
    if (!planned->has_value()) {
      log->warn("V2A HUD unavailable: {}; retaining classic UI", planned->error());
    } else {
      const UiLayoutPlan& plan = **planned;
      for (const auto& [name, sprite] : plan.sprites)
        ui.sprites[name] = {sprite.frames, server.load<engine::Image>(pause_menu::abs_asset_path(sprite.file))};
      if (plan.font) ui.font = server.load<engine::Font>(pause_menu::abs_asset_path(*plan.font));
      ui.panels = plan.panels;
      log->info("V2A HUD: native imported UI from {}", plan.ui_folder.string());
    }
  }
  if (options.ui_theme == "v2a" && ui.sprites.empty())
    log->warn("V2A HUD requested but not imported; import your V2A installation in the launcher; retaining classic UI");
  return ui;
}

// Theme `v2a` waives only the converted models: with `auto` and no such models the result is
// false, with `v2a` it goes on to `required_loaded`. The other conditions hold for both.
bool hud_theme_native(const HudThemeInputs& in) {
  const std::string_view theme = in.theme ? std::string_view(*in.theme) : std::string_view("auto");
  if (!in.in_game || !in.render_3d || theme == "classic" || !in.has_sprites) return false;
  if (theme != "v2a" && !in.converted_models) return false;
  return in.required_loaded;
}

bool required_sprites_loaded(const NativeUi& ui, const engine::AssetServer& server) {
  for (std::string_view name : kRequiredHudSprites) {
    const NativeSprite* sprite = ui.sprite(name);
    if (sprite == nullptr || !server.is_loaded_with_dependencies(sprite->image.untyped_id())) return false;
  }
  return true;
}

void select_hud_theme(ecs::World& world) {
  auto* ui = world.get_resource<NativeUi>();
  if (ui == nullptr) return;
  const auto* options = world.get_resource<HostOptions>();
  const auto* scene = world.get_resource<SceneState>();
  const auto* sources = world.get_resource<v2a_models::ModelSources>();
  const auto* server = world.get_resource<engine::AssetServer>();
  const v2a_models::ModelSource* converted = sources ? sources->find(v2a_models::ConvertedModelSource::kName) : nullptr;
  HudThemeInputs in;
  in.in_game = scene != nullptr && scene->in_game == 1;
  in.render_3d = render_mode::is_3d(world.get_resource<render_mode::RenderModeSetting>());
  if (options) in.theme = options->ui_theme;
  in.converted_models = converted != nullptr && converted->available();
  in.has_sprites = !ui->sprites.empty();
  // A null server or an empty sprite map counts as not loaded, and the classic HUD stays until the
  // required images have arrived.
  in.required_loaded = in.has_sprites && server != nullptr && required_sprites_loaded(*ui, *server);
  const bool native = hud_theme_native(in);
  // Sent every frame, ahead of the early return below, so the core is told even if its handle
  // appears after the choice was made; without a handle it is not called.
  if (world.contains_non_send<core::CoreHandle>()) HostSetClassicHudVisible(native ? 0 : 1);
  if (native == ui->active) return;
  // Written and logged only on a change, so the log has one line per switch.
  world.resource_mut<NativeUi>().active = native;
  module_logger(kModule)->info("HUD theme: {}",
                               native ? "V2A (native imported artwork, Vhorak I controls)" : "classic / HD pack");
}

}  // namespace skarvendel_host::app::v2a_ui
