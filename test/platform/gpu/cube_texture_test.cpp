// Cube textures: six faces uploaded in one write and read back through samplerCube by face direction.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "gpu/null_backend.hpp"
#include "gpu/shader.hpp"
#include "gpu_fixture.hpp"

namespace {

// Colour of each face, shared by six_faces() as upload data and by the Vulkan test as the expected
// result. Its order must match kDirections in the shader (+X, -X, +Y, -Y, +Z, -Z); since no two
// colours are equal, swapped faces show up as a mismatch.
constexpr std::array<std::array<std::uint8_t, 4>, 6> kFaces{
    {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}}};

gpu::TextureDesc cube_desc(std::uint32_t size) {
  gpu::TextureDesc d{size, size, 1, gpu::Format::Rgba8Unorm};
  d.layers = 6;
  d.cube = true;
  return d;
}

// Each face a solid colour of its own, +X first.
std::vector<std::uint8_t> six_faces(std::uint32_t size) {
  std::vector<std::uint8_t> out;
  for (const auto& c : kFaces) {
    const auto face = solid(size, size, c);
    // Faces lie back to back with no padding: at size 4 each is 4 * 4 * 4 = 64 bytes, so the whole
    // upload is 384.
    out.insert(out.end(), face.begin(), face.end());
  }
  return out;
}

// Samples `cube` at the centre direction of each face (and, with texture 0, the white fallback) and
// returns the six colours as the shader saw them.
constexpr const char* kSampleFaces = R"(#version 450
layout(local_size_x = 1) in;
layout(set = 0, binding = 0) uniform samplerCube cube;
layout(std430, set = 0, binding = 1) writeonly buffer Out { vec4 colours[6]; };
const vec3 kDirections[6] = vec3[6](vec3(1, 0, 0), vec3(-1, 0, 0), vec3(0, 1, 0), vec3(0, -1, 0), vec3(0, 0, 1),
                                    vec3(0, 0, -1));
void main() {
  for (int i = 0; i < 6; ++i) colours[i] = textureLod(cube, kDirections[i], 0.0);
}
)";

std::vector<std::array<float, 4>> sample_faces(gpu::Renderer& rd, gpu::TextureId cube) {
  // The key must equal pd.shader below. A second call inserts the same source under the same key
  // again.
  gpu::ShaderRegistry::global().insert("embedded://test/gpu/sample_cube_faces.comp", kSampleFaces);
  gpu::ComputePipelineDesc pd;
  pd.shader = "embedded://test/gpu/sample_cube_faces.comp";
  pd.bind_group_layouts = {{{0, gpu::BindingKind::SampledCube}, {1, gpu::BindingKind::StorageBuffer}}};
  auto pipeline = rd.create_compute_pipeline(pd);
  EXPECT_TRUE(pipeline);
  // Six vec4 of 16 bytes each, 96 in all; CopySrc is needed for the readback in
  // dispatch_and_read().
  auto out = rd.create_buffer({6 * 16, gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc});
  EXPECT_TRUE(out);
  // EXPECT_TRUE records a failure but carries on, so this return keeps the dereferences below from
  // touching a failed result.
  if (!pipeline || !out) return {};
  gpu::BindGroupDesc g;
  g.entries.push_back({0, gpu::BindingKind::SampledCube, 0, 0, 0, cube, {}});
  g.entries.push_back({1, gpu::BindingKind::StorageBuffer, *out, 0, 0, 0, {}});
  auto group = rd.create_bind_group(g);
  EXPECT_TRUE(group) << (group ? "" : group.error().message);
  if (!group) return {};
  // The pipeline may still be compiling here, so this answer is dropped; only the one after the
  // wait counts.
  rd.compute_pipeline_ready(*pipeline);
  rd.wait_for_pipelines();
  EXPECT_TRUE(rd.compute_pipeline_ready(*pipeline));
  gpu::ComputeDispatch d;
  d.pipeline = *pipeline;
  d.bind_groups[0] = *group;
  d.bind_group_count = 1;
  d.accesses.push_back({*out, 0, gpu::Access::Write});
  // Id 0 names no texture to declare an access for, though the bind group above still carries it
  // to get the fallback.
  if (cube) d.accesses.push_back({0, cube, gpu::Access::Read});
  // The group and buffer must outlive this call, which renders the frame and waits for its bytes.
  const auto bytes = dispatch_and_read(rd, "sample cube faces", std::move(d), *out, 6 * 16);
  rd.destroy_bind_group(*group);
  rd.destroy_buffer(*out);
  // A failed readback gives no bytes and so no colours; 96 bytes give six. The guard below avoids
  // memcpy on a possibly null data().
  std::vector<std::array<float, 4>> colours(bytes.size() / 16);
  if (!colours.empty()) std::memcpy(colours.data(), bytes.data(), colours.size() * 16);
  return colours;
}

}  // namespace

