/*
 * Ties the JSON keys of the interface manifest to plain structs: the two `RecordInfo`
 * specialisations at the end pair each key with a member, and `read_ui_manifest` has the shared
 * reader fill a `Manifest` from the text. The layout version, the file paths and the inventory
 * geometry are tested later, by `plan_ui_layout`.
 */
#pragma once
// The HUD's records of the interface art manifest (ui/ui.resolved.json of the conversion cache): its
// images with their frames, fonts and panel layouts. Unknown keys are skipped; the numbers inside the
// rectangles, sizes and origins are carried as the converter wrote them.
//   auto manifest = v2a_ui::read_ui_manifest(text);   // the records or the reading error
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/frame/manifest/art_records.hpp"
#include "app/frame/manifest/records.hpp"

namespace skarvendel_host::app::v2a_ui {

// Passed as a template argument so that the shared art records go by these names for the HUD.
struct HudNames {
  static constexpr std::string_view frame = "SpriteFrame", image = "SpriteDescription";
};
using SpriteFrame = manifest::ArtFrame<HudNames>;
using SpriteDescription = manifest::ArtImage<HudNames>;
using manifest::FontDescription;

// A panel can be read without error and still fail `inventory_geometry_of`, so code that draws
// from it has to test the numbers first.
struct PanelDescription {
  std::array<float, 2> size{};
  std::array<float, 4> grid_rect{};
  std::array<std::uint32_t, 2> grid_count{};
  // The length is whatever the file gives, so it has to be checked before a slot is indexed.
  std::vector<std::array<float, 4>> equipment_rects;
  std::array<float, 4> title_rect{}, gold_rect{};
  std::array<float, 2> close_origin{};
  std::optional<std::array<float, 4>> content_rect;
  friend bool operator==(const PanelDescription&, const PanelDescription&) = default;
};

struct Manifest {
  std::uint32_t version = 0;
  std::map<std::string, SpriteDescription> images;
  std::map<std::string, FontDescription> fonts;
  std::map<std::string, PanelDescription> panels;
  friend bool operator==(const Manifest&, const Manifest&) = default;
};

std::expected<Manifest, manifest::ReadError> read_ui_manifest(std::string_view text);

}  // namespace skarvendel_host::app::v2a_ui

namespace skarvendel_host::app::manifest {

// A member added to the struct also needs its line here, or the reader has no key for it and it
// keeps its default.
template <>
struct RecordInfo<v2a_ui::PanelDescription> {
  using R = v2a_ui::PanelDescription;
  static constexpr std::string_view name = "PanelDescription";
  static constexpr auto fields = std::tuple{field("size", &R::size, Presence::Required),
                                            field("grid_rect", &R::grid_rect, Presence::Required),
                                            field("grid_count", &R::grid_count, Presence::Required),
                                            field("equipment_rects", &R::equipment_rects),
                                            field("title_rect", &R::title_rect, Presence::Required),
                                            field("gold_rect", &R::gold_rect, Presence::Required),
                                            field("close_origin", &R::close_origin, Presence::Required),
                                            field("content_rect", &R::content_rect)};
};

template <>
struct RecordInfo<v2a_ui::Manifest> {
  using R = v2a_ui::Manifest;
  static constexpr std::string_view name = "Manifest";
  // Fonts and panels are not required; with their maps empty the HUD has no `formal` font and no
  // `inventory` panel.
  static constexpr auto fields =
      std::tuple{field("version", &R::version, Presence::Required), field("images", &R::images, Presence::Required),
                 field("fonts", &R::fonts), field("panels", &R::panels)};
};

}  // namespace skarvendel_host::app::manifest
