#pragma once
// The pause menu's records of the interface art manifest (ui/ui.resolved.json): its images with their
// frames and its fonts; the HUD's panels and every other key are skipped (a skipped value need only be
// well-formed JSON).
//   auto manifest = pause_menu::read_art_manifest(text);   // the records or the reading error
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/frame/manifest/records.hpp"

namespace skarvendel_host::app::pause_menu {

struct FrameDescription {
  std::array<std::uint32_t, 4> rect{};  // x, y, width, height in pixels
  friend bool operator==(const FrameDescription&, const FrameDescription&) = default;
};

struct ImageDescription {
  std::string file;
  std::uint32_t width = 0, height = 0;
  std::vector<FrameDescription> frames;
  friend bool operator==(const ImageDescription&, const ImageDescription&) = default;
};

struct FontDescription {
  std::string file;
  friend bool operator==(const FontDescription&, const FontDescription&) = default;
};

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
struct RecordInfo<pause_menu::FrameDescription> {
  using R = pause_menu::FrameDescription;
  static constexpr std::string_view name = "FrameDescription";
  static constexpr auto fields = std::tuple{field("rect", &R::rect, Presence::Required)};
};

template <>
struct RecordInfo<pause_menu::ImageDescription> {
  using R = pause_menu::ImageDescription;
  static constexpr std::string_view name = "ImageDescription";
  static constexpr auto fields =
      std::tuple{field("file", &R::file, Presence::Required), field("width", &R::width, Presence::Required),
                 field("height", &R::height, Presence::Required), field("frames", &R::frames)};
};

template <>
struct RecordInfo<pause_menu::FontDescription> {
  using R = pause_menu::FontDescription;
  static constexpr std::string_view name = "FontDescription";
  static constexpr auto fields = std::tuple{field("file", &R::file, Presence::Required)};
};

template <>
struct RecordInfo<pause_menu::Manifest> {
  using R = pause_menu::Manifest;
  static constexpr std::string_view name = "Manifest";
  static constexpr auto fields = std::tuple{field("version", &R::version, Presence::Required),
                                            field("images", &R::images, Presence::Required), field("fonts", &R::fonts)};
};

}  // namespace skarvendel_host::app::manifest