TEST_F(VulkanTest, CubeTextureGivesEachFaceAtItsCentreDirection) {
  auto cube = renderer_->create_texture(cube_desc(4));
  ASSERT_TRUE(cube) << cube.error().message;
  ASSERT_TRUE(renderer_->write_texture(*cube, 0, {0, 0, 4, 4}, six_faces(4)));
  const auto colours = sample_faces(*renderer_, *cube);
  // Stops the test before the loop indexes a result that came back short.
  ASSERT_EQ(colours.size(), 6u);
  for (std::size_t face = 0; face < 6; ++face)
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(colours[face][c], kFaces[face][c] / 255.0f, 1e-3f) << "face " << face << " channel " << c;
  // Texture 0 binds a white cube.
  for (const auto& colour : sample_faces(*renderer_, 0))
    for (float channel : colour) EXPECT_FLOAT_EQ(channel, 1.0f);
  renderer_->destroy_texture(*cube);
}

TEST(GpuCubeTexture, RefusesWhatIsNotSixSquareFacesAndBindsOnlyAsACube) {
  gpu::NullRenderer null;
  struct Case {
    const char* what;
    gpu::TextureDesc desc;
    bool made;
  };
  // Applies one change to a fresh copy of the accepted description, so a refusal can be traced to
  // that change.
  auto with = [](auto change) {
    auto d = cube_desc(4);
    change(d);
    return d;
  };
  const Case cases[] = {
      {"six square faces", cube_desc(4), true},
      {"five layers", with([](gpu::TextureDesc& d) { d.layers = 5; }), false},
      {"not square", with([](gpu::TextureDesc& d) { d.height = 8; }), false},
      {"multisampled", with([](gpu::TextureDesc& d) {
         d.samples = 4;
         d.usage |= gpu::TextureUsage::RenderTarget;
       }),
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(null.create_texture(c.desc).has_value(), c.made) << c.what;

  auto cube = null.create_texture(cube_desc(4));
  auto flat = null.create_texture({4, 4, 1, gpu::Format::Rgba8Unorm});
  ASSERT_TRUE(cube && flat);
  // Every face goes up in one write; the texels of one face alone are refused.
  EXPECT_TRUE(null.write_texture(*cube, 0, {0, 0, 4, 4}, six_faces(4)));
  // One face is 64 bytes where the same rectangle needs 384 for all six.
  EXPECT_FALSE(null.write_texture(*cube, 0, {0, 0, 4, 4}, solid(4, 4, {1, 2, 3, 4})));
  // Builds a group with a single texture entry at binding 0 and returns the whole result, so
  // callers can check the error as well as success.
  auto group = [&](gpu::BindingKind kind, gpu::TextureId t) {
    gpu::BindGroupDesc g;
    g.entries.push_back({0, kind, 0, 0, 0, t, {}});
    return null.create_bind_group(g);
  };
  EXPECT_TRUE(group(gpu::BindingKind::SampledCube, *cube));
  EXPECT_TRUE(group(gpu::BindingKind::SampledCube, 0));
  EXPECT_TRUE(group(gpu::BindingKind::SampledImage, *flat));
  const auto cube_as_2d = group(gpu::BindingKind::SampledImage, *cube);
  // Must stop here on success, since error() is only valid on a failed result.
  ASSERT_FALSE(cube_as_2d);
  EXPECT_EQ(cube_as_2d.error().message, gpu::kCubeBindingMismatch);
  // The mismatch is refused in the other direction too: a flat texture can't stand in for a cube.
  EXPECT_FALSE(group(gpu::BindingKind::SampledCube, *flat));
}
