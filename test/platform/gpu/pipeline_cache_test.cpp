// Pipelines on the Vulkan back-end: compiled on the compile queue so that frames never wait for them,
// and kept in the pipeline cache file between runs (a second run compiles no shader and makes no
// pipeline from scratch; a changed shader source is another key; a damaged file is reported and
// replaced). The validation layers are on; any message fails the test.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "gpu/renderer.hpp"
#include "gpu/shader.hpp"
#include "gpu_fixture.hpp"

namespace {

using gpu::Format;
using gpu::TextureUsage::CopySrc;
using gpu::TextureUsage::RenderTarget;

constexpr const char* kVertex = "embedded://test/cache/full.vert";
constexpr const char* kFragment = "embedded://test/cache/colour.frag";

void register_shaders(const char* colour) {
  auto& reg = gpu::ShaderRegistry::global();
  reg.insert(kVertex,
             "#version 450\nlayout(location = 0) in vec2 position;\n"
             "void main() { gl_Position = vec4(position, 0.5, 1.0); }\n");
  reg.insert(kFragment, std::string("#version 450\nlayout(location = 0) out vec4 o;\nvoid main() { o = vec4(") +
                            colour + "); }\n");
}

// The full-target triangle's pipeline with fragment shader `fragment`.
gpu::RenderPipelineDesc triangle_pipeline(const std::string& fragment) {
  gpu::RenderPipelineDesc d;
  d.vertex_shader = kVertex;
  d.fragment_shader = fragment;
  d.vertex_buffers = {{8, {{0, gpu::VertexFormat::Float32x2, 0}}}};
  d.cull = gpu::CullMode::None;
  d.depth_test = d.depth_write = false;
  return d;
}

// A renderer with the validation layers, its messages kept; skips without an adapter (null).
struct CacheRun {
  std::shared_ptr<ValidationLog> log = std::make_shared<ValidationLog>();
  std::unique_ptr<gpu::Renderer> r;
  explicit CacheRun(std::optional<std::filesystem::path> cache, bool async = true) {
    gpu::RendererDesc d;
    d.backends = gpu::Backends::vulkan();
    d.validation = true;
    d.on_message = [log = log](gpu::MessageSeverity, std::string_view m) { log->add(m); };
    d.pipeline_cache_path = std::move(cache);
    d.async_pipelines = async;
    auto made = gpu::Renderer::create(d);
    if (made) r = std::move(*made);
  }
  // One frame drawing a full-target triangle; the centre texel, captured when asked.
  std::optional<std::array<std::uint8_t, 4>> draw(bool capture) {
    if (!target) {
      target = *r->create_texture({16, 16, 1, Format::Rgba8Unorm, RenderTarget | CopySrc});
      vb = *r->create_buffer({24, gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
      const float tri[6] = {-1, -1, 3, -1, -1, 3};
      EXPECT_TRUE(r->write_buffer(vb, 0, {reinterpret_cast<const std::uint8_t*>(tri), sizeof tri}));
      pipeline = *r->create_render_pipeline(triangle_pipeline(kFragment));
    }
    const gpu::RenderPass pass = pass_drawing(pipeline);
    const gpu::PassTarget c{target, 0};
    auto res = r->render_frame({&pass, 1},
                               capture ? std::span<const gpu::PassTarget>(&c, 1) : std::span<const gpu::PassTarget>());
    EXPECT_TRUE(res) << (res ? "" : res.error().message);
    for (auto& p : res->problems) ADD_FAILURE() << "problem: " << p.message;
    if (!capture || !res || !res->captures.at(0)) return std::nullopt;
    return at(res->captures[0]->texels, 16, 8, 8);
  }
  // A pass over the target, cleared to black, drawing the full-target triangle with `with`.
  gpu::RenderPass pass_drawing(gpu::PipelineId with) const {
    gpu::MeshDraw draw;
    draw.pipeline = with;
    draw.vertex_buffers[0] = {vb, 0};
    draw.vertex_buffer_count = 1;
    draw.count = 3;
    gpu::RenderPass pass;
    pass.target.texture = target;
    pass.clear = std::array<float, 4>{0, 0, 0, 1};
    pass.draws = {draw};
    return pass;
  }
  void expect_no_messages() {
    for (auto& m : log->messages) ADD_FAILURE() << "validation: " << m;
  }
  gpu::TextureId target = 0;
  gpu::BufferId vb = 0;
  gpu::PipelineId pipeline = 0;
};

std::filesystem::path scratch(const char* name) {
  auto dir = std::filesystem::temp_directory_path() / ("sk_pipeline_cache_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto p = dir / name;
  std::filesystem::remove(p);
  return p;
}

TEST(PipelineCache, ASecondRunCompilesNothingAndAChangedSourceIsAnotherKey) {
  const auto path = scratch("cache.bin");
  register_shaders("0.0, 1.0, 0.0, 1.0");
  {
    CacheRun first(path);
    if (!first.r) GTEST_SKIP() << "no Vulkan adapter";
    EXPECT_EQ(first.draw(true), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
    const auto s = first.r->pipeline_stats();
    EXPECT_EQ(s.shader_compiles, 2u);
    EXPECT_EQ(s.from_scratch, 1u);
    EXPECT_EQ(s.cached_shaders_loaded, 0u);
    first.expect_no_messages();
  }
  ASSERT_TRUE(std::filesystem::exists(path)) << "written when the renderer went";
  {
    CacheRun second(path);
    EXPECT_EQ(second.draw(true), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
    const auto s = second.r->pipeline_stats();
    EXPECT_EQ(s.shader_compiles, 0u);
    EXPECT_EQ(s.from_scratch, 0u);
    EXPECT_EQ(s.device_pipelines, 1u);
    EXPECT_GE(s.cached_shaders_loaded, 2u);
    second.expect_no_messages();
  }
  // The fragment source changed under the same path: its SPIR-V is found no more, and the pipeline
  // is made again (from scratch); the vertex shader still comes from the file.
  register_shaders("1.0, 0.0, 0.0, 1.0");
  {
    CacheRun third(path);
    EXPECT_EQ(third.draw(true), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    const auto s = third.r->pipeline_stats();
    EXPECT_EQ(s.shader_compiles, 1u);
    EXPECT_EQ(s.from_scratch, 1u);
    third.expect_no_messages();
  }
  // A damaged file is reported and left to be replaced; the run compiles as a first one would.
  {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "SKPIPECA garbage";
    CacheRun damaged(path);
    EXPECT_EQ(damaged.draw(true), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(damaged.r->pipeline_stats().shader_compiles, 2u);
    ASSERT_EQ(damaged.log->messages.size(), 1u);
    EXPECT_NE(damaged.log->messages[0].find("pipeline cache ignored"), std::string::npos);
  }
  {
    CacheRun after(path);
    EXPECT_EQ(after.draw(true), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(after.r->pipeline_stats().shader_compiles, 0u);
    after.expect_no_messages();
  }
  std::filesystem::remove_all(path.parent_path());
}

// A frame does not wait for the pipeline it asks for: its draw is left out until the compile queue
// has made the pipeline, and a later frame draws it. A frame that captures finishes it first.
TEST(PipelineCache, FramesDoNotWaitForPipelinesBeingCompiled) {
  register_shaders("0.0, 0.0, 1.0, 1.0");
  CacheRun run(std::nullopt);
  if (!run.r) GTEST_SKIP() << "no Vulkan adapter";
  run.draw(false);
  const auto first = run.r->read_texture(run.target);
  ASSERT_TRUE(first);
  EXPECT_EQ(at(*first, 16, 8, 8), (std::array<std::uint8_t, 4>{0, 0, 0, 255})) << "drawn before it was compiled";
  run.r->wait_for_pipelines();
  EXPECT_EQ(run.r->pipeline_stats().pending, 0u);
  run.draw(false);
  const auto second = run.r->read_texture(run.target);
  ASSERT_TRUE(second);
  EXPECT_EQ(at(*second, 16, 8, 8), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  run.expect_no_messages();
}

// A pipeline made for the passes another was made for starts compiling without a frame drawing it, so
// that a draw can move to it once it is ready: its first frame then draws it without waiting. Made like a
// pipeline no frame has drawn with, or like itself, it stays queued.
TEST(PipelineCache, APipelineMadeLikeAnotherIsReadyForItsPassesBeforeItsFirstDraw) {
  register_shaders("0.0, 1.0, 0.0, 1.0");
  CacheRun run(std::nullopt);
  if (!run.r) GTEST_SKIP() << "no Vulkan adapter";
  run.draw(false);
  gpu::RenderPipelineDesc d = triangle_pipeline(kFragment);
  d.defines = {{"ANOTHER", "1"}};
  const auto variant = run.r->create_render_pipeline(d);
  ASSERT_TRUE(variant);
  d.defines = {{"UNDRAWN", "1"}};
  const auto undrawn = run.r->create_render_pipeline(d);
  ASSERT_TRUE(undrawn);
  run.r->prepare_render_pipeline_like(*variant, *variant);
  run.r->prepare_render_pipeline_like(*variant, *undrawn);
  EXPECT_EQ(run.r->render_pipeline_state(*variant), gpu::PipelineState::Queued);
  run.r->prepare_render_pipeline_like(*variant, run.pipeline);
  const auto state = run.r->render_pipeline_state(*variant);
  EXPECT_TRUE(state == gpu::PipelineState::Compiling || state == gpu::PipelineState::Ready);
  run.r->wait_for_pipelines();
  EXPECT_EQ(run.r->render_pipeline_state(*variant), gpu::PipelineState::Ready);
  const gpu::RenderPass pass = run.pass_drawing(*variant);
  ASSERT_TRUE(run.r->render_frame({&pass, 1}, {}));
  const auto drawn = run.r->read_texture(run.target);
  ASSERT_TRUE(drawn);
  EXPECT_EQ(at(*drawn, 16, 8, 8), (std::array<std::uint8_t, 4>{0, 255, 0, 255})) << "drawn in its first frame";
  run.expect_no_messages();
}

TEST(PipelineCache, ARenderPipelinesStateFollowsItsCompile) {
  register_shaders("0.0, 1.0, 0.0, 1.0");
  gpu::ShaderRegistry::global().insert("embedded://test/cache/broken.frag",
                                       "#version 450\nlayout(location = 0) out vec4 o;\nvoid main() { o = nope; }\n");
  CacheRun run(std::nullopt);
  if (!run.r) GTEST_SKIP() << "no Vulkan adapter";
  EXPECT_EQ(run.r->render_pipeline_state(999'999), gpu::PipelineState::Unknown);
  run.draw(false);
  const auto drawn = run.r->render_pipeline_state(run.pipeline);
  EXPECT_TRUE(drawn == gpu::PipelineState::Compiling || drawn == gpu::PipelineState::Ready);
  run.r->wait_for_pipelines();
  EXPECT_EQ(run.r->render_pipeline_state(run.pipeline), gpu::PipelineState::Ready);

  // A pipeline no frame has drawn with is queued; one whose shader does not compile fails as a shader's.
  const auto broken = run.r->create_render_pipeline(triangle_pipeline("embedded://test/cache/broken.frag"));
  ASSERT_TRUE(broken);
  EXPECT_EQ(run.r->render_pipeline_state(*broken), gpu::PipelineState::Queued);
  const gpu::RenderPass pass = run.pass_drawing(*broken);
  ASSERT_TRUE(run.r->render_frame({&pass, 1}, {}));
  run.r->wait_for_pipelines();
  EXPECT_EQ(run.r->render_pipeline_state(*broken), gpu::PipelineState::ShaderFailed);
  EXPECT_EQ(run.r->render_pipeline_state(run.pipeline), gpu::PipelineState::Ready) << "the other one stays made";
  run.expect_no_messages();
}

}  // namespace
