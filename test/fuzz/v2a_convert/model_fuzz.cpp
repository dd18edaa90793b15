// Arbitrary bytes as the converter's Granny model data. As a combined animation file: the streaming
// reader decodes every animation and the unit model build turns them into clips on a small fixed unit.
// As a model file: its decoded root goes through the static model conversion, with a texture callback
// that answers a small PNG, in the mode the first byte picks.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "granny/animations.hpp"
#include "import_model/import_model.hpp"
#include "model/build.hpp"
#include "static_model/static_model.hpp"
#include "texture/png.hpp"
#include "value/value.hpp"

namespace {

using v2a_convert::value::Array;
using v2a_convert::value::Value;

Value object(std::initializer_list<std::pair<const char*, Value>> members) {
  Value out = Value::object();
  for (const auto& [k, v] : members) out.set(k, v);
  return out;
}

// Bones "root" and "hip" (the names the fuzzer most easily finds) and one triangle.
const Value& skeleton() {
  static const Value s = [] {
    Array identity;
    for (int i = 0; i < 16; ++i) identity.emplace_back(i % 5 == 0 ? 1 : 0);
    Array bones;
    for (const char* name : {"root", "hip"})
      bones.push_back(object({{"Name", name},
                              {"ParentIndex", bones.empty() ? -1 : 0},
                              {"Transform", object({{"flags", 0}})},
                              {"InverseWorldTransform", Value(identity)}}));
    return object({{"Skeletons", Value(Array{object({{"Name", "s"}, {"Bones", Value(std::move(bones))}})})}});
  }();
  return s;
}

const Value& triangle() {
  static const Value t = [] {
    Array vertices;
    for (double x : {0.0, 1.0, 2.0}) vertices.push_back(object({{"Position", Value(Array{x, x * x, 1.0})}}));
    return object(
        {{"Meshes", Value(Array{object({{"Name", "m"},
                                        {"PrimaryVertexData", object({{"Vertices", Value(std::move(vertices))}})},
                                        {"PrimaryTopology", object({{"Indices", Value(Array{0, 1, 2})}})}})})}});
  }();
  return t;
}

const v2a_convert::model::TexturePng& small_png() {
  static const v2a_convert::model::TexturePng callback =
      [](std::string_view,
         std::string_view) -> std::expected<std::optional<v2a_convert::model::Image>, v2a_convert::Error> {
    static const auto png = v2a_convert::texture::encode_png({1, 1, {1, 2, 3, 4}});
    return std::optional<v2a_convert::model::Image>(*png);
  };
  return callback;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using v2a_convert::granny::Granny;
  // A small value budget keeps every decode call well inside the timeout.
  constexpr std::uint64_t budget = 20'000;
  if (auto reader = Granny::create({data, size}, budget)) {
    if (auto animations = v2a_convert::granny::animations(std::move(*reader))) {
      std::vector<v2a_convert::granny::Animations> sources;
      sources.push_back(std::move(*animations));
      auto sequence = std::make_unique<v2a_convert::import_model::AnimationFilter>(std::move(sources),
                                                                                   std::vector<std::string>{}, false);
      const v2a_convert::model::Part parts[] = {{"body", "", &triangle()}};
      (void)v2a_convert::model::build_stream("u", skeleton(), parts, std::move(sequence), {1, 1, 1}, small_png());
    }
  }
  if (auto reader = Granny::create({data, size}, budget)) {
    if (auto root = reader->root()) {
      const std::uint8_t mode = size > 32 ? data[32] : 0;
      (void)v2a_convert::static_model::build("piece", *root, mode & 1, mode & 2, small_png());
    }
  }
  return 0;
}
