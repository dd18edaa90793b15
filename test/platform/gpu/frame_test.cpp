// Frames in flight and mesh draws through the GPU layer: uploads recorded into the frame being made,
// objects destroyed while frames may still use them, the staging ring, buffers, bind groups and render
// pipelines. On Vulkan the validation layers are on; any message fails the test.

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <optional>
#include <set>

#include "gpu/null_backend.hpp"
#include "gpu/shader.hpp"
#include "gpu_fixture.hpp"

namespace {

using gpu::Format;
using gpu::TextureUsage::CopyDst;
using gpu::TextureUsage::CopySrc;
using gpu::TextureUsage::RenderTarget;
using gpu::TextureUsage::Sampled;

template <class T>
std::span<const std::uint8_t> bytes_of(const T& v) {
  return {reinterpret_cast<const std::uint8_t*>(&v), sizeof v};
}

// Frames go out without waiting for the GPU; each frame's texture upload is seen by that frame's draw.
TEST_F(VulkanTest, UploadsBetweenFramesAreSeenByTheirFrame) {
  auto target = renderer_->create_texture({16, 16, 1, Format::Rgba8Unorm, RenderTarget | CopySrc});
  auto tex = renderer_->create_texture({4, 4, 1, Format::Rgba8Unorm, Sampled | CopyDst});
  ASSERT_TRUE(target && tex);
  const gpu::PassTarget capture{*target, 0};
  for (std::uint8_t k = 1; k <= 6; ++k) {
    ASSERT_TRUE(renderer_->write_texture(*tex, 0, {0, 0, 4, 4}, solid(4, 4, {std::uint8_t(40 * k), 0, 0, 255})));
    // A second, smaller write in the same frame lands over the first.
    ASSERT_TRUE(renderer_->write_texture(*tex, 0, {0, 0, 2, 4}, solid(2, 4, {0, std::uint8_t(40 * k), 0, 255})));
    gpu::RenderPass pass;
    pass.target.texture = *target;
    pass.clear = std::array<float, 4>{0, 0, 0, 1};
    pass.quads.push_back({0, 0, 16, 16, 0, 0, 1, 1, {1, 1, 1, 1}, *tex, {}});
    // Only every third frame is read back (and waited for).
    auto r =
        renderer_->render_frame({&pass, 1}, k % 3 == 0 ? std::span(&capture, 1) : std::span<const gpu::PassTarget>{});
    ASSERT_TRUE(r) << r.error().message;
    if (k % 3 == 0) {
      ASSERT_TRUE(r->captures.at(0));
      const auto& px = r->captures[0]->texels;
      EXPECT_EQ(at(px, 16, 2, 8), (std::array<std::uint8_t, 4>{0, std::uint8_t(40 * k), 0, 255}));
      EXPECT_EQ(at(px, 16, 13, 8), (std::array<std::uint8_t, 4>{std::uint8_t(40 * k), 0, 0, 255}));
    }
  }
}

// With pass timing on, the times of a finished frame come back per recorded pass, in frame order and
// by label, without any frame waiting for the GPU; a pass the frame leaves out has no entry. Off, none.
TEST_F(VulkanTest, PassTimingReportsEachRecordedPassOfAFinishedFrame) {
  ASSERT_TRUE(renderer_->set_pass_timing(true)) << "the device has no timestamps";
  auto target = renderer_->create_texture({64, 64, 1, Format::Rgba8Unorm, RenderTarget | Sampled});
  ASSERT_TRUE(target);
  gpu::RenderPass clear;
  clear.label = "clear";
  clear.target.texture = *target;
  clear.clear = std::array<float, 4>{0, 0, 0, 1};
  gpu::RenderPass quads = clear;
  quads.label = "quads";
  quads.clear.reset();
  for (int i = 0; i < 8; ++i) quads.quads.push_back({0, 0, 64, 64, 0, 0, 1, 1, {1, 0, 0, 0.5f}, 0, {}});
  gpu::RenderPass missing;
  missing.label = "no target";
  const gpu::RenderPass passes[] = {clear, missing, quads};
  std::optional<gpu::FrameTimings> timings;
  for (int frame = 0; frame < 200 && !timings; ++frame) {
    ASSERT_TRUE(renderer_->render_frame(passes, {}));
    timings = renderer_->pass_timings();
  }
  ASSERT_TRUE(timings) << "no timed frame finished";
  EXPECT_GT(timings->frame, 0u);
  ASSERT_EQ(timings->passes.size(), 2u);
  EXPECT_EQ(timings->passes[0].label, "clear");
  EXPECT_EQ(timings->passes[1].label, "quads");
  double sum = 0;
  for (auto& p : timings->passes) {
    EXPECT_GE(p.gpu_ms, 0.0);
    sum += p.gpu_ms;
  }
  EXPECT_GE(timings->gpu_ms + 1e-6, sum);
  EXPECT_EQ(renderer_->frame_stats().stall_waits, 0u);
  // Sampled: of the frames submitted after the switch, only those whose serial is a multiple of the
  // period are timed.
  ASSERT_TRUE(renderer_->set_pass_timing(true, 4));
  const std::uint64_t switched = renderer_->frame_stats().frames;
  std::set<std::uint64_t> timed;
  for (int frame = 0; frame < 200 && timed.size() < 3; ++frame) {
    ASSERT_TRUE(renderer_->render_frame(passes, {}));
    if (auto t = renderer_->pass_timings(); t && t->frame > switched) timed.insert(t->frame);
  }
  ASSERT_EQ(timed.size(), 3u) << "no sampled frame finished";
  for (auto serial : timed) EXPECT_EQ(serial % 4, 0u) << serial;
  renderer_->set_pass_timing(false);
  EXPECT_FALSE(renderer_->pass_timings());
  EXPECT_FALSE(gpu::create_null_renderer()->set_pass_timing(true));
}

// Destroying a texture or buffer a frame in flight still uses needs no idle wait (the validation layers
// would report an object destroyed while in use); its memory is back once that frame is done. A bind
// group naming the destroyed texture is left out of later frames.
TEST_F(VulkanTest, ObjectsDestroyedInFlightAreReleasedAfterTheirFrames) {
  auto target = renderer_->create_texture({16, 16, 1, Format::Rgba8Unorm, RenderTarget | CopySrc});
  ASSERT_TRUE(target);
  ASSERT_TRUE(renderer_->render_frame({}, {}));
  const auto before = renderer_->memory().used_bytes;
  auto tex = renderer_->create_texture({64, 64, 1, Format::Rgba8Unorm, Sampled | CopyDst});
  auto buf = renderer_->create_buffer({4096, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  ASSERT_TRUE(tex && buf);
  ASSERT_TRUE(renderer_->write_texture(*tex, 0, {0, 0, 64, 64}, solid(64, 64, {9, 9, 9, 255})));
  ASSERT_TRUE(renderer_->write_buffer(*buf, 0, std::vector<std::uint8_t>(4096, 7)));
  gpu::RenderPass pass;
  pass.target.texture = *target;
  pass.quads.push_back({0, 0, 16, 16, 0, 0, 1, 1, {1, 1, 1, 1}, *tex, {}});
  ASSERT_TRUE(renderer_->render_frame({&pass, 1}, {}));
  renderer_->destroy_texture(*tex);
  renderer_->destroy_buffer(*buf);
  EXPECT_GT(renderer_->memory().used_bytes, before) << "released only after the frames that may use them";
  pass.quads.clear();
  for (std::uint32_t i = 0; i <= gpu::kFramesInFlight; ++i) ASSERT_TRUE(renderer_->render_frame({&pass, 1}, {}));
  EXPECT_EQ(renderer_->memory().used_bytes, before);
}

// Uploads beyond the staging ring's size in one frame get room of their own; the ring then grows once
// instead of allocating every frame.
TEST_F(VulkanTest, StagingRingGrowsForLargeFrames) {
  auto tex = renderer_->create_texture({1024, 1024, 1, Format::Rgba8Unorm, Sampled | CopyDst | CopySrc});
  ASSERT_TRUE(tex);
  std::vector<std::uint8_t> texels(1024u * 1024 * 4);
  for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
  std::uint64_t reserved = 0;
  for (int frame = 0; frame < 6; ++frame) {
    // Two 4 MiB uploads a frame.
    ASSERT_TRUE(renderer_->write_texture(*tex, 0, {0, 0, 1024, 1024}, texels));
    ASSERT_TRUE(renderer_->write_texture(*tex, 0, {0, 0, 1024, 1024}, texels));
    ASSERT_TRUE(renderer_->render_frame({}, {}));
    if (frame == 3) {
      reserved = renderer_->memory().reserved_bytes;
    } else if (frame > 3) {
      EXPECT_EQ(renderer_->memory().reserved_bytes, reserved);
    }
  }
  auto back = renderer_->read_texture(*tex);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, texels);
}

// A triangle from a vertex buffer, coloured by a uniform in a bind group, drawn with a render pipeline
// made from test shaders; equal descriptions share one pipeline.
struct TrianglePipeline {
  static void register_shaders() {
    auto& reg = gpu::ShaderRegistry::global();
    reg.insert("embedded://test/triangle.vert",
               "#version 450\nlayout(location = 0) in vec2 position;\n"
               "void main() { gl_Position = vec4(position, 0.5, 1.0); }\n");
    reg.insert("embedded://test/triangle.frag",
               "#version 450\nlayout(set = 0, binding = 0) uniform Colour { vec4 colour; } u;\n"
               "layout(location = 0) out vec4 o;\nvoid main() { o = u.colour; }\n");
  }
  static gpu::RenderPipelineDesc desc() {
    gpu::RenderPipelineDesc d;
    d.vertex_shader = "embedded://test/triangle.vert";
    d.fragment_shader = "embedded://test/triangle.frag";
    d.vertex_buffers = {{8, {{0, gpu::VertexFormat::Float32x2, 0}}}};
    d.bind_group_layouts = {{{0, gpu::BindingKind::UniformBuffer}}};
    d.cull = gpu::CullMode::None;
    return d;
  }
};

// Dispatches of one pass that each add to the same buffer: every one sees the one before, and the
// barriers between them name only what compute stages access.
TEST_F(VulkanTest, DispatchesWritingOneBufferInTurnSeeEachOthersWrites) {
  gpu::ShaderRegistry::global().insert("embedded://test/gpu/add_to_buffer.comp", R"(#version 460
layout(local_size_x = 4) in;
layout(std430, set = 0, binding = 0) buffer Values { uint values[]; };
layout(push_constant) uniform Add { uint amount; } add;
void main() { values[gl_GlobalInvocationID.x] = values[gl_GlobalInvocationID.x] * 2u + add.amount; }
)");
  auto& rd = *renderer_;
  const std::uint32_t start[4] = {1, 2, 3, 4};
  auto values = rd.create_buffer(
      {sizeof start, gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst | gpu::BufferUsage::CopySrc});
  ASSERT_TRUE(values);
  ASSERT_TRUE(rd.write_buffer(*values, 0, bytes_of(start)));
  const std::pair<std::uint32_t, gpu::BufferId> bound[] = {{0, *values}};
  const StorageCompute c = ready_storage_compute(rd, "embedded://test/gpu/add_to_buffer.comp", bound, 4);
  ASSERT_TRUE(c.pipeline);
  gpu::RenderPass pass;
  pass.label = "add_in_turn";
  pass.compute = true;
  for (std::uint32_t amount : {10u, 100u}) {
    gpu::ComputeDispatch d;
    d.pipeline = c.pipeline;
    d.bind_groups[0] = c.group;
    d.bind_group_count = 1;
    std::memcpy(d.push_constants.data(), &amount, 4);
    d.push_constant_bytes = 4;
    d.accesses.push_back({*values, 0, gpu::Access::ReadWrite});
    pass.dispatches.push_back(std::move(d));
  }
  auto readback = rd.read_buffer_later(*values, 0, sizeof start);
  ASSERT_TRUE(readback);
  ASSERT_TRUE(rd.render_frame(std::vector<gpu::RenderPass>{pass}, {}));
  gpu::BufferReadback got;
  for (int frame = 0; frame < 8 && got.state != gpu::BufferReadback::State::Ready; ++frame) {
    ASSERT_TRUE(rd.wait_for_submitted(60'000'000'000ull));
    got = rd.take_readback(*readback);
    ASSERT_NE(got.state, gpu::BufferReadback::State::Unknown);
    if (got.state != gpu::BufferReadback::State::Ready) {
      ASSERT_TRUE(rd.render_frame({}, {}));
    }
  }
  ASSERT_EQ(got.bytes.size(), sizeof start);
  std::uint32_t out[4];
  std::memcpy(out, got.bytes.data(), sizeof out);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], (start[i] * 2 + 10) * 2 + 100) << i;
  rd.destroy_bind_group(c.group);
  rd.destroy_buffer(*values);
}

// An indirect dispatch runs as many groups as an earlier dispatch of the same pass wrote into its record
// (the barrier before it covers the indirect read), and a pass whose dispatches are labelled is timed in
// one part per labelled run.
TEST_F(VulkanTest, AnIndirectDispatchRunsTheGroupsAnEarlierDispatchCountedAndLabelledDispatchesAreTimedApart) {
  gpu::ShaderRegistry::global().insert("embedded://test/gpu/indirect.comp", R"(#version 460
layout(local_size_x = 1) in;
layout(std430, set = 0, binding = 0) buffer Counts { uint counts[3]; };
layout(std430, set = 0, binding = 1) buffer Marks { uint marks[]; };
layout(push_constant) uniform Mode { uint count_groups; } mode;
void main() {
  if (mode.count_groups != 0u) {
    counts[0] = mode.count_groups;
    counts[1] = 1u;
    counts[2] = 1u;
  } else {
    marks[gl_WorkGroupID.x] += 1u;
  }
}
)");
  auto& rd = *renderer_;
  ASSERT_TRUE(rd.set_pass_timing(true));
  namespace use = gpu::BufferUsage;
  auto counts = rd.create_buffer({12, use::Storage | use::CopyDst | use::Indirect});
  auto marks = rd.create_buffer({8 * 4, use::Storage | use::CopyDst | use::CopySrc});
  ASSERT_TRUE(counts && marks);
  const std::uint32_t zero[8] = {};
  ASSERT_TRUE(rd.write_buffer(*counts, 0, std::span(reinterpret_cast<const std::uint8_t*>(zero), 12)));
  ASSERT_TRUE(rd.write_buffer(*marks, 0, bytes_of(zero)));
  const std::pair<std::uint32_t, gpu::BufferId> bound[] = {{0, *counts}, {1, *marks}};
  const StorageCompute c = ready_storage_compute(rd, "embedded://test/gpu/indirect.comp", bound, 4);
  ASSERT_TRUE(c.pipeline);

  gpu::RenderPass pass;
  pass.label = "indirect";
  pass.compute = true;
  for (const std::uint32_t groups : {3u, 0u}) {
    gpu::ComputeDispatch d;
    d.pipeline = c.pipeline;
    d.bind_groups[0] = c.group;
    d.bind_group_count = 1;
    std::memcpy(d.push_constants.data(), &groups, 4);
    d.push_constant_bytes = 4;
    d.label = groups ? "count" : "mark";
    if (groups) {
      d.accesses.push_back({*counts, 0, gpu::Access::Write});
    } else {
      d.x = 8;  // ignored: the record holds 3
      d.indirect = *counts;
      d.accesses.push_back({*marks, 0, gpu::Access::ReadWrite});
    }
    pass.dispatches.push_back(std::move(d));
  }
  const auto got = pass_and_read(rd, pass, *marks, sizeof zero);
  ASSERT_EQ(got.size(), sizeof zero);
  std::uint32_t out[8];
  std::memcpy(out, got.data(), sizeof out);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], i < 3 ? 1u : 0u) << i;

