/*
 * Draws the Library page as three cards, for the game data, the HD art and the sequel's assets,
 * followed by a row that repeats the checks. The buttons write the chosen folders straight into
 * app.settings and then request a setup check, while imports and deletions are handed over as
 * background jobs. The `idle` flag passed down from the page keeps folder changes and new jobs
 * disabled while a job runs. The cards only read the SetupCheck they are given, so the effect of a
 * new check shows in a later frame.
 */
#include <fmt/format.h>

#include "app/actions.hpp"
#include "assets/installs.hpp"
#include "native/asset_services.hpp"
#include "native/pages.hpp"
#include "native/widgets.hpp"

namespace launcher::native {
namespace {

constexpr std::string_view kV2aPicker = "Select your installed Vhorak II Ascendant (Sablegate or Steam)";
constexpr std::string_view kImporterMissing =
    "V2A importer files were not found. Fully extract the game-and-launcher ZIP, keeping resources/v2a-import "
    "beside the launcher, or select the extracted package/resources folder under Launch options > Importer tools. "
    "The V2A installation folder belongs in Import installed V2A, not Importer tools.";

// An unset picker gives the same empty result as a cancelled dialog, so callers need a single test
// and leave the settings alone in both cases.
std::optional<fs::path> pick(app::LauncherApp& app, const app::PickRequest& request) {
  return app.pick ? app.pick(request) : std::nullopt;
}

void game_data_card(app::LauncherApp& app, bool idle) {
  label("Select your Vhorak archive. HD and V2A art are optional additions.");
  path_label(app.settings.data_dir);
  if (button("Choose game data\u2026", idle)) {
    if (const auto file = pick(app, {false, "Select VHORDAT.MPQ or ZOVOR.URU", "Vhorak data", "mpq"})) {
      // The setting holds the folder and not the picked file: D:/games/VHORDAT.MPQ is stored as
      // D:/games. A bare file name has no parent and clears the setting.
      app.settings.data_dir = file->has_parent_path() ? std::optional<fs::path>(file->parent_path()) : std::nullopt;
      app::request_setup_check(app);
    }
  }
}

void hd_pack_buttons(app::LauncherApp& app, bool idle) {
  Row row(true);
  row.item(button_width("Use folder\u2026"));
  if (button("Use folder\u2026", idle)) {
    if (const auto folder = pick(app, {true, "Select an HD pack folder", {}, {}})) {
      app.settings.hd_dir = *folder;
      app::request_setup_check(app);
    }
  }
  row.item(button_width("Import ZIP\u2026"));
  // The flag tells choose_hd_pack what to ask for: false for a ZIP, true for a folder. Unlike "Use
  // folder", these two leave the settings and the check to that function.
  if (button("Import ZIP\u2026", idle)) app::choose_hd_pack(app, false, app.pick);
  row.item(button_width("Import folder\u2026"));
  if (button("Import folder\u2026", idle)) app::choose_hd_pack(app, true, app.pick);
  row.item(checkbox_width("Use HD art"));
  checkbox("Use HD art", app.settings.use_hd, idle && app.settings.hd_dir.has_value());
}

void hd_art_card(app::LauncherApp& app, bool idle) {
  label(
      "HD art is optional and supplied separately by the Skarvendel team. You can play with classic art or import V2A "
      "without this pack.");
  label("Use an existing pack, or import a ZIP/folder into your library. Further imports add to the managed pack.");
  path_label(app.settings.hd_dir);
  hd_pack_buttons(app, idle);
}

// Works in steps that can each end the import: find the installation, find the converter tools,
// then start the job. Cancelling the first step changes nothing. The installation is saved before
// the tools are looked up, so it is kept even when they are missing and the user is sent to the
// options page.
void import_installed_v2a(app::LauncherApp& app) {
  settings::Settings& s = app.settings;
  const auto chosen = v2a_install_for_import(app, kV2aPicker);
  if (!chosen) return;
  const fs::path install = *chosen;
  s.v2a_install = install;
  std::optional<fs::path> tools;
  if (s.importer) {
    // A saved importer path is the only place searched. If it holds no tools, the import stops
    // with the error below and does not fall back to discovery.
    tools = find_importer_tools(*s.importer);
  } else {
    const DiscoveryResult found = app.resolve_locations ? app.resolve_locations() : DiscoveryResult{};
    tools = select_importer_tools(std::nullopt, found.importer_tools);
  }
  if (!tools) {
    app.page = app::LauncherPage::Options;
    app.status = {std::string(kImporterMissing), true};
    return;
  }
  // Saves the folder that was actually found, so the next import takes the branch above and skips
  // discovery.
  s.importer = *tools;
  app.status = {};
  app::start_background_job(
      app, jobs::ImportV2aArt{{install, app.dirs.models, *tools, app.dirs.launcher / "v2a-convert.log"}});
}

// Looks at the entry itself without following a link, so a dangling link still counts as present
// and can be cleared. The error_code overload keeps a failed query from throwing in the middle of
// a frame; such a path counts as absent.
bool present(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

void delete_import_confirm(app::LauncherApp& app) {
  Row row(true);
  constexpr std::string_view kQuestion = "Delete the imported V2A art and sounds? You can import again afterwards.";
  row.item(text_width(kQuestion));
  label(kQuestion, {kRed, Font::Body, false});
  row.item(button_width("Delete import"));
  if (button("Delete import")) {
    // Closed before the job starts; otherwise the question would come back as soon as the job
    // ended.
    app.delete_confirm_open = false;
    app.status = {};
    app::start_background_job(app, app::clear_import_request(app.settings, app.dirs));
  }
  row.item(button_width("Cancel"));
  if (button("Cancel")) app.delete_confirm_open = false;
}

// The sequel card's import buttons, in a wrapping row.
void v2a_import_buttons(app::LauncherApp& app, bool idle) {
  Row row(true);
  row.item(button_width("Import installed V2A\u2026"));
  if (button("Import installed V2A\u2026", idle)) import_installed_v2a(app);
  row.item(button_width("Use converted assets\u2026"));
  if (button("Use converted assets\u2026", idle)) {
    if (const auto folder = pick(app, {true, "Select converted V2A cache or its glb folder", {}, {}})) {
      app.settings.v2a_dir = *folder;
      app::request_setup_check(app);
    }
  }
  row.item(button_width("V2A sounds\u2026"));
  // Stays enabled during a job because it only switches the page.
  if (button("V2A sounds\u2026")) app.page = app::LauncherPage::Sounds;
}

// The imported parts: the characters and world switches, then each part's state, in a wrapping row.
void v2a_parts_row(app::LauncherApp& app, const SetupCheck& items, bool idle) {
  settings::Settings& s = app.settings;
  Row row(true);
  row.item(checkbox_width("Characters"));
  // The two part switches act only under the main switch: with use_v2a off they are disabled but
  // keep their values for when it is turned on again.
  checkbox("Characters", s.use_models, idle && s.use_v2a);
  row.item(checkbox_width("World"));
  checkbox("World", s.use_environment, idle && s.use_v2a);
  const std::pair<std::string_view, const SetupStatus*> parts[] = {{"Characters", &items.models},
                                                                   {"World", &items.environment},
                                                                   {"Interface", &items.interface},
                                                                   {"Portal", &items.portal}};
  for (const auto& [name, item] : parts) {
    // The text is built first because its width, which differs between "ready" and "missing", has
    // to be reserved in the row before the label is drawn.
    const std::string text = fmt::format("{}: {}", name, item->ok ? "ready" : "missing");
    row.item(text_width(text));
    label(text, {item->ok ? kGreen : kGrey, Font::Body, false});
    hover_text(item->message);
  }
}

// The button that checks the assets again, and the note where the artwork stays.
void refresh_assets_row(app::LauncherApp& app, bool idle) {
  Row row(false);
  row.item(button_width("Refresh asset checks"));
  if (button("Refresh asset checks", idle)) app::request_setup_check(app);
  row.item(text_width("Artwork stays in your user library."));
  label("Artwork stays in your user library.", {kGrey, Font::Body, false});
}

}  // namespace

// The card is ready only when all four art parts are. The sound items are left out, so missing
// sounds do not spoil the badge. The saved folder, if there is one, is given along with the
// message.
SetupStatus sequel_card_item(const app::LauncherApp& app, const SetupCheck& items) {
  const bool ready = items.models.ok && items.environment.ok && items.interface.ok && items.portal.ok;
  if (app.settings.v2a_dir) return {"Characters, world, interface and animated portal", app.settings.v2a_dir, ready};
  return {"Import from your own V2A installation, or select a converted cache", std::nullopt, ready};
}

void v2a_assets_panel(app::LauncherApp& app, const SetupCheck& items, bool idle) {
  settings::Settings& s = app.settings;
  label("Bring V2A characters, scenery and interface into Harrowmere.");
  label("The included converter imports assets locally from your V2A installation.", {std::nullopt, Font::Small});
  path_label(s.v2a_dir);
  v2a_import_buttons(app, idle);
  space(4);
  // One usable part is enough here, sounds included. With only the characters converted the switch
  // can be used, although sequel_card_item still reports the card as not ready.
  const bool imported = items.models.ok || items.environment.ok || items.interface.ok || items.portal.ok ||
                        items.v2a_classic_sounds.ok || items.v2a_remastered_sounds.ok;
  checkbox("Use Vhorak II: Ascendant assets", s.use_v2a, imported && idle,
           "Switch between V2A and original art, interface and V2A sounds instantly. Nothing is re-imported.",
           "Import from your V2A installation first.", kParchment);
  if (imported && !s.use_v2a) {
    weak_label("Original Vhorak art and interface; V2A sounds are off. Your import stays cached.");
  } else if (!imported) {
    weak_label("Nothing imported yet. Imports are cached: repeating one only converts what is missing or changed.");
  }
  if (s.v2a_dir) v2a_parts_row(app, items, idle);
  space(4);
  // The open question is hidden while a job runs and returns afterwards, because the flag stays
  // set.
  if (app.delete_confirm_open && idle) {
    delete_import_confirm(app);
  } else {
    // Tests the launcher's own three folders on disk and not v2a_dir, so a converted folder chosen
    // by the user does not enable the button. These are the same paths the hover text lists.
    const bool leftovers = present(app.dirs.models) || present(app.dirs.mods / "v2a-sounds-classic") ||
                           present(app.dirs.mods / "v2a-sounds-advanced");
    const std::string hover = fmt::format(
        "Removes only what the launcher imported:\n{}\n{}\n{}\nNever your V2A installation, saves, other mods or a "
        "converted folder you selected yourself.",
        app.dirs.models.string(), (app.dirs.mods / "v2a-sounds-classic").string(),
        (app.dirs.mods / "v2a-sounds-advanced").string());
    if (button("Clear V2A import\u2026", leftovers && idle && !app.delete_confirm_open, hover,
               "No launcher-imported V2A assets were found.")) {
      app.delete_confirm_open = true;
    }
  }
  // Composed again after the buttons, so a folder picked in this frame is already reflected; the
  // card's header was given the item made before them.
  problem_line(sequel_card_item(app, items));
}

void library_page(app::LauncherApp& app, const SetupCheck& items, bool idle) {
  asset_card("01", "Vhorak game data", items.data, [&] {
    game_data_card(app, idle);
    problem_line(items.data);
  });
  space(10);
  asset_card("02", "HD art pack", items.hd, [&] {
    hd_art_card(app, idle);
    problem_line(items.hd);
  });
  space(10);
  const SetupStatus sequel = sequel_card_item(app, items);
  asset_card("03", "Vhorak II: Ascendant", sequel, [&] { v2a_assets_panel(app, items, idle); });
  space(10);
  refresh_assets_row(app, idle);
}

}  // namespace launcher::native
