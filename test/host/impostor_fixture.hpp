#pragma once
// What the impostor card tests build on: a model source that gives every monster one converted model
// (while switched on), a sheet whose cells each carry a colour of their own, and a catalogue of one pack.
#include <filesystem>
#include <fstream>
#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/crowd/v2a_impostor/v2a_impostor.hpp"
#include "app/assets/v2a_models/model_source.hpp"
#include "engine/asset/image.hpp"

namespace impostor_fixture {

namespace fs = std::filesystem;
using namespace skarvendel_host::app;
using v2a_impostor::ImpostorEntry;
using v2a_impostor::ImpostorKey;
using v2a_impostor::ImpostorMap;
using v2a_impostor::Manifest;

// The converted model of every monster, while `on`; off, the spawner gives the monster a billboard.
class StubSource final : public v2a_models::ModelSource {
 public:
  explicit StubSource(std::shared_ptr<bool> on) : on_(std::move(on)) {}
  std::string_view name() const override { return "v2a"; }
  bool available() const override { return *on_; }
  std::optional<v2a_models::EntityModel> resolve(const HostEntity& e,
                                                 const v2a_models::ResolveContext&) const override {
    if (e.kind != 1) return std::nullopt;
    v2a_models::EntityModel m;
    m.source = "v2a";
    m.asset_path = "v2a://monsters/x.glb";
    m.clip = "walk";
    m.scale = 0.73f;
    return m;
  }

 private:
  std::shared_ptr<bool> on_;
};

inline constexpr std::uint32_t kCell = 64, kFrames = 4;

// A sheet of `frames` columns; cell (frame f, facing r) is filled with (40 f + 20, 30 r + 10, 200, 255)
// (the red channel wraps past 6 frames).
inline void write_sheet(const fs::path& path, std::uint32_t frames = kFrames) {
  auto image = engine::Image::new_fill(frames * kCell, 8 * kCell, {0, 0, 0, 0}, engine::TextureFormat::Rgba8UnormSrgb);
  auto& data = *image.data;
  for (std::uint32_t y = 0; y < 8 * kCell; ++y)
    for (std::uint32_t x = 0; x < frames * kCell; ++x) {
      const std::size_t at = (std::size_t{y} * frames * kCell + x) * 4;
      data[at] = static_cast<std::uint8_t>(40 * (x / kCell) + 20);
      data[at + 1] = static_cast<std::uint8_t>(30 * (y / kCell) + 10);
      data[at + 2] = 200;
      data[at + 3] = 255;
    }
  const auto png = engine::encode_png(image);
  if (!png) throw std::runtime_error(png.error());
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
}

// One pack for the stub's model: a walk clip of `frames` columns in the sheet walk__loop.png (or
// walk__once.png).
inline ImpostorMap catalogue(bool looping = true, std::uint32_t frames = kFrames) {
  Manifest m;
  m.version = 1;
  m.model = "monsters/x.glb";
  m.cell_px = kCell;
  m.extent_world = 3.0f;
  m.ground_pivot_px = {32.0f, 45.0f};
  m.camera_yaw_degrees = 45.0f;
  m.camera_pitch_degrees = 30.0f;
  m.model_scale = 0.73f;
  m.clips = {{"walk", looping ? "walk__loop.png" : "walk__once.png", 1.0f, frames, 8, looping}};
  ImpostorMap map;
  map.emplace(ImpostorKey{"monsters/x.glb", {}}, ImpostorEntry{m, "impostors/x"});
  return map;
}

// The colour of cell (frame f, facing r).
inline std::array<int, 3> cell_colour(std::uint32_t f, std::uint32_t r) {
  return {static_cast<int>(40 * f + 20), static_cast<int>(30 * r + 10), 200};
}

}  // namespace impostor_fixture
