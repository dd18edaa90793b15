#pragma once
// The denoiser of the ray-traced lighting's real-time output, for cameras that carry VarnelDenoiser
// beside VarnelLighting. Per frame and view, after the lighting has written its noisy radiance into the
// camera's HDR texture and before the main pass, one compute pass "varnel_denoise" demodulates it by
// the G-buffer's albedo and emission, accumulates it over time (reprojected by the motion vectors, each
// history tap validated by camera distance and normal), estimates its variance, runs 1 to 6 edge-aware
// a-trous iterations, stabilises the result against last frame's and writes it back, remodulated, into
// the same texture. Pixels without a G-buffer sample keep what the lighting wrote.
//   world.spawn(camera..., VarnelLighting{}, nerith_rt::VarnelDenoiser{...every field set...});
// Render world: DenoiseHistoryState (one record per view, deciding when the history is dropped),
// DenoiseViewResources on the view's render entity (its textures and this frame's Params buffer),
// DenoisePipelines (the four pipelines and six step buffers, made once at render start-up).

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ecs/world.hpp"
#include "engine/app/app.hpp"
#include "engine/math/math.hpp"
#include "gpu/renderer.hpp"
#include "gpu/shader.hpp"

namespace nerith_rt {

inline constexpr std::string_view kDenoisePassLabel = "varnel_denoise";
inline constexpr std::string_view kDenoiseShader = "embedded://nerith_rt/denoise.comp";

// Camera component: the denoiser's settings. It has no defaults of its own: whoever attaches it sets
// every field. `reset` is a one-shot request, cleared by the extraction after the render world got it.
struct VarnelDenoiser {
  std::uint32_t atrous_iterations;  // a-trous passes; 0 runs 1, above 6 runs 6
  float max_history_length;         // cap of a pixel's history in frames (at least 1)
  float min_blend_alpha;            // smallest weight of the current frame in the colour history
  float moments_alpha;              // smallest weight of the current frame in the moments
  float luminance_phi;              // scale of the a-trous luminance edge stop
  float normal_power;               // exponent of the a-trous normal weight
  float depth_phi;                  // strength of the depth tolerance; 0.02 is neutral
  float stabilization_alpha;        // weight of the current frame in the final stabilisation
  std::uint32_t debug_view;         // 0 off, 1 albedo, 2 normal, 3 distance / 64, 4 a-trous output x albedo
  bool enabled;
  bool reset;
  friend bool operator==(const VarnelDenoiser&, const VarnelDenoiser&) = default;
};

// The uniform record of the passes: 416 bytes, column-major matrices, every member 16-byte aligned.
struct Params {
  using Mat = std::array<float, 16>;
  using Vec = std::array<float, 4>;
  Mat world_from_clip{};
  Mat current_clip_from_world{};
  Mat previous_clip_from_world{};
  Vec camera{};           // position, exposure
  Vec previous_camera{};  // position of the camera that wrote the history; w 1: ground-motion guide on
  Vec size{};             // width, height, 1 / width, 1 / height
  Vec temporal{};         // min blend alpha, moments alpha, max history length, reset
  Vec filt{};             // luminance phi, normal power, depth phi, stabilisation alpha
  Vec debug{};            // debug view; y: the pixels the lighting traced (varnel::realtime::traced_pixels())
  Mat current_raster_clip_from_world{};
  Mat previous_raster_clip_from_world{};
};
static_assert(sizeof(Params) == 416);

// One view's frame as the next frame needs it.
struct DenoiseViewHistory {
  engine::Mat4 clip_from_world = engine::Mat4::identity();         // unjittered
  engine::Mat4 raster_clip_from_world = engine::Mat4::identity();  // with this frame's jitter
  std::uint32_t width = 0, height = 0;
  std::uint32_t frame = 0;
  float exposure = 1;
  engine::Vec3 camera_position{};
  bool ground_motion = false;
};

// Render world: the last prepared frame of each view, by main-world camera (the engine spawns the
// views' render entities anew every frame, so the camera is what stays).
struct DenoiseHistoryState {
  std::unordered_map<std::uint64_t, DenoiseViewHistory> views;
};

// A pair of textures: the one written this frame and the one written last frame.
struct TexturePair {
  gpu::TextureId current = 0, previous = 0;
  friend bool operator==(const TexturePair&, const TexturePair&) = default;
};

// Render world, on a denoised view's entity, replaced each frame the view is prepared.
struct DenoiseViewResources {
  std::array<std::uint32_t, 2> size{};
  gpu::BufferId params = 0;  // this frame's Params
  TexturePair illum, moments, geo, stable;
  gpu::TextureId ping = 0, pong = 0;
  gpu::TextureId plane = 0;             // this frame's depth plane of each surface pixel, written by the temporal step
  std::uint32_t atrous_iterations = 1;  // 1 to 6
  Params params_record{};               // what `params` holds
};

// Render world: the pipelines (0 when the device refused one), their layouts and the six a-trous step
// buffers (steps 1, 2, 4, ..., 32).
struct DenoisePipelines {
  std::vector<gpu::BindGroupLayoutEntry> common_layout, temporal_layout, variance_layout, atrous_layout,
      finalize_layout;
  std::array<gpu::BufferId, 6> step_buffers{};
  gpu::PipelineId temporal_pipeline = 0, variance_pipeline = 0, atrous_pipeline = 0, finalize_pipeline = 0;
  bool motion_vectors_storage = false;  // the motion vectors are bound as a storage image
};

// Render world: the eleven textures of each view, kept while its size stays (the "_a" and "_b" members
// keep their contents from frame to frame), and what the last frame bound and uploaded, released when
// the next frame is recorded.
struct DenoiseViewTextures {
  std::uint32_t width = 0, height = 0;
  // illum a, b, moments a, b, geo a, b, stable a, b, ping, pong, plane.
  std::array<gpu::TextureId, 11> textures{};
  // The frame a denoise pass last wrote them in: the history holds last frame's values only when that
  // was the frame before (none: never written, the textures hold nothing yet).
  std::optional<std::uint32_t> written_in;
};
struct DenoiseFrameObjects {
  std::unordered_map<std::uint64_t, DenoiseViewTextures> views;  // by main-world camera
  std::vector<gpu::BufferId> buffers;                            // Params buffers
  std::vector<gpu::BindGroupId> groups;
  std::uint32_t denoised_views = 0;  // views whose denoise pass was added this frame
  std::uint32_t frame = 0;           // the main world's frame number at this frame's extraction
};

// Adds the shader and, with a render sub-application, DenoiseHistoryState (when absent) and the four
// systems: init_denoise_pipelines (render start-up), extract_denoiser (extraction),
// prepare_denoise_textures (resource preparation) and the frame node record_denoise_passes after the
// lighting's.
struct DenoisePlugin : engine::NamedPlugin<DenoisePlugin> {
  static constexpr std::string_view kName = "nerith_rt::DenoisePlugin";
  void build(engine::App& app) override;
};

void register_denoise_shader(gpu::ShaderRegistry& registry);

// ---- the pure parts

// The history continues from `previous` into `now`: same size, frame numbers consecutive (wrapping at
// 2^32) and exactly the same exposure.
bool history_continues(const DenoiseViewHistory& previous, const DenoiseViewHistory& now);
// A perspective camera pitched down by 30 degrees or more, with finite transforms.
bool ground_motion(const engine::Mat4& clip_from_view, const engine::Mat4& world_from_view);
// The record of this frame of a view.
DenoiseViewHistory view_history(const engine::Mat4& clip_from_view, const engine::Mat4& world_from_view,
                                engine::Vec2 ndc_jitter, std::uint32_t width, std::uint32_t height, std::uint32_t frame,
                                float exposure);
// Params of this frame from its record, the previous one (none: the first frame) and the settings;
// `extra_reset` drops the history as well (the reset of the view's VarnelLighting, or textures that no
// pass has written yet).
Params denoise_params(const DenoiseViewHistory& now, const DenoiseViewHistory* previous,
                      const engine::Mat4& clip_from_view, const engine::Mat4& world_from_view, engine::Vec2 ndc_jitter,
                      const VarnelDenoiser& settings, bool extra_reset);
std::uint32_t effective_atrous_iterations(std::uint32_t requested);
// Which member of a pair is current in this frame: "_a" (index 0) in even frames.
TexturePair pair_for_frame(gpu::TextureId a, gpu::TextureId b, std::uint32_t frame);
// The texture the finalize pass reads after n a-trous iterations.
enum class AtrousOutput { IllumCurrent, Ping, Pong };
AtrousOutput atrous_output(std::uint32_t iterations, std::uint32_t iteration);
AtrousOutput finalize_input(std::uint32_t iterations);

// ---- the systems

void init_denoise_pipelines(ecs::World& render);
void extract_denoiser(ecs::World& render);
void prepare_denoise_textures(ecs::World& render);
// The frame node: appends each denoised view's pass after its lighting pass (only in a frame whose
// lighting pass was added for that view). Nothing is recorded while a pipeline compiles or an input is
// missing; the view then shows the lighting's output.
void record_denoise_passes(ecs::World& render);

// The pass of one view, or none when a pipeline is missing or not ready or an input is absent.
struct DenoiseInputs {
  gpu::TextureId view = 0, gbuffer = 0, depth = 0, motion_vectors = 0;
};
std::optional<gpu::RenderPass> denoise_pass(ecs::World& render, const DenoisePipelines& pipelines,
                                            const DenoiseViewResources& resources, const DenoiseInputs& inputs,
                                            std::vector<gpu::BindGroupId>& made_groups);

}  // namespace nerith_rt