  std::optional<gpu::FrameTimings> timings;
  for (int frame = 0; frame < 200 && !timings; ++frame) {
    ASSERT_TRUE(rd.render_frame(std::vector<gpu::RenderPass>{pass}, {}));
    timings = rd.pass_timings();
  }
  ASSERT_TRUE(timings) << "no timed frame finished";
  ASSERT_EQ(timings->passes.size(), 2u);
  EXPECT_EQ(timings->passes[0].label, "count");
  EXPECT_EQ(timings->passes[1].label, "mark");
  rd.set_pass_timing(false);
  rd.destroy_bind_group(c.group);
  rd.destroy_buffer(*counts);
  rd.destroy_buffer(*marks);
}

// A texture that a compute pass reads through a storage binding goes back to the sampled layout for the
// draws after it, as one the pass wrote does (the validation layers report a draw that samples it in the
// general layout).
TEST_F(VulkanTest, ATextureReadThroughAStorageBindingIsSampledByALaterDraw) {
  gpu::ShaderRegistry::global().insert("embedded://test/gpu/read_image.comp", R"(#version 460
layout(local_size_x = 1) in;
layout(rgba8, set = 0, binding = 0) uniform readonly image2D source;
layout(std430, set = 0, binding = 1) buffer Out { vec4 texel; };
void main() { texel = imageLoad(source, ivec2(1, 1)); }
)");
  auto& rd = *renderer_;
  auto tex = rd.create_texture({4, 4, 1, Format::Rgba8Unorm, Sampled | CopyDst | gpu::TextureUsage::Storage});
  auto target = rd.create_texture({8, 8, 1, Format::Rgba8Unorm, RenderTarget | CopySrc});
  auto out = rd.create_buffer({16, gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc});
  ASSERT_TRUE(tex && target && out);
  ASSERT_TRUE(rd.write_texture(*tex, 0, {0, 0, 4, 4}, solid(4, 4, {200, 100, 50, 255})));
  gpu::ComputePipelineDesc pd;
  pd.shader = "embedded://test/gpu/read_image.comp";
  pd.bind_group_layouts = {{{0, gpu::BindingKind::StorageImage}, {1, gpu::BindingKind::StorageBuffer}}};
  auto pipeline = rd.create_compute_pipeline(pd);
  auto group = rd.create_bind_group({{{0, gpu::BindingKind::StorageImage, 0, 0, 0, *tex, {}},
                                      {1, gpu::BindingKind::StorageBuffer, *out, 0, 0, 0, {}}}});
  ASSERT_TRUE(pipeline && group);
  rd.compute_pipeline_ready(*pipeline);
  rd.wait_for_pipelines();
  ASSERT_TRUE(rd.compute_pipeline_ready(*pipeline));
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    std::vector<gpu::RenderPass> passes(2);
    passes[0].label = "read_through_storage";
    passes[0].compute = true;
    gpu::ComputeDispatch d;
    d.pipeline = *pipeline;
    d.bind_groups[0] = *group;
    d.bind_group_count = 1;
    d.accesses = {{0, *tex, gpu::Access::Read}, {*out, 0, gpu::Access::Write}};
    passes[0].dispatches.push_back(std::move(d));
    passes[1].target.texture = *target;
    passes[1].clear = std::array<float, 4>{0, 0, 0, 1};
    passes[1].quads.push_back({0, 0, 8, 8, 0, 0, 1, 1, {1, 1, 1, 1}, *tex, {}});
    const gpu::PassTarget capture{*target, 0};
    auto r = rd.render_frame(passes, {&capture, 1});
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_TRUE(r->captures.at(0));
    EXPECT_EQ(at(r->captures[0]->texels, 8, 4, 4), (std::array<std::uint8_t, 4>{200, 100, 50, 255}));
  }
  rd.destroy_bind_group(*group);
  rd.destroy_buffer(*out);
}

