#pragma once
// The baked impostor's manifest.json, written by the baker next to its sprite sheets, read into
// `Manifest`: the source model and its digest, the bake camera, the cell size and the clips with their
// sheets, and the model's source textures by name (a missing `textures` is an empty map). Every field
// but `textures` is required; unknown keys are skipped at any level. Digests and file names are carried
// as written: the loader (v2a_impostor.hpp) checks them against the files.
//   read_impostor_manifest(text) -> Manifest or the reading error
//   impostor_manifest_text(manifest) -> the text the baker writes: members in the fixed order below,
//     two-space indentation, 32-bit floats in their shortest form with a digit after the point,
//     texture members in byte order of their names, no final newline
//   clip_frame_count(most frames, adaptive rate, duration, looping): the columns of a clip's sheet
//   clip_sample_time(column, frames, duration, looping): the seconds into the clip at which a column
//     is posed
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/frame/manifest/records.hpp"

namespace skarvendel_host::app::v2a_impostor {

struct BakedClip {
  std::string name;
  std::string sheet;  // the clip's sheet image, in the impostor folder
  float duration_seconds = 0.0f;
  std::uint32_t frames = 0;
  std::uint32_t facings = 0;
  bool looping = false;
  friend bool operator==(const BakedClip&, const BakedClip&) = default;
};

struct TextureSource {
  std::string path;  // relative to the converted models folder
  std::string sha256;
  friend bool operator==(const TextureSource&, const TextureSource&) = default;
};

struct Manifest {
  std::uint32_t version = 0;
  std::string model;  // relative to the converted models folder
  std::string source_sha256;
  std::uint32_t cell_px = 0;
  float extent_world = 0.0f;
  std::array<float, 2> ground_pivot_px{};
  float camera_yaw_degrees = 0.0f;
  float camera_pitch_degrees = 0.0f;
  float model_scale = 0.0f;
  std::vector<BakedClip> clips;
  std::map<std::string, TextureSource> textures;  // by name, in byte order
  friend bool operator==(const Manifest&, const Manifest&) = default;
};

// A finished clip of a bake: one manifest clip entry.
using ImpostorClipEntry = BakedClip;

std::expected<Manifest, manifest::ReadError> read_impostor_manifest(std::string_view text);
std::string impostor_manifest_text(const Manifest& manifest);

// Without a rate, `most_frames`; with a rate f, ceil(f x duration) (saturated to 32 bits), plus one for
// a once clip, clamped to 1 .. most_frames. A once clip thus shows both its first and its last pose.
std::uint32_t clip_frame_count(std::uint32_t most_frames, std::optional<float> adaptive_rate, float duration_seconds,
                               bool looping);
// Column c of n over a clip of d seconds: min(c, n - 1) x d / D x 0.999 with D = n (loop) or n - 1
// (once); 0 when D is 0. The factor keeps the last sample inside the clip.
float clip_sample_time(std::uint32_t column, std::uint32_t frames, float duration_seconds, bool looping);

}  // namespace skarvendel_host::app::v2a_impostor

namespace skarvendel_host::app::manifest {

template <>
struct RecordInfo<v2a_impostor::BakedClip> {
  using R = v2a_impostor::BakedClip;
  static constexpr std::string_view name = "BakedClip";
  static constexpr auto fields = std::tuple{field("name", &R::name, Presence::Required),
                                            field("sheet", &R::sheet, Presence::Required),
                                            field("duration_seconds", &R::duration_seconds, Presence::Required),
                                            field("frames", &R::frames, Presence::Required),
                                            field("facings", &R::facings, Presence::Required),
                                            field("looping", &R::looping, Presence::Required)};
};

template <>
struct RecordInfo<v2a_impostor::TextureSource> {
  using R = v2a_impostor::TextureSource;
  static constexpr std::string_view name = "TextureSource";
  static constexpr auto fields =
      std::tuple{field("path", &R::path, Presence::Required), field("sha256", &R::sha256, Presence::Required)};
};

template <>
struct RecordInfo<v2a_impostor::Manifest> {
  using R = v2a_impostor::Manifest;
  static constexpr std::string_view name = "Manifest";
  static constexpr auto fields = std::tuple{field("version", &R::version, Presence::Required),
                                            field("model", &R::model, Presence::Required),
                                            field("source_sha256", &R::source_sha256, Presence::Required),
                                            field("cell_px", &R::cell_px, Presence::Required),
                                            field("extent_world", &R::extent_world, Presence::Required),
                                            field("ground_pivot_px", &R::ground_pivot_px, Presence::Required),
                                            field("camera_yaw_degrees", &R::camera_yaw_degrees, Presence::Required),
                                            field("camera_pitch_degrees", &R::camera_pitch_degrees, Presence::Required),
                                            field("model_scale", &R::model_scale, Presence::Required),
                                            field("clips", &R::clips, Presence::Required),
                                            field("textures", &R::textures)};
};

}  // namespace skarvendel_host::app::manifest
