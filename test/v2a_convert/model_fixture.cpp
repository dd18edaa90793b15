/*
 * Builds small value trees for meshes, materials and a skeleton, runs the model build over them
 * and unpacks the result for checking. Trees start with the mesh and material helpers, are
 * gathered under one root and go into the build together with a skeleton, a texture callback and
 * an optional animation sequence. The GLB that comes out is parsed twice, once as plain JSON and
 * once as a glTF model whose accessors can be read as doubles. Texture requests are logged in an
 * object the callback points back to, so that object has to outlive the build.
 */
#include "model_fixture.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "fixtures/grfl/grfl_tree.hpp"
#include "import_model/import_model.hpp"
#include "texture/png.hpp"
#include "value_builders.hpp"

namespace v2a_convert_test {

using v2a_convert::Error;
using v2a_convert::value::Value;

// A 2 x 2 RGBA image takes 2 * 2 * 4 = 16 bytes, and all of them get the same value: 255 gives
// opaque white, 128 a half-transparent grey. If encoding fails, the test is marked failed and an
// empty vector comes back.
std::vector<std::uint8_t> tiny_png(std::uint8_t alpha) {
  v2a_convert::texture::Image image{2, 2, std::vector<std::uint8_t>(16, alpha)};
  auto png = v2a_convert::texture::encode_png(image);
  EXPECT_TRUE(png) << png.error().text;
  return png ? *png : std::vector<std::uint8_t>{};
}

// The returned callback holds a pointer to this log, so the log must stay alive and in place while
// the callback can still run.
v2a_convert::model::TexturePng TextureLog::callback() {
  return [this](std::string_view path,
                std::string_view kind) -> std::expected<std::optional<v2a_convert::model::Image>, Error> {
    // Recorded before any outcome is chosen, so failing and missing paths appear in the log too.
    calls.emplace_back(std::string(path), std::string(kind));
    // A path marked both failing and missing gives the error, because this check comes first.
    if (auto it = failing.find(std::string(path)); it != failing.end()) return std::unexpected(Error(it->second));
    if (missing.contains(std::string(path))) return std::nullopt;
    return tiny_png();
  };
}

Value one_bone_skeleton(double units_per_meter) {
  Value identity = list({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  Value bone = obj(
      {{"Name", "root"}, {"ParentIndex", -1}, {"Transform", obj({{"flags", 0}})}, {"InverseWorldTransform", identity}});
  return obj({{"ArtToolInfo", obj({{"UnitsPerMeter", units_per_meter}})},
              {"Skeletons", list({obj({{"Name", "static"}, {"Bones", list({bone})}})})}});
}

StreamedAnimations stream_of(const Value& animation_root) {
  StreamedAnimations out;
  // The image is stored in the holder before the reader is made from it. Returning the holder
  // moves the vector's buffer without relocating its bytes, and the sequence, declared after the
  // image, is destroyed before it.
  out.image = fixtures::grfl::grfl_of(animation_root);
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

namespace v2a_convert_test {

Value mesh_of(std::string_view name, std::vector<Value> vertices) {
  v2a_convert::value::Array indices;
  // Only whole triangles are indexed: seven vertices give indices 0 to 5, and the seventh stays in
  // the vertex data undrawn. Fewer than three vertices give an empty index list.
  for (std::size_t i = 0; i + 3 <= vertices.size(); i += 3) {
    for (std::size_t k = 0; k < 3; ++k) indices.emplace_back(static_cast<std::uint64_t>(i + k));
  }
  return obj(
      {{"Name", Value(name)},
       {"PrimaryVertexData", obj({{"Vertices", Value(v2a_convert::value::Array(vertices.begin(), vertices.end()))}})},
       {"PrimaryTopology", obj({{"Indices", Value(std::move(indices))}})}});
}

Value root_of(std::vector<Value> meshes) {
  return obj({{"Meshes", Value(v2a_convert::value::Array(meshes.begin(), meshes.end()))}});
}

Value quad_mesh(const char* name, std::array<double, 3> lo, std::array<double, 3> hi, Value bindings) {
  auto v = [](double x, double y, double z, double u, double w) {
    return obj({{"Position", list({x, y, z})}, {"TextureCoordinates0", list({u, w})}});
  };
  // The corners run along x at the low y and z, then along x at the high y and z. This makes one
  // slanted quad, which is enough for the bounds to reach both lo and hi on each axis.
  Value mesh = mesh_of(name, {v(lo[0], lo[1], lo[2], 0, 0), v(hi[0], lo[1], lo[2], 1, 0), v(lo[0], hi[1], hi[2], 0, 1),
                              v(hi[0], hi[1], hi[2], 1, 1)});
  // Four vertices alone would give mesh_of a single triangle, so its indices are replaced. Both
  // triangles share the edge between vertices 1 and 2 and keep the same winding.
  mesh.set("PrimaryTopology", obj({{"Indices", list({0, 1, 2, 2, 1, 3})}}));
  // With null bindings the key is left out entirely instead of being stored as null.
  if (!bindings.is_null()) mesh.set("MaterialBindings", std::move(bindings));
  return mesh;
}

Value albedo_material(const char* name, const char* path, Value extended) {
  Value m =
      obj({{"Name", name},
           {"Maps",
            list({obj({{"Usage", "AlbedoTexture"}, {"Map", obj({{"Texture", obj({{"FromFileName", path}})}})}})})}});
  if (!extended.is_null()) m.set("ExtendedData", std::move(extended));
  return obj({{"Material", std::move(m)}});
}

Built build_part(const Value& root, const Value& skeleton, TextureLog* textures,
                 std::unique_ptr<v2a_convert::model::AnimationSequence> animations) {
  // Stands in when the caller passes no log, and lives until the function returns, so the
  // callback's pointer stays valid during the build.
  TextureLog own;
  const v2a_convert::model::Part parts[] = {{"body", "lit", &root}};
  Built b{v2a_convert::model::build_stream("unit", skeleton, parts, std::move(animations), {1, 1, 1},
                                           (textures != nullptr ? *textures : own).callback()),
          {},
          {}};
  // After a failed build the document and glTF model stay empty, and the error remains in out for
  // the test to inspect.
  if (b.out) {
    b.doc = glb_json(b.out->glb);
    b.gltf = load_glb(b.out->glb);
  }
  return b;
}

// Values are read back to back from buffer 0, so the accessor must be tightly packed there. The
// at() calls throw on a bad index, including a buffer view of -1, which becomes a huge unsigned
// number.
std::vector<double> accessor_values(const tinygltf::Model& model, int index) {
  const tinygltf::Accessor& a = model.accessors.at(static_cast<std::size_t>(index));
  const tinygltf::BufferView& view = model.bufferViews.at(static_cast<std::size_t>(a.bufferView));
  // Counts single components, not elements: four VEC3 positions give 12 values.
  const std::size_t n =
      a.count * static_cast<std::size_t>(tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type)));
  const std::uint8_t* p = model.buffers.at(0).data.data() + view.byteOffset + a.byteOffset;
  std::vector<double> out;
  for (std::size_t i = 0; i < n; ++i) {
    switch (a.componentType) {
      case TINYGLTF_COMPONENT_TYPE_FLOAT: {
        float f;
        // Copied bytewise because the offset into the buffer need not be aligned for a float.
        std::memcpy(&f, p + 4 * i, 4);
        out.push_back(f);
        break;
      }
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: out.push_back(p[i]); break;
      // The low byte comes first: 0x34 followed by 0x12 gives 0x1234, or 4660.
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: out.push_back(p[2 * i] | p[2 * i + 1] << 8); break;
      default: {
        std::uint32_t u;
        std::memcpy(&u, p + 4 * i, 4);
        out.push_back(u);
      }
    }
  }
  return out;
}

}  // namespace v2a_convert_test
