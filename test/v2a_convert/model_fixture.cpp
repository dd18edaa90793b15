#include "model_fixture.hpp"

#include <gtest/gtest.h>

#include "grfl_tree.hpp"
#include "import_model/import_model.hpp"
#include "texture/png.hpp"
#include "value_builders.hpp"

namespace v2a_convert_test {

using v2a_convert::Error;
using v2a_convert::value::Value;

std::vector<std::uint8_t> tiny_png(std::uint8_t alpha) {
  v2a_convert::texture::Image image{2, 2, std::vector<std::uint8_t>(16, alpha)};
  auto png = v2a_convert::texture::encode_png(image);
  EXPECT_TRUE(png) << png.error().text;
  return png ? *png : std::vector<std::uint8_t>{};
}

v2a_convert::model::TexturePng TextureLog::callback() {
  return [this](std::string_view path, std::string_view kind)
             -> std::expected<std::optional<v2a_convert::model::Image>, Error> {
    calls.emplace_back(std::string(path), std::string(kind));
    if (auto it = failing.find(std::string(path)); it != failing.end()) return std::unexpected(Error(it->second));
    if (missing.contains(std::string(path))) return std::nullopt;
    return tiny_png();
  };
}

Value one_bone_skeleton(double units_per_meter) {
  Value identity = list({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  Value bone = obj({{"Name", "root"}, {"ParentIndex", -1}, {"Transform", obj({{"flags", 0}})},
                    {"InverseWorldTransform", identity}});
  return obj({{"ArtToolInfo", obj({{"UnitsPerMeter", units_per_meter}})},
              {"Skeletons", list({obj({{"Name", "static"}, {"Bones", list({bone})}})})}});
}

StreamedAnimations stream_of(const Value& animation_root) {
  StreamedAnimations out;
  out.image = grfl_of(animation_root);
  auto reader = v2a_convert::granny::Granny::create(out.image);
  EXPECT_TRUE(reader) << reader.error().text;
  auto animations = v2a_convert::granny::animations(std::move(*reader));
  EXPECT_TRUE(animations) << animations.error().text;
  std::vector<v2a_convert::granny::Animations> sources;
  sources.push_back(std::move(*animations));
  out.sequence = std::make_unique<v2a_convert::import_model::AnimationFilter>(std::move(sources),
                                                                              std::vector<std::string>{}, false);
  return out;
}

}  // namespace v2a_convert_test
