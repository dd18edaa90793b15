#pragma once
// The post-processing chain's render-world state, shared by its sources: the extracted camera settings,
// each view's GPU side, the helpers the chain's passes are built of, and the chain's nodes in order.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/core_pipeline/post.hpp"

namespace engine::inline core_pipeline::detail {

constexpr const char* kShaders = "embedded://engine/core_pipeline/shaders/";

struct PostParams {
  float a[4] = {0, 0, 0, 0};
  float b[4] = {0, 0, 0, 0};
};

// ---- extracted

struct CameraPost {
  bool hdr = false;
  Tonemapping tonemapping = Tonemapping::None;
  std::optional<AssetId<Image>> lut;
  std::optional<Bloom> bloom;
  std::optional<Fxaa> fxaa;
  std::optional<SmaaSettings> smaa;
  std::optional<ContrastAdaptiveSharpening> cas;
  std::optional<TemporalAntiAliasing> taa;
  Vec2 jitter{};  // pixels
};
struct ExtractedPost {
  std::unordered_map<std::uint64_t, CameraPost> cameras;
  detail::CheckedCameraSettings<SmaaSettings, int> smaa;
  bool bloom_compute = true;  // BloomLevels::compute
};

using PostTrigger = std::function<std::optional<FullscreenInputs>(ecs::World&, ecs::Entity)>;
struct PostTriggers {
  std::vector<PostTrigger> triggers;
};

// ---- GPU side

struct BloomChain {
  std::uint32_t width = 0, height = 0, max_mip = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
  std::vector<gpu::TextureId> down, up;
};
struct TaaHistory {
  std::uint32_t width = 0, height = 0;
  gpu::TextureId texture[2] = {0, 0};
  int written = -1;          // the history texture last written; -1: none yet
  std::uint32_t frames = 0;  // frames blended into the history since it started over
};
struct SmaaTextures {
  std::uint32_t width = 0, height = 0;
  gpu::TextureId edges = 0, weights = 0;
  gpu::TextureId edge_depth = 0;  // 1 where the edges pass found an edge, else 0
};
// Bloom's composite waits for the next pass of the chain: tone mapping takes it into its own pass (one
// fullscreen pass fewer); any other pass draws it first as a pass of its own.
struct PendingBloom {
  gpu::TextureId finest = 0;  // the finest mip of the summed chain
  PostParams params;          // the composite's: intensity, weights' total, additive; the mip's texel size
};
// A scene material waits for the next pass of the chain that reads the colour (scene_material_pass).
struct PendingSceneMaterial {
  std::string label;
  std::string fragment_shader;  // its own pass
  detail::SceneMaterialShaders shaders;
  std::vector<std::uint8_t> uniform;
  gpu::BufferId buffer = 0;  // the uniform, as the passes that evaluate it bind it
  gpu::TextureId depth = 0;
};
// The bindings of a waiting scene material in the passes that evaluate it.
constexpr std::uint32_t kSceneDepthBinding = 6, kSceneUniformBinding = 7;
// This frame's tone mapping pass, while a pointwise material can still be evaluated in it: its index in
// the view's passes and what its pipeline and bind group were made of.
struct ToneMappingPass {
  std::size_t index = 0;
  std::vector<std::pair<std::string, std::string>> defines;
  std::uint32_t textures = 0;
  std::vector<gpu::BindGroupEntry> entries;
  std::string scene;  // the scene material it evaluates first (its shader); none: empty
};
struct ViewState {
  BloomChain bloom;
  std::optional<ToneMappingPass> tonemapping;
  std::optional<PendingBloom> bloom_composite;
  std::optional<PendingSceneMaterial> scene_material;
  TaaHistory taa;
  SmaaTextures smaa;
  gpu::PassTarget output;
  std::vector<gpu::QuadDraw> quads;                         // the interface, drawn over the output
  std::unordered_map<std::string, CachedBindGroup> groups;  // by pass
  std::unordered_map<std::string, gpu::BufferId> uniforms;  // fullscreen materials' blocks, by pass
  std::unordered_map<std::string, std::vector<std::uint8_t>> uniform_bytes;
  // A camera that does not clear draws over what its target holds: its texture starts transparent, the
  // chain keeps the alpha, and the output pass blends it over the target.
  bool overlay = false;
  // The number of this frame's passes after the main pass when the last one added was a built-in pass that
  // writes the whole next texture opaque (alpha 1), as the copy into the output does; 0: none.
  std::size_t opaque_pass = 0;
  // The tone mapping pass with a pointwise material folded in, when it was opaque before the fold and is
  // the last pass added (its number, as opaque_pass counts): the output pass can take a variant of its
  // pipeline that writes alpha 1, as the copy would have, and let it write the output. 0: none.
  std::size_t folded_pass = 0;
  std::string folded_shader;  // that pass's shader; its defines and scene material in `tonemapping_folded`
  std::optional<ToneMappingPass> tonemapping_folded;
  bool seen = false;
};
struct PostState {
  std::unordered_map<std::uint64_t, ViewState> views;
  std::map<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>, gpu::PipelineId> pipelines;
  std::unordered_set<std::string> warned;
  // Bloom's dispatch of its smallest mips: its pipeline (0: none made yet) and the texels its shared
  // memory holds on this device (0: no dispatch here; none: not looked at yet).
  gpu::PipelineId bloom_levels = 0;
  std::optional<std::uint32_t> bloom_shared_texels;
  // The dispatches of bloom's three finest levels, by shader (0: it could not be made).
  std::map<std::string, gpu::PipelineId> bloom_down;
};

// A fullscreen pass's depth test against a depth target of the pass's own (none: no depth attachment).
struct PostDepth {
  gpu::DepthCompare compare = gpu::DepthCompare::NearerOrEqual;
  bool write = false;
};

// ---- building the chain's passes

gpu::SamplerDesc linear_clamp();
gpu::SamplerDesc nearest_clamp();
std::optional<gpu::PipelineId> post_pipeline(ecs::World& render, gpu::Renderer& r, PostState& state,
                                             const std::string& fragment,
                                             std::vector<std::pair<std::string, std::string>> defines,
                                             std::uint32_t textures, bool uniform,
                                             const std::vector<std::uint32_t>& more_textures = {},
                                             bool push_too = false, std::optional<PostDepth> depth = std::nullopt,
                                             const std::vector<std::uint32_t>& more_uniforms = {});
std::optional<gpu::PipelineId> scene_post_pipeline(ecs::World& render, gpu::Renderer& r, PostState& state,
                                                   const std::string& fragment,
                                                   std::vector<std::pair<std::string, std::string>> defines,
                                                   std::uint32_t textures, bool uniform, bool push_too = false);
gpu::BindGroupEntry sampled(std::uint32_t binding, gpu::TextureId t, gpu::SamplerDesc s = linear_clamp());
bool add_pass(RenderNodeContext& ctx, ViewState& vs, std::string label, gpu::PassTarget target,
              gpu::PipelineId pipeline, std::vector<gpu::BindGroupEntry> entries, const PostParams* params);
void scene_entries(std::vector<gpu::BindGroupEntry>& entries, const PendingSceneMaterial& scene);
// Destroys the texture `t` holds, if any, and makes it anew as a render target at the size; false (reported)
// when the device refuses it.
bool remake_texture(ecs::World& render, gpu::Renderer& r, gpu::TextureId& t, std::uint32_t w, std::uint32_t h,
                    gpu::Format f, std::uint32_t extra_usage = 0);

// ---- the chain's nodes

struct NodeEnv {
  ViewTarget* target;
  ViewState* state;
  const CameraPost* post;
  PostState* post_state;
};

std::optional<NodeEnv> env_of(RenderNodeContext& ctx, bool takes_bloom = false, bool takes_scene = false);

void taa_node(RenderNodeContext& ctx);
void bloom_node(RenderNodeContext& ctx);
void tonemapping_node(RenderNodeContext& ctx);
void fxaa_node(RenderNodeContext& ctx);
void smaa_node(RenderNodeContext& ctx);
void cas_node(RenderNodeContext& ctx);
void upscale_node(RenderNodeContext& ctx);

// The chain's nodes in their order: the graph is built from it, and fullscreen materials find the label
// that follows theirs in it.
constexpr std::pair<std::string_view, void (*)(RenderNodeContext&)> kChain[] = {
    {post_labels::kTaa, &taa_node},
    {post_labels::kBloom, &bloom_node},
    {post_labels::kTonemapping, &tonemapping_node},
    {post_labels::kFxaa, &fxaa_node},
    {post_labels::kSmaa, &smaa_node},
    {post_labels::kContrastAdaptiveSharpening, &cas_node},
    {post_labels::kUpscale, &upscale_node}};

}  // namespace engine::inline core_pipeline::detail