TEST_F(VulkanTest, MeshDrawsWithBuffersBindGroupsAndCachedPipelines) {
  TrianglePipeline::register_shaders();
  auto target = renderer_->create_texture({32, 32, 1, Format::Rgba8Unorm, RenderTarget | CopySrc});
  auto vb = renderer_->create_buffer({24, gpu::BufferUsage::Vertex});
  auto ub = renderer_->create_buffer({16, gpu::BufferUsage::Uniform});
  ASSERT_TRUE(target && vb && ub);
  const float tri[6] = {-1, -1, 3, -1, -1, 3};  // covers the whole target
  const float colour[4] = {0.2f, 0.6f, 1.0f, 1.0f};
  ASSERT_TRUE(renderer_->write_buffer(*vb, 0, bytes_of(tri)));
  ASSERT_TRUE(renderer_->write_buffer(*ub, 0, bytes_of(colour)));
  auto group = renderer_->create_bind_group({{{0, gpu::BindingKind::UniformBuffer, *ub, 0, 0, 0, {}}}});
  ASSERT_TRUE(group);
  auto pipeline = renderer_->create_render_pipeline(TrianglePipeline::desc());
  ASSERT_TRUE(pipeline);
  EXPECT_EQ(*renderer_->create_render_pipeline(TrianglePipeline::desc()), *pipeline);
  auto blended = TrianglePipeline::desc();
  blended.blend = gpu::BlendMode::Alpha;
  EXPECT_NE(*renderer_->create_render_pipeline(blended), *pipeline);
  EXPECT_FALSE(renderer_->create_bind_group({{{0, gpu::BindingKind::UniformBuffer, *ub, 8, 16, 0, {}}}}))
      << "range leaves the buffer";

  gpu::MeshDraw d;
  d.pipeline = *pipeline;
  d.bind_groups[0] = *group;
  d.bind_group_count = 1;
  d.vertex_buffers[0] = {*vb, 0};
  d.vertex_buffer_count = 1;
  d.count = 3;
  const gpu::PassTarget capture{*target, 0};
  for (std::uint32_t samples : {1u, 4u}) {
    SCOPED_TRACE(samples);
    gpu::RenderPass pass;
    pass.target.texture = *target;
    pass.clear = std::array<float, 4>{0, 0, 0, 1};
    pass.samples = samples;
    pass.draws = {d};
    auto r = renderer_->render_frame({&pass, 1}, {&capture, 1});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(at(r->captures.at(0)->texels, 32, 16, 16), (std::array<std::uint8_t, 4>{51, 153, 255, 255}));
  }
  // Once the uniform buffer is gone, the group names a dead buffer and its draw is left out.
  renderer_->destroy_buffer(*ub);
  gpu::RenderPass pass;
  pass.target.texture = *target;
  pass.clear = std::array<float, 4>{0, 0, 0, 1};
  pass.draws = {d};
  auto r = renderer_->render_frame({&pass, 1}, {&capture, 1});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(at(r->captures.at(0)->texels, 32, 16, 16), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
}

// The Null back-end records the draws a device would record and leaves out those naming dead objects.
TEST(GpuNull, RecordsLiveMeshDrawsOnly) {
  gpu::NullRenderer r;
  auto vb = *r.create_buffer({24, gpu::BufferUsage::Vertex});
  auto ub = *r.create_buffer({16, gpu::BufferUsage::Uniform});
  auto tex = *r.create_texture({1, 1, 1, Format::Rgba8Unorm, Sampled | CopyDst});
  auto group = *r.create_bind_group({{{0, gpu::BindingKind::UniformBuffer, ub, 0, 0, 0, {}}}});
  auto textured = *r.create_bind_group({{{0, gpu::BindingKind::SampledImage, 0, 0, 0, tex, {}}}});
  auto desc = TrianglePipeline::desc();
  auto pipeline = *r.create_render_pipeline(desc);
  EXPECT_EQ(*r.create_render_pipeline(desc), pipeline);
  desc.bind_group_layouts = {{{0, gpu::BindingKind::SampledImage}}};
  auto textured_pipeline = *r.create_render_pipeline(desc);
  ASSERT_TRUE(r.write_buffer(ub, 4, std::vector<std::uint8_t>(12, 1)));
  EXPECT_FALSE(r.write_buffer(ub, 8, std::vector<std::uint8_t>(12, 1)));
  EXPECT_EQ(r.buffer_writes(), (std::deque<gpu::NullRenderer::BufferWrite>{{ub, 4, 12, 0}}));

  gpu::MeshDraw live;
  live.pipeline = pipeline;
  live.bind_groups[0] = group;
  live.bind_group_count = 1;
  live.vertex_buffers[0] = {vb, 0};
  live.vertex_buffer_count = 1;
  live.count = 3;
  auto wrong_layout = live;
  wrong_layout.bind_groups[0] = textured;
  auto tex_draw = live;
  tex_draw.pipeline = textured_pipeline;
  tex_draw.bind_groups[0] = textured;
  auto surface = *r.create_surface(nullptr, 8, 8);
  gpu::RenderPass pass;
  pass.target.surface = surface;
  pass.draws = {live, wrong_layout, tex_draw};
  ASSERT_TRUE(r.render_frame({&pass, 1}, {}));
  EXPECT_EQ(r.frames().back().passes[0].draws, (std::vector<gpu::MeshDraw>{live, tex_draw}));
  r.destroy_texture(tex);
  r.destroy_buffer(vb);
  ASSERT_TRUE(r.render_frame({&pass, 1}, {}));
  EXPECT_TRUE(r.frames().back().passes[0].draws.empty());
  EXPECT_EQ(r.frame_count(), 2u);
  r.clear_frames();
  EXPECT_TRUE(r.frames().empty());
  EXPECT_TRUE(r.buffer_writes().empty());
}

// The record keeps the last frames, the buffer writes made during them and each texture's last writes.
TEST(NullFrames, TheRecordKeepsTheLastFramesAndTheirWritesOnly) {
  gpu::NullRenderer r(gpu::NullRenderer::Options{.kept_frames = 2, .kept_texture_writes = 2});
  auto ub = *r.create_buffer({16, gpu::BufferUsage::Uniform});
  auto tex = *r.create_texture({4, 4, 1, Format::Rgba8Unorm, Sampled | CopyDst});
  auto surface = *r.create_surface(nullptr, 8, 8);
  gpu::RenderPass pass;
  pass.target.surface = surface;
  for (std::uint8_t frame = 0; frame < 3; ++frame) {
    ASSERT_TRUE(r.write_buffer(ub, 0, std::vector<std::uint8_t>(4, frame)));
    ASSERT_TRUE(r.write_texture(tex, 0, {frame, 0, 1, 1}, std::vector<std::uint8_t>(4, frame)));
    pass.clear = {static_cast<float>(frame), 0, 0, 1};
    ASSERT_TRUE(r.render_frame({&pass, 1}, {}));
  }
  EXPECT_EQ(r.frame_count(), 3u);
  ASSERT_EQ(r.frames().size(), 2u);
  EXPECT_EQ((*r.frames().front().passes.at(0).clear)[0], 1.0f) << "the oldest frame is forgotten";
  EXPECT_EQ((*r.frames().back().passes.at(0).clear)[0], 2.0f);
  EXPECT_EQ(r.buffer_writes(), (std::deque<gpu::NullRenderer::BufferWrite>{{ub, 0, 4, 1}, {ub, 0, 4, 2}}));
  EXPECT_EQ(r.writes(tex), (std::vector<gpu::Rect>{{1, 0, 1, 1}, {2, 0, 1, 1}}));
  EXPECT_EQ((*r.buffer_bytes(ub))[0], 2) << "the bytes themselves stay";
}

}  // namespace
