/*
 * Converts the game's interface art, fonts and layouts into one FileSet of PNGs, font files and a
 * JSON manifest. convert_ui fetches the listed inputs together, then runs the steps of Build,
 * which share the growing file set and the manifest's image entries. Order matters: icons and the
 * inventory background are cut or painted from images that the sprite step has already stored,
 * found through their manifest entries. An absent optional input leaves a gap, while an input that
 * is present but cannot be read or parsed ends the conversion with an error.
 */
#include "ui/convert_ui.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>

#include "files/utf8.hpp"
#include "text/text.hpp"
#include "texture/texture.hpp"
#include "ui/image.hpp"
#include "ui/inventory.hpp"
#include "ui/layout.hpp"
#include "value/json.hpp"

namespace v2a_convert::ui {
namespace {

using value::Value;
using Bytes = std::vector<std::uint8_t>;
using storage::Listing;

std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }

// `name` is both the key under "images" in the manifest and the stem of the PNG file, so it has to
// be unique among sprites and icons.
struct Sprite {
  std::string_view name;
  std::string_view path;  // below "data/hd/global/ui/", without ".sprite"
};

// The HUD frame and orbs, the panels, items, skill sheets and options controls, and the HUD buttons,
// in the order they are converted and listed as missing.
constexpr Sprite SPRITES[] = {
    {"panel_background", "panel/hud_02/front_panel"},
    {"health_fill", "panel/hud_02/healthmanaanimation/healthidle/4k/globe_health_man_idle"},
    {"orb_edge", "panel/hud_02/healthmanaanimation/hotpoint/frameset1/globe_hot_point"},
    {"experience_bar", "panel/hud_02/experience_bar"},
    {"stamina_bar", "panel/hud_02/stamina_bar"},
    {"belt_background", "panel/hud_02/belt_popped_row"},
    {"belt_cap", "panel/hud_02/belt_popped_cap"},
    {"belt_arrow", "panel/hud_02/belt_uparrow"},
    {"inventory_background", "panel/inventory/background"},
    {"inventory_classic_background", "panel/inventory/classic_background"},
    {"shop_background", "panel/vendors/vendorshop_bg"},
    {"shop_repair_background", "panel/vendors/vendorforge_bg"},
    {"panel_close", "panel/closebtn_4x"},
    {"character_background", "panel/character_sheet/character_background"},
    {"spellbook_background", "spells/skill_trees/panel_skilltreebg"},
    {"potion_health", "items/misc/potion/healing_potion"},
    {"potion_mana", "items/misc/potion/mana_potion"},
    {"potion_rejuvenation", "items/misc/potion/rejuv_potion"},
    {"potion_full_rejuvenation", "items/misc/potion/full_rejuv_potion"},
    {"scroll_identify", "items/misc/scroll/identify_scroll"},
    {"scroll_town_portal", "items/misc/scroll/town_portal_scroll"},
    {"book_identify", "items/misc/book/identify_book"},
    {"book_town_portal", "items/misc/book/town_portal_book"},
    {"cursor", "cursor/ohand"},
    {"skill_icons", "spells/submenu/skillicon"},
    {"skill_icons_sorceress", "spells/sorceress/soskillicon"},
    {"skill_icons_paladin", "spells/paladin/paskillicon"},
    {"options_background", "panel/options/frontendoptionsbg"},
    {"options_ingame_background", "pausemenu/settingspanel"},
    {"options_controller_background", "controller/panel/options/panel_options_bg"},
    {"options_tabs", "controller/panel/stash/v2/stashtabs"},
    {"options_checkbox", "lobby/creategame/creategame_advancedcheckbox"},
    {"options_divider", "pausemenu/divider"},
    {"options_slider_track", "pausemenu/horizontalscroll"},
    {"options_slider_thumb", "pausemenu/horizontalindicator"},
    {"options_scroll_track", "pausemenu/verticalscroll"},
    {"options_scroll_thumb", "pausemenu/verticalindicator"},
    {"options_arrow_left", "pausemenu/leftarrow"},
    {"options_arrow_right", "pausemenu/rightarrow"},
    {"options_button", "frontend/hd/final/frontend_buttonmed"},
    {"options_button_small", "frontend/hd/final/frontend_buttonsmall"},
    {"options_pause_button", "pausemenu/pausebutton"},
    {"options_dropdown_left", "panel/dropdownbutton_left"},
    {"options_dropdown_center", "panel/dropdownbutton_center"},
    {"options_dropdown_right", "panel/dropdownbutton_right"},
    {"options_dropdown_list_left", "panel/dropdowntile_left"},
    {"options_dropdown_list_center", "panel/dropdowntile_center"},
    {"options_dropdown_list_right", "panel/dropdowntile_right"},
    {"button_character", "panel/hud_02/character"},
    {"button_inventory", "panel/hud_02/inventory"},
    {"button_skills", "panel/hud_02/skilltree"},
    {"button_automap", "panel/hud_02/automap"},
    {"button_messages", "panel/hud_02/messages"},
    {"button_quests", "panel/hud_02/questlog"},
    {"button_menu", "panel/hud_02/pausemenu"},
    {"button_sprint", "panel/hud_02/sprint"},
};

// Without one of these the conversion fails; the other sprites may be absent and are then only
// listed under "missing".
constexpr std::string_view REQUIRED[] = {"panel_background", "health_fill", "belt_background"};

// A picture to cut from a converted sheet. `sheet` is a key of Build::images, not a path, and
// `frame` counts into that entry's "frames"; Build::icon checks its range, as the number can come
// straight from a game table.
struct Icon {
  std::string name;
  std::string sheet;
  std::uint64_t frame;
};

// Ties a row of the skill table to an icon: `skilldesc` is compared with the cell exactly,
// including case and spaces, `name` becomes the output name and `sheet` is the image key to cut
// from.
struct SkillIcon {
  std::string_view skilldesc;
  std::string_view name;
  std::string_view sheet;
};

constexpr SkillIcon SKILL_ICONS[] = {
    {"attack", "skill_attack", "skill_icons"},
    {"prayer", "skill_prayer", "skill_icons_paladin"},
    {"fire bolt", "skill_firebolt", "skill_icons_sorceress"},
    {"fire ball", "skill_fireball", "skill_icons_sorceress"},
    {"lightning", "skill_lightning", "skill_icons_sorceress"},
    {"townportal", "skill_town_portal", "skill_icons"},
    {"scroll of identify", "skill_identify", "skill_icons"},
};

// `file` is the name below FONT_FOLDER and also the name in the output; `name` is the key in the
// manifest.
struct Font {
  std::string_view name;
  std::string_view file;
};
constexpr Font FONTS[] = {{"exocet", "exocettorvalenot-medium.otf"}, {"formal", "formal436bt.ttf"}};

constexpr std::string_view FIRE_PLATE = "data/hd/vfx/textures/pyro/t_fx_fire_plate_med_04.texture";
constexpr std::string_view SKILL_TABLE = "data/global/excel/skilldesc.txt";
constexpr std::string_view HUD_LAYOUT = "data/global/ui/layouts/hudpanelhd.json";
constexpr std::string_view PROFILE = "data/global/ui/layouts/_profilehd.json";
// convert_ui lists the two paths for prefetching by index, so a panel added here has to be added
// there too. The name "inventory" also triggers the painting of the classic background.
constexpr std::pair<std::string_view, std::string_view> PANELS[] = {
    {"inventory", "data/global/ui/layouts/playerinventoryoriginallayouthd.json"},
    {"shop", "data/global/ui/layouts/vendorpanellayouthd.json"},
};
constexpr std::string_view FONT_FOLDER = "data/hd/ui/fonts/";

// The whole path is lowered, and this one spelling serves for the listing lookup, the prefetch,
// the read and the "source" in the manifest.
std::string sprite_file(const Sprite& s) { return text::lower(fmt::format("data/hd/global/ui/{}.sprite", s.path)); }

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic) {
  // The length is tested first, so memcmp does not read past a file shorter than the magic.
  return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

Value frame_value(const AtlasFrame& f) {
  Value rect = Value::array();
  // The order x, y, width, height is a contract with Build::icon, which reads the four numbers
  // back by position.
  for (std::uint32_t v : {f.x, f.y, f.w, f.h}) rect.push(v);
  Value uv = Value::array();
  for (double v : {f.u_min, f.v_min, f.u_max, f.v_max}) uv.push(v);
  Value out = Value::object();
  out.set("index", f.index);
  out.set("rect", std::move(rect));
  out.set("uv", std::move(uv));
  return out;
}

// The image with the first three bytes of every pixel turned left by one: red becomes blue.
Image rotated_channels(Image image) {
  // Pure red (255, 0, 0) becomes (0, 0, 255), while alpha stays as it is. The condition stops
  // before an incomplete last pixel.
  for (std::size_t at = 0; at + 4 <= image.rgba.size(); at += 4) {
    const std::uint8_t r = image.rgba[at];
    image.rgba[at] = image.rgba[at + 1];
    image.rgba[at + 1] = image.rgba[at + 2];
    image.rgba[at + 2] = r;
  }
  return image;
}

Value sized_entry(std::string_view file, const Image& image) {
  Value entry = Value::object();
  // The key "file" is what Build::decoded_png later follows to find the stored PNG.
  entry.set("file", file);
  entry.set("height", image.height);
  entry.set("width", image.width);
  return entry;
}

// What the conversion builds up, step by step.
struct Build {
  // Both are references, so the access object and the listing that convert_ui holds have to
  // outlive the Build.
  storage::AssetAccess& access;
  const Listing& listing;
  FileSet files;
  // Entries by image name. Later steps look their sources up here and take a null entry to mean
  // that the image was not converted.
  Value images = Value::object();
  Value missing = Value::array();

  bool listed(std::string_view path) const { return listing.contains(path); }

  Result<void> store_png(const std::string& name, const Image& image) {
    auto png = encode_interface_png(image);
    if (!png) return std::unexpected(png.error());
    files[name + ".png"] = std::move(*png);
    return {};
  }

  // The already converted image that an entry's "file" names, decoded again.
  Result<Image> decoded_png(const Value& entry, std::string_view no_name, std::string_view no_file) const {
    // The two messages come from the caller, so a failure names what was being looked for. Both
    // cases mean that the entry and the stored files do not belong together, which is an error
    // rather than a gap.
    const std::string* file = entry["file"].as_string();
    if (file == nullptr) return fail(std::string(no_name));
    const auto png = files.find(*file);
    if (png == files.end()) return fail(std::string(no_file));
    return decode_png_rgba(png->second);
  }

  Result<void> sprite(const Sprite& s) {
    const std::string path = sprite_file(s);
    const std::string name(s.name);
    // An unlisted sprite is recorded and the step still succeeds; convert_ui decides afterwards
    // whether the gap matters.
    if (!listed(path)) {
      missing.push(name);
      return {};
    }
    auto bytes = access.read(path);
    if (!bytes) return std::unexpected(bytes.error());
    Atlas atlas;
    // Sprite files come in two kinds, told apart by their first bytes. A texture container gives a
    // single picture, so its "frames" array stays empty and no icon can be cut from it; the other
    // kind is read with its frames and fitted to the atlas limits.
    if (starts_with(*bytes, "<DE(")) {
      auto decoded = texture::decode(*bytes, 0);
      if (!decoded) return std::unexpected(decoded.error());
      atlas.image = std::move(*decoded);
    } else {
      auto read = read_spa1_sprite(*bytes);
      if (!read) return std::unexpected(read.error());
      auto fitted = fit_atlas(*read, ATLAS_LIMIT, ATLAS_COLUMNS);
      if (!fitted) return std::unexpected(fitted.error());
      atlas = std::move(*fitted);
    }
    if (auto stored = store_png(name, atlas.image); !stored) return stored;
    Value frames = Value::array();
    // These are the frames after fit_atlas, so their rectangles belong to the stored PNG and not
    // to the sprite in the game data.
    for (const AtlasFrame& f : atlas.frames) frames.push(frame_value(f));
    Value entry = sized_entry(name + ".png", atlas.image);
    entry.set("frames", std::move(frames));
    entry.set("source", path);
    // The mana orb is the health orb with its channels rotated. It has the same size and frames,
    // so the entry is copied and only "file" changes; "source" still names the health sprite.
    if (name == "health_fill") {
      if (auto stored = store_png("mana_fill", rotated_channels(atlas.image)); !stored) return stored;
      Value mana = entry;
      mana.set("file", "mana_fill.png");
      images.set("mana_fill", std::move(mana));
    }
    // Has to follow the mana copy, because this moves the entry away.
    images.set(name, std::move(entry));
    return {};
  }

  Result<void> fire_plate() {
    // The plate is optional, and unlike a sprite it is not noted under "missing".
    if (!listed(FIRE_PLATE)) return {};
    auto bytes = access.read(FIRE_PLATE);
    if (!bytes) return std::unexpected(bytes.error());
    auto image = texture::decode(*bytes, 0);
    if (!image) return std::unexpected(image.error());
    if (auto stored = store_png("firebolt_plate", *image); !stored) return stored;
    Value entry = sized_entry("firebolt_plate.png", *image);
    entry.set("source", FIRE_PLATE);
    images.set("firebolt_plate", std::move(entry));
    return {};
  }

  Result<void> icon(const Icon& icon) {
    const Value& sheet = images[icon.sheet];
    const value::Array* frames = sheet["frames"].as_array();
    // A sheet that was not converted, or a frame beyond its end, skips the icon without an error.
    // The comparison also makes the cast below lossless, since the number is then less than the
    // array's size.
    if (frames == nullptr || icon.frame >= frames->size()) return {};
    const Value& rect = (*frames)[static_cast<std::size_t>(icon.frame)]["rect"];
    PixelRect r;
    // Listed in the order in which frame_value writes the rectangle, so that index i fills the
    // matching field.
    std::uint32_t* fields[] = {&r.x, &r.y, &r.w, &r.h};
    const auto invalid = [] { return fail("frame rect is not four unsigned 32-bit integers"); };
    if (!rect.is_array() || rect.size() != 4) return invalid();
    for (std::size_t i = 0; i < 4; ++i) {
      const auto v = rect[i].as_u64();
      // as_u64 can give more than 32 bits, which the cast below would cut off silently.
      if (!v || *v > 0xFFFFFFFFu) return invalid();
      *fields[i] = static_cast<std::uint32_t>(*v);
    }
    // Decodes the stored sheet again for each icon, because Build keeps encoded files and not
    // pixels. The rectangle refers to exactly this picture.
    auto decoded = decoded_png(sheet, "missing atlas filename", "missing atlas image");
    if (!decoded) return std::unexpected(decoded.error());
    auto cut = crop_image(*decoded, r);
    if (!cut) return std::unexpected(cut.error());
    if (auto stored = store_png(icon.name, *cut); !stored) return stored;
    Value entry = sized_entry(icon.name + ".png", *cut);
    entry.set("source_atlas", icon.sheet);
    entry.set("source_frame", icon.frame);
    images.set(icon.name, std::move(entry));
    return {};
  }

  Result<void> inventory_background(const Value& geometry) {
    const Value& classic = images["inventory_classic_background"];
    // Without the classic background there is nothing to paint on, and the step ends as a success.
    if (classic.is_null()) return {};
    auto decoded = decoded_png(classic, "missing inventory filename", "missing inventory png");
    if (!decoded) return std::unexpected(decoded.error());
    auto painted = build_classic_inventory_background(*decoded, geometry);
    if (!painted) return std::unexpected(painted.error());
    if (auto stored = store_png("inventory_v1_background", *painted); !stored) return stored;
    images.set("inventory_v1_background", sized_entry("inventory_v1_background.png", *painted));
    return {};
  }
};

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const auto at = text.find(separator, start);
    if (at == std::string_view::npos) {
      // The rest after the last separator counts as a cell even when empty: "a", tab, tab, "b"
      // gives three cells and an empty text gives one. Keeping empty cells is what keeps the
      // column numbers of a row in step with the header.
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// The lines of a text: each ends at a line feed, which takes a carriage return before it along; a last
// line without a line feed counts.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // A text that ends in a line feed gets no empty line after it: "a\r\nb\n" gives "a" and "b".
  while (start < text.size()) {
    const auto lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      out.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, lf - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    start = lf + 1;
  }
  return out;
}

// The icons that the skill description table adds: the "IconCel" frame of each row whose "skilldesc"
// cell names one of the skills the HUD shows.
Result<std::vector<Icon>> skill_table_icons(std::span<const std::uint8_t> bytes) {
  // The lines and cells below are views into `bytes`. The icons get their own strings, so the
  // result may outlive the buffer.
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!files::is_valid_utf8(text)) return fail(std::string(UTF8_FAILURE));
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::vector<std::string_view> lines = text_lines(text);
  std::vector<Icon> out;
  if (lines.empty()) return out;
  const auto header = split(lines[0], '\t');
  std::optional<std::size_t> skill_column, icon_column;
  for (std::size_t i = 0; i < header.size(); ++i) {
    // The first column of a given name wins. The names are compared exactly, so a byte order mark
    // left in front would hide the first column.
    if (!skill_column && header[i] == "skilldesc") skill_column = i;
    if (!icon_column && header[i] == "IconCel") icon_column = i;
  }
  // A table without these columns adds no icons and is not an error.
  if (!skill_column || !icon_column) return out;
  for (std::size_t l = 1; l < lines.size(); ++l) {
    const auto cells = split(lines[l], '\t');
    // With the columns at 0 and 5 a row needs at least 6 cells; shorter ones are skipped before
    // they are indexed.
    if (cells.size() <= std::max(*skill_column, *icon_column)) continue;
    const auto frame = text::unsigned_decimal(text::trim(cells[*icon_column]));
    // Cells that do not hold an unsigned decimal number, such as empty ones, are skipped as well.
    if (!frame) continue;
    for (const SkillIcon& s : SKILL_ICONS) {
      // Two rows for the same skill both end up in the list; Build::icon handles them in order, so
      // a later one that can be cut replaces the earlier.
      if (cells[*skill_column] == s.skilldesc) out.push_back({std::string(s.name), std::string(s.sheet), *frame});
    }
  }
  return out;
}

}  // namespace

