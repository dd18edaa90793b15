// The unit model build: one decoded Granny skeleton, the model roots of a unit's mesh parts, optional
// rigid attachments and a sequence of decoded animations become one GLB. Node 0 is the unit root, bone i
// is node i + 1, part mesh nodes are skinned by skin 0 and listed in scene 0, attachment meshes hang
// unskinned under one holder node per attachment name. Lengths are divided by the skeleton's units per
// metre. Inputs are borrowed for the build; the animation sequence is owned by it and pulled only after
// every mesh is converted. The first error ends the build and no GLB is returned.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "model/animation_sequence.hpp"
#include "value/value.hpp"

namespace v2a_convert::model {

struct Part {
  std::string part;
  std::string variant;
  const value::Value* root = nullptr;  // holds "Meshes"
};

struct Attachment {
  std::string name;  // names the holder node
  std::string bone;
  const value::Value* root = nullptr;
  std::array<double, 3> translation{0, 0, 0};  // metres
  std::array<double, 4> rotation{0, 0, 0, 1};  // x, y, z, w
  std::array<double, 3> scale{1, 1, 1};
};

struct ModelOutput {
  std::vector<std::uint8_t> glb;
  std::uint64_t bones = 0;
  std::uint64_t meshes = 0;
  std::vector<std::string> clips;  // in the order written
  std::vector<std::string> notes;  // what the build changed on its own, one line each
};

using Image = std::vector<std::uint8_t>;
// Called with a texture path as the material stores it and "albedo", "normal" or "orm"; answers PNG or
// KTX2 bytes to embed, nothing (the texture is missing) or an error text. Asked at most once per
// lower-cased path and kind in one build.
using TexturePng =
    std::function<std::expected<std::optional<Image>, Error>(std::string_view path, std::string_view kind)>;

inline constexpr std::string_view GENERATOR = "skarvendel v2a_convert";

// `animations`, when given, is a combined animation root whose "Animations" array is the sequence.
std::expected<ModelOutput, Error> build(std::string_view unit, const value::Value& skeleton,
                                        std::span<const Part> parts, const value::Value* animations,
                                        std::array<double, 3> root_scale, const TexturePng& texture_png);
// A null sequence is an empty one.
std::expected<ModelOutput, Error> build_stream(std::string_view unit, const value::Value& skeleton,
                                               std::span<const Part> parts,
                                               std::unique_ptr<AnimationSequence> animations,
                                               std::array<double, 3> root_scale, const TexturePng& texture_png);
std::expected<ModelOutput, Error> build_stream_attached(std::string_view unit, const value::Value& skeleton,
                                                        std::span<const Part> parts,
                                                        std::span<const Attachment> attachments,
                                                        std::unique_ptr<AnimationSequence> animations,
                                                        std::array<double, 3> root_scale,
                                                        const TexturePng& texture_png);

}  // namespace v2a_convert::model
