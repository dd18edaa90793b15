#pragma once
// The records of the interface art manifest (ui/ui.resolved.json) that every reader of it shares: an image
// with its frames, and a font. Each reader names them in its reading errors by its own names:
//   struct HudNames { static constexpr std::string_view frame = "SpriteFrame", image = "SpriteDescription"; };
//   using SpriteDescription = manifest::ArtImage<HudNames>;
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/frame/manifest/records.hpp"

namespace skarvendel_host::app::manifest {

template <class Names>
struct ArtFrame {
  std::array<std::uint32_t, 4> rect{};  // x, y, width, height in pixels
  friend bool operator==(const ArtFrame&, const ArtFrame&) = default;
};

template <class Names>
struct ArtImage {
  std::string file;
  std::uint32_t width = 0, height = 0;
  std::vector<ArtFrame<Names>> frames;
  friend bool operator==(const ArtImage&, const ArtImage&) = default;
};

struct FontDescription {
  std::string file;
  friend bool operator==(const FontDescription&, const FontDescription&) = default;
};

template <class Names>
struct RecordInfo<ArtFrame<Names>> {
  using R = ArtFrame<Names>;
  static constexpr std::string_view name = Names::frame;
  static constexpr auto fields = std::tuple{field("rect", &R::rect, Presence::Required)};
};

template <class Names>
struct RecordInfo<ArtImage<Names>> {
  using R = ArtImage<Names>;
  static constexpr std::string_view name = Names::image;
  static constexpr auto fields =
      std::tuple{field("file", &R::file, Presence::Required), field("width", &R::width, Presence::Required),
                 field("height", &R::height, Presence::Required), field("frames", &R::frames)};
};

template <>
struct RecordInfo<FontDescription> {
  using R = FontDescription;
  static constexpr std::string_view name = "FontDescription";
  static constexpr auto fields = std::tuple{field("file", &R::file, Presence::Required)};
};

}  // namespace skarvendel_host::app::manifest
