#pragma once
// Shared pieces of the model build suites: a texture callback that records its calls and answers small
// PNGs, the granny streaming of a value tree through a GRFL image, and a one-bone skeleton.
#include <array>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "granny/animations.hpp"
#include "model/build.hpp"
#include "value/value.hpp"
#include "glb_checks.hpp"

namespace v2a_convert_test {

// Records (path, kind) of every call; answers a 2 x 2 PNG unless the path is marked missing or failing.
struct TextureLog {
  std::vector<std::pair<std::string, std::string>> calls;
  std::set<std::string> missing;
  std::map<std::string, std::string> failing;  // path to error text
  v2a_convert::model::TexturePng callback();
};

std::vector<std::uint8_t> tiny_png(std::uint8_t alpha = 255);

// A one-bone skeleton ("root" at the identity) at the given units per metre.
v2a_convert::value::Value one_bone_skeleton(double units_per_meter = 1);

// The animations of a combined animation root, read back through a GRFL image as the unit conversion
// reads them. The image is kept alive by the returned holder.
struct StreamedAnimations {
  std::vector<std::uint8_t> image;
  std::unique_ptr<v2a_convert::model::AnimationSequence> sequence;
};
StreamedAnimations stream_of(const v2a_convert::value::Value& animation_root);

}  // namespace v2a_convert_test

namespace v2a_convert_test {

// A mesh of the given vertices drawn as one triangle list (indices 0 .. n-1 rounded down to triangles).
v2a_convert::value::Value mesh_of(std::string_view name, std::vector<v2a_convert::value::Value> vertices);
// A part root holding the meshes.
v2a_convert::value::Value root_of(std::vector<v2a_convert::value::Value> meshes);
// A mesh of two triangles over four vertices spanning the box from lo to hi, with texture coordinates
// and optional material bindings.
v2a_convert::value::Value quad_mesh(const char* name, std::array<double, 3> lo, std::array<double, 3> hi,
                                    v2a_convert::value::Value bindings = v2a_convert::value::Value());
// A material binding whose albedo map is the texture path, with optional extended data.
v2a_convert::value::Value albedo_material(const char* name, const char* path,
                                          v2a_convert::value::Value extended = v2a_convert::value::Value());

// The build of one part ("body", variant "lit") over the skeleton; the doc is the GLB's JSON chunk.
struct Built {
  std::expected<v2a_convert::model::ModelOutput, v2a_convert::Error> out;
  v2a_convert::value::Value doc;
  tinygltf::Model gltf;
};
Built build_part(const v2a_convert::value::Value& root, const v2a_convert::value::Value& skeleton,
                 TextureLog* textures = nullptr,
                 std::unique_ptr<v2a_convert::model::AnimationSequence> animations = {});

// An accessor's values as doubles, whatever the component type.
std::vector<double> accessor_values(const tinygltf::Model& model, int accessor);

// A sequence over value-tree items or error texts that counts how often it is pulled.
class ListSequence final : public v2a_convert::model::AnimationSequence {
 public:
  ListSequence(std::vector<std::expected<v2a_convert::value::Value, v2a_convert::Error>> items, int* pulls,
               bool* released)
      : items_(std::move(items)), pulls_(pulls), released_(released) {}
  ~ListSequence() override {
    if (released_ != nullptr) *released_ = true;
  }
  std::optional<std::expected<v2a_convert::value::Value, v2a_convert::Error>> next() override {
    if (pulls_ != nullptr) ++*pulls_;
    if (next_ == items_.size()) return std::nullopt;
    return items_[next_++];
  }

 private:
  std::vector<std::expected<v2a_convert::value::Value, v2a_convert::Error>> items_;
  std::size_t next_ = 0;
  int* pulls_;
  bool* released_;
};

}  // namespace v2a_convert_test
