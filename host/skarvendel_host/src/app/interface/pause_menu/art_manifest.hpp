#pragma once
// The pause menu's records of the interface art manifest (ui/ui.resolved.json): its images with their
// frames and its fonts; the HUD's panels and every other key are skipped (a skipped value need only be
// well-formed JSON).
//   auto manifest = pause_menu::read_art_manifest(text);   // the records or the reading error
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "app/frame/manifest/art_records.hpp"
#include "app/frame/manifest/records.hpp"

namespace skarvendel_host::app::pause_menu {

struct ArtNames {
  static constexpr std::string_view frame = "FrameDescription", image = "ImageDescription";
};
using FrameDescription = manifest::ArtFrame<ArtNames>;
using ImageDescription = manifest::ArtImage<ArtNames>;
using manifest::FontDescription;

struct Manifest {
  std::uint32_t version = 0;
  std::map<std::string, ImageDescription> images;
  std::map<std::string, FontDescription> fonts;
  friend bool operator==(const Manifest&, const Manifest&) = default;
};

std::expected<Manifest, manifest::ReadError> read_art_manifest(std::string_view text);

}  // namespace skarvendel_host::app::pause_menu

namespace skarvendel_host::app::manifest {

template <>
struct RecordInfo<pause_menu::Manifest> {
  using R = pause_menu::Manifest;
  static constexpr std::string_view name = "Manifest";
  static constexpr auto fields = std::tuple{field("version", &R::version, Presence::Required),
                                            field("images", &R::images, Presence::Required), field("fonts", &R::fonts)};
};

}  // namespace skarvendel_host::app::manifest