std::expected<FileSet, Error> convert_ui(storage::AssetAccess& access, std::string_view game_build) {
  auto names = access.listing();
  if (!names) return std::unexpected(names.error());
  // `names` stays in scope for the whole function, because the Build refers to the listing behind
  // it. The images and missing values start from their default initialisers.
  Build b{access, **names, {}};
  // Everything the conversion may read comes out of the storage in one run of the archive tool.
  std::vector<std::string> wanted;
  for (const Sprite& s : SPRITES) wanted.push_back(sprite_file(s));
  for (std::string_view path : {FIRE_PLATE, SKILL_TABLE, PROFILE, PANELS[0].second, PANELS[1].second})
    wanted.emplace_back(path);
  for (const Font& font : FONTS) wanted.push_back(fmt::format("{}{}", FONT_FOLDER, font.file));
  // Unlisted paths are taken out first, since their absence is handled step by step further down.
  // The HUD layout is added after this filter because it is required and so has to be requested
  // whether listed or not.
  std::erase_if(wanted, [&](const std::string& path) { return !b.listed(path); });
  wanted.emplace_back(HUD_LAYOUT);
  if (auto fetched = access.prefetch(wanted); !fetched) return std::unexpected(fetched.error());

  // Sprites come first because the required check, the icons and the inventory background all look
  // at the entries made here.
  for (const Sprite& s : SPRITES) {
    if (auto done = b.sprite(s); !done) return std::unexpected(done.error());
  }
  for (std::string_view name : REQUIRED) {
    if (b.images[name].is_null()) return fail(fmt::format("required HUD sprite {} missing", name));
  }
  if (auto done = b.fire_plate(); !done) return std::unexpected(done.error());

  // These two icons are cut from fixed frames and do not depend on the skill table; the table can
  // only add to them.
  std::vector<Icon> icons = {{"button_background", "skill_icons", 0}, {"skill_sword", "skill_icons", 26}};
  if (b.listed(SKILL_TABLE)) {
    auto table = access.read(SKILL_TABLE);
    if (!table) return std::unexpected(table.error());
    auto found = skill_table_icons(*table);
    if (!found) return std::unexpected(found.error());
    icons.insert(icons.end(), found->begin(), found->end());
  }
  for (const Icon& icon : icons) {
    if (auto done = b.icon(icon); !done) return std::unexpected(done.error());
  }

  auto hud_bytes = access.read(HUD_LAYOUT);
  if (!hud_bytes) return std::unexpected(hud_bytes.error());
  auto hud = parse_layout_json(*hud_bytes);
  if (!hud) return std::unexpected(hud.error());
  // Reads the layout while it is still whole; the layout itself is moved into the manifest at the
  // end.
  auto composition = extract_hud_fills(*hud);
  if (!composition) return std::unexpected(composition.error());

  Value panels = Value::object();
  // The profile is needed to work out any panel geometry, so without it "panels" stays empty and
  // the classic inventory background is not painted either.
  if (b.listed(PROFILE)) {
    auto profile_bytes = access.read(PROFILE);
    if (!profile_bytes) return std::unexpected(profile_bytes.error());
    auto profile = parse_layout_json(*profile_bytes);
    if (!profile) return std::unexpected(profile.error());
    for (const auto& [panel, path] : PANELS) {
      if (!b.listed(path)) continue;
      auto layout_bytes = access.read(path);
      if (!layout_bytes) return std::unexpected(layout_bytes.error());
      auto layout = parse_layout_json(*layout_bytes);
      if (!layout) return std::unexpected(layout.error());
      auto geometry = extract_panel_geometry(*layout, *profile, panel);
      if (!geometry) return std::unexpected(geometry.error());
      // Painted from the geometry as extracted, before the manifest fields are added to it and
      // before it is moved into `panels`.
      if (panel == "inventory") {
        if (auto done = b.inventory_background(*geometry); !done) return std::unexpected(done.error());
      }
      geometry->set("source", path);
      geometry->set("profile_source", PROFILE);
      // The layout can be given away here because extract_panel_geometry has finished with it; the
      // manifest thus carries both the derived geometry and the full source layout.
      geometry->set("native_layout", std::move(*layout));
      geometry->set("requires_state_bridge", true);
      panels.set(panel, std::move(*geometry));
    }
  }

  Value fonts = Value::object();
  for (const Font& font : FONTS) {
    const std::string path = fmt::format("{}{}", FONT_FOLDER, font.file);
    if (!b.listed(path)) continue;
    auto bytes = access.read(path);
    if (!bytes) return std::unexpected(bytes.error());
    // Accepts the usual opening tags of OpenType, TrueType and font collection files. The tag with
    // zero bytes needs its explicit length: measured as a C string it would be empty, and an empty
    // prefix matches every file.
    const bool signed_font = starts_with(*bytes, "OTTO") || starts_with(*bytes, std::string_view("\0\1\0\0", 4)) ||
                             starts_with(*bytes, "true") || starts_with(*bytes, "ttcf");
    if (!signed_font) return fail(fmt::format("invalid font {}", path));
    // The font goes out byte for byte under its own file name. The signature test has to come
    // before this move.
    b.files[std::string(font.file)] = std::move(*bytes);
    Value entry = Value::object();
    entry.set("file", font.file);
    entry.set("source", path);
    fonts.set(font.name, std::move(entry));
  }

  Value manifest = Value::object();
  manifest.set("build", game_build);
  manifest.set("composition", std::move(*composition));
  manifest.set("fonts", std::move(fonts));
  manifest.set("hud_layout", std::move(*hud));
  // From here on the Build is being emptied, so no step that looks up or adds images may run after
  // this.
  manifest.set("images", std::move(b.images));
  manifest.set("layout_source", HUD_LAYOUT);
  manifest.set("missing", std::move(b.missing));
  manifest.set("panels", std::move(panels));
  manifest.set("version", 1);
  const std::string text = value::to_pretty_json(manifest) + "\n";
  // The manifest is added last, once its text is complete, and does not list itself.
  b.files[std::string(MANIFEST_NAME)] = Bytes(text.begin(), text.end());
  // A member of a local object is not moved implicitly on return, so without std::move the whole
  // file set would be copied.
  return std::move(b.files);
}

}  // namespace v2a_convert::ui
