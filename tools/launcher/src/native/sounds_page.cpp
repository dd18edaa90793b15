/*
 * Draws the sounds page and turns its clicks into settings changes, setup checks and an import
 * job. The page is rebuilt on every call from the settings and from the setup results passed in as
 * `items`, and it keeps no state of its own. Import is offered only while no folder is chosen,
 * because imports go to the sound library. The same import status feeds the card and the problem
 * line inside it, so the two agree. The drop-down below the card writes the picked pack straight
 * into the settings.
 */
#include <fmt/format.h>

#include "app/actions.hpp"
#include "assets/installs.hpp"
#include "native/asset_services.hpp"
#include "native/launch_option_services.hpp"
#include "native/pages.hpp"
#include "native/widgets.hpp"

namespace launcher::native {
namespace {

constexpr std::string_view kImportCardText = "Classic and remastered audio are imported separately from artwork.";
constexpr std::string_view kInstallPicker = "Select your installed Vhorak II Ascendant";

// Without an installed picker the result is empty, just as for a cancelled dialog, so callers
// handle both cases by changing nothing.
std::optional<fs::path> pick(app::LauncherApp& app, const app::PickRequest& request) {
  return app.pick ? app.pick(request) : std::nullopt;
}

// A path is shown even when no folder is chosen: `effective_sound_folder` then gives the
// launcher's mods folder.
void sound_folder_row(app::LauncherApp& app) {
  Row row(true);
  const std::string_view name = app.settings.sound_dir ? "Chosen folder" : "Sound library";
  row.item(text_width(name, Font::Strong));
  label(name, {kParchment, Font::Strong, false});
  const std::string shown = app::path_label_text(effective_sound_folder(app));
  row.item(text_width(shown));
  label(shown, {kGrey, Font::Body, false});
}

// The installation is stored here only once the request has been built. A cancelled choice returns
// silently, while a failed request leaves an error in the status line.
void import_sounds(app::LauncherApp& app) {
  settings::Settings& s = app.settings;
  const auto chosen = v2a_install_for_import(app, kInstallPicker);
  if (!chosen) return;
  const fs::path install = *chosen;
  auto request = app::build_sound_import_request(s, app.dirs, install);
  if (!request) {
    app.status = {"Choose the game executable in Launch options before importing sounds", true};
    return;
  }
  s.v2a_install = install;
  app.status = {};
  // The request is moved into the job and must not be read after this line.
  app::start_background_job(app, jobs::ImportV2aSounds{std::move(*request)});
}

void sound_buttons(app::LauncherApp& app, bool idle) {
  settings::Settings& s = app.settings;
  Row row(true);
  constexpr std::string_view kImport = "Import V2A sounds\u2026";
  row.item(button_width(kImport));
  // With a folder chosen the button stays visible but inert, and its hover text names the button
  // that makes import possible again.
  if (button(kImport, !s.sound_dir && idle, {},
             "Imports go to the sound library. Click \"Use sound library\" first.")) {
    import_sounds(app);
  }
  row.item(button_width("Use folder\u2026"));
  if (button("Use folder\u2026", idle)) {
    if (const auto folder =
            pick(app, {true, "Select the folder that holds your imported Vhorak II or V2A sound packs", {}, {}})) {
      // The pack lines still describe the previous folder at this point, so a new check is
      // requested at once.
      s.sound_dir = *folder;
      app::request_setup_check(app);
    }
  }
  // Offered only when there is a choice to undo. Clearing the setting makes the mods folder
  // effective again, which also lets the import button work from the next frame on.
  if (s.sound_dir) {
    row.item(button_width("Use sound library"));
    if (button("Use sound library", idle)) {
      s.sound_dir.reset();
      app::request_setup_check(app);
    }
  }
  row.item(button_width("Choose V2A installation\u2026"));
  if (button("Choose V2A installation\u2026", idle)) {
    // The picked folder is normalised before it is stored; a cancelled dialog keeps the earlier
    // installation.
    if (const auto folder = pick(app, {true, kInstallPicker, {}, {}})) s.v2a_install = normalize_v2a_install(*folder);
  }
  row.item(button_width("Refresh checks"));
  if (button("Refresh checks", idle)) app::request_setup_check(app);
}

// A pack that is not ready shows a short fixed text in the row, and the check's full message moves
// to the hover text.
void sound_pack_status_row(std::string_view name, const SetupStatus& item) {
  Row row(true);
  row.item(text_width(name, Font::Strong));
  label(name, {kParchment, Font::Strong, false});
  // Without the cast both branches would become a temporary string, and the view would dangle
  // after this line.
  const std::string_view shown = item.ok ? std::string_view(item.message) : "Not imported";
  row.item(text_width(shown));
  label(shown, {item.ok ? kGreen : kGrey, Font::Body, false});
  // Has to follow the label directly, since the hover text attaches to the item drawn last.
  hover_text(item.message);
}

void sound_import_card(app::LauncherApp& app, const SetupCheck& items, bool idle) {
  label("Imports both Classic and Remastered packs. Original Vhorak audio remains available.");
  label(
      "Or use a folder that already holds imported packs (v2sounds, v2a-sounds-classic or v2a-sounds-advanced). It is "
      "read in place: nothing is copied.");
  if (app.settings.v2a_install) path_label(app.settings.v2a_install);
  sound_folder_row(app);
  if (app.settings.sound_dir)
    weak_label("Import is off while a folder is chosen. Click \"Use sound library\" to import.");
  sound_buttons(app, idle);
  sound_pack_status_row("Vhorak II", items.v2_sounds);
  sound_pack_status_row("V2A Classic", items.v2a_classic_sounds);
  sound_pack_status_row("V2A Remastered", items.v2a_remastered_sounds);
  problem_line(sound_import_item(app, items));
}

// A name's position is the numeric value of its `settings::SoundPack`. The enum, this table and
// `ready` in `sound_pack_choices` must therefore keep the same order.
constexpr std::string_view kPackNames[] = {"Vhorak (original)", "Vhorak II", "V2A Classic", "V2A Remastered"};

// One item of the sound-pack list: its label, dimmed and inert when the pack is not available, selected
// when it is the chosen pack (an unavailable chosen pack shows selected and dimmed).
ComboEntry sound_pack_item(std::size_t value, bool available, std::size_t current) {
  return {std::string(kPackNames[value]), available, value == current, {}};
}

// The four items in value order; the original pack is always available, the others by their setup lines.
std::vector<ComboEntry> sound_pack_choices(const SetupCheck& items, std::size_t current) {
  const bool ready[] = {true, items.v2_sounds.ok, items.v2a_classic_sounds.ok, items.v2a_remastered_sounds.ok};
  std::vector<ComboEntry> entries;
  for (std::size_t i = 0; i < std::size(kPackNames); ++i) entries.push_back(sound_pack_item(i, ready[i], current));
  return entries;
}

}  // namespace

// The sound-pack drop-down, inert while `enabled` is false.
void sound_pack_selector(bool enabled, const SetupCheck& items, settings::SoundPack& pack) {
  const auto current = static_cast<std::size_t>(pack);
  const std::vector<ComboEntry> entries = sound_pack_choices(items, current);
  // The clamp keeps a stored value outside the table from reading past its end. A value of 7, for
  // example, shows the name at index 3, while no entry is marked selected because the entries
  // compare against the unclamped 7.
  if (const auto picked = combo("sound_pack", kPackNames[std::min<std::size_t>(current, 3)], entries, 260, enabled)) {
    // Entries are built in value order, so the picked index converts straight back to the enum.
    pack = static_cast<settings::SoundPack>(*picked);
  }
}

namespace {

void sound_pack_choice(app::LauncherApp& app, const SetupCheck& items, bool idle) {
  settings::Settings& s = app.settings;
  Row row(true);
  row.item(text_width("Sound pack"));
  label("Sound pack", {std::nullopt, Font::Body, false});
  row.item(260);
  sound_pack_combo(idle, items, s.sound_pack);
  // Read after the drop-down, so that the tag follows a pick made in the same frame.
  const bool remastered = s.sound_pack == settings::SoundPack::V2aRemastered;
  const std::string_view tag = remastered ? "REMASTERED SELECTED" : "YOUR CHOICE";
  row.item(text_width(tag, Font::Small));
  label(tag, {kGreen, Font::Small, false});
}

}  // namespace

fs::path effective_sound_folder(const app::LauncherApp& app) {
  return app.settings.sound_dir ? *app.settings.sound_dir : app.dirs.mods;
}

// Counts as done only when both V2A packs are ready: Classic alone still leaves the item open. The
// Vhorak II pack has its own line in the card and does not affect this result.
SetupStatus sound_import_item(const app::LauncherApp& app, const SetupCheck& items) {
  return {std::string(kImportCardText), effective_sound_folder(app),
          items.v2a_classic_sounds.ok && items.v2a_remastered_sounds.ok};
}

void sounds_page(app::LauncherApp& app, const SetupCheck& items, bool idle) {
  label("Vhorak II and Ascendant sounds", {std::nullopt, Font::Heading, true});
  label(
      "Bring the sounds of your own V2A installation into Skarvendel, or use a folder of sounds you already imported.");
  // Only a notice: the controls below stay usable, so packs can still be imported or chosen in
  // this state.
  if (!app.settings.use_v2a) label("V2A assets are switched off in Library; V2A sounds will not play.", {kGold});
  space(12);
  asset_card("01", "Import owned V2A sounds", sound_import_item(app, items),
             [&] { sound_import_card(app, items, idle); });
  space(16);
  framed_card("sound_choice", 20, [&] {
    label("YOUR SOUNDS. YOUR DESCENT.", {kGold});
    space(10);
    sound_pack_choice(app, items, idle);
    space(8);
    label("Use original Vhorak, Vhorak II, V2A Classic, or V2A Remastered sounds when you play.");
  });
  space(14);
  weak_label("Imported locally from your installed game. Sound import does not require graphics conversion.");
}

}  // namespace launcher::native
