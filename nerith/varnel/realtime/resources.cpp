/*
 * Keeps the GPU buffers of lit cameras alive across frames and decides when they are replaced. The
 * preparation works out a camera's size, compares it and the ReSTIR choice with the set at hand,
 * then either rewrites the constants or drops the set and has create_set build another from
 * lighting_buffer_specs. Ownership rests in LightingBuffer, so a set that is dropped, or abandoned
 * halfway through creation, destroys its buffers by itself. A separate system signals through a
 * marker resource whether previous-frame scene data is wanted.
 */
#include "varnel/realtime/resources.hpp"

#include <span>

#include "engine/render/render.hpp"
#include "engine/render/render_world.hpp"
#include "varnel/scene/types.hpp"

namespace varnel::realtime {

// Destroys the buffer held so far, then takes over the other one. The exchange leaves id 0 in the
// source, so its destructor destroys nothing, and the self test keeps a self-move from destroying
// a buffer still in use. The move constructor relies on this operator too, starting from an empty
// object.
LightingBuffer& LightingBuffer::operator=(LightingBuffer&& o) noexcept {
  if (this != &o) {
    if (renderer_ && id_) renderer_->destroy_buffer(id_);
    renderer_ = std::move(o.renderer_);
    id_ = std::exchange(o.id_, 0);
    size_ = std::exchange(o.size_, 0);
  }
  return *this;
}

LightingBuffer::~LightingBuffer() {
  // The shared pointer keeps the renderer alive until this call; id 0 stands for no buffer.
  if (renderer_ && id_) renderer_->destroy_buffer(id_);
}

// create_set takes the buffers out by position, so an entry added or moved here needs the same
// change there.
std::vector<LightingBufferSpec> lighting_buffer_specs(ViewSize view, bool restir) {
  using namespace gpu::BufferUsage;
  // 128 * 1024 = 131072 samples, which makes 1 MiB of 8-byte references and 3 MiB of 24-byte
  // resolved samples.
  constexpr std::uint64_t samples = std::uint64_t{LIGHT_TILE_COUNT} * LIGHT_TILE_SAMPLES;
  std::vector<LightingBufferSpec> out{
      {"varnel_lighting_constants", {48, Uniform | CopyDst}},
      {"varnel_lighting_light_tile_samples", {samples * LIGHT_SAMPLE_STRUCT_SIZE, Storage}},
      {"varnel_lighting_light_tile_resolved_samples", {samples * RESOLVED_LIGHT_SAMPLE_STRUCT_SIZE, Storage}},
  };
  if (restir) {
    // Widened to 64 bits before multiplying. A 1920 x 1080 view needs 2073600 * 48 = 99532800
    // bytes for each of the two reservoir buffers.
    const std::uint64_t bytes = std::uint64_t{view.width} * view.height * RESERVOIR_STRUCT_SIZE;
    // CopySrc: tools and tests read the reservoirs back.
    out.push_back({"varnel_lighting_reservoirs_a", {bytes, Storage | CopySrc}});
    out.push_back({"varnel_lighting_reservoirs_b", {bytes, Storage | CopySrc}});
    out.push_back({"varnel_lighting_restir_counters", {restir_counters_layout::size, Storage | CopySrc | CopyDst}});
  }
  // The active-cell count is copied out of the cache for the diagnostics.
  out.push_back({"varnel_lighting_world_cache", {world_cache_layout::size, Storage | CopySrc | CopyDst}});
  // The refresh kernels' group counts, written by the compaction and read by their indirect dispatches.
  out.push_back({"varnel_lighting_world_cache_active_cells_dispatch", {12, Storage | CopyDst | Indirect}});
  return out;
}

std::optional<ViewSize> lighting_view_size(std::uint32_t physical_width, std::uint32_t physical_height,
                                           const std::optional<engine::MainPassResolutionOverride>& override_size) {
  // Tested before the override, so a camera whose target has no size yet gets no buffers even when
  // it carries an override.
  if (physical_width == 0 || physical_height == 0) return std::nullopt;
  if (override_size) return ViewSize{override_size->width, override_size->height};
  return ViewSize{physical_width, physical_height};
}

namespace {

std::span<const std::uint8_t> bytes_of(const std::array<std::uint8_t, 48>& a) { return {a.data(), a.size()}; }

// A new set for the view; none when the device refused a buffer (it reports the error itself).
std::optional<VarnelLightingResources> create_set(const std::shared_ptr<gpu::Renderer>& r, ViewSize view, bool restir,
                                                  const std::array<std::uint8_t, 48>& constants) {
  std::vector<LightingBuffer> made;
  for (const auto& spec : lighting_buffer_specs(view, restir)) {
    auto id = r->create_buffer(spec.desc);
    // Returning early destroys the buffers already in made; the same holds for the failed writes
    // further down, so no partial set survives.
    if (!id) return std::nullopt;
    made.emplace_back(r, *id, spec.desc.size);
  }
  // Buffers start zero-filled: an empty cache cell has checksum 0 and life 0, the dispatch record 0.
  const std::vector<std::uint8_t> zeros(restir_counters_layout::size, 0);
  if (!r->write_buffer(made[0].id(), 0, bytes_of(constants))) return std::nullopt;
  // Walks made in the order of lighting_buffer_specs, with the same restir branch in the middle.
  std::size_t i = 0;
  VarnelLightingResources set;
  set.constants = std::move(made[i++]);
  set.light_tile_samples = std::move(made[i++]);
  set.light_tile_resolved_samples = std::move(made[i++]);
  if (restir) {
    LightingBuffer a = std::move(made[i++]);
    LightingBuffer b = std::move(made[i++]);
    set.reservoirs.emplace(std::move(a), std::move(b));
    set.restir_counters = std::move(made[i++]);
    if (!r->write_buffer(set.restir_counters->id(), 0, zeros)) return std::nullopt;
  }
  set.world_cache = std::move(made[i++]);
  set.world_cache_active_cells_dispatch = std::move(made[i++]);
  set.view_size = view;
  if (!r->write_buffer(set.world_cache_active_cells_dispatch.id(), 0, std::span(zeros.data(), 12))) return std::nullopt;
  // The cache is zeroed in 1 MiB writes so that no 88 MB host copy is made at once.
  const std::vector<std::uint8_t> block(1u << 20, 0);
  // 88084496 bytes take 84 full blocks and a last write of 4112 bytes, which the minimum cuts to
  // size.
  for (std::uint64_t at = 0; at < world_cache_layout::size; at += block.size()) {
    const std::uint64_t n = std::min<std::uint64_t>(block.size(), world_cache_layout::size - at);
    if (!r->write_buffer(set.world_cache.id(), at, std::span(block.data(), n))) return std::nullopt;
  }
  return set;
}

}  // namespace

void prepare_varnel_lighting_resources(ecs::World& render) {
  auto* views = render.get_resource_mut<VarnelLightingViews>();
  auto* device = render.get_resource<engine::RenderDevice>();
  if (!views) return;
  const auto* extracted = render.get_resource<engine::ExtractedViews>();
  for (auto& [camera_bits, view] : views->views) {
    // Cleared first, so that each early continue below leaves the camera marked as skipped for
    // this frame.
    view.uniforms.reset();
    std::uint32_t width = 0, height = 0;
    if (extracted)
      for (const auto& v : extracted->views)
        if (v.camera.bits == camera_bits) {
          width = v.width;
          height = v.height;
        }
    const auto size = lighting_view_size(width, height, view.resolution_override);
    if (!size) continue;  // no target size yet: no set, no constants write
    // A set survives only if it exists, has the same size and has reservoirs exactly when restir
    // is on. Going from 1280 x 720 to 1920 x 1080, or switching restir either way, replaces it.
    const bool keep = view.resources && view.resources->view_size == *size &&
                      view.resources->reservoirs.has_value() == view.settings.restir;
    const VarnelLightingSettings uniforms = lighting_uniforms(view.settings, views->frame_count, !keep);
    const auto bytes = uniform_bytes(uniforms);
    if (!device || !device->renderer) continue;
    if (keep) {
      // The uniforms are recorded only after a successful write, so they match what the constants
      // buffer holds.
      if (device->renderer->write_buffer(view.resources->constants.id(), 0, bytes_of(bytes))) view.uniforms = uniforms;
      continue;
    }
    view.resources.reset();  // the old set's buffers go before the new ones are made
    // create_set does not write the reservoirs, so the new ones count as unwritten whatever the
    // old set's state was.
    view.reservoirs_written = false;
    // On failure resources stays empty, so keep is false next frame and creation is tried again.
    view.resources = create_set(device->renderer, *size, view.settings.restir, bytes);
    if (view.resources) {
      ++views->sets_created;
      view.uniforms = uniforms;
    }
  }
}

void request_previous_frame_scene_data(ecs::World& render) {
  bool any = false;
  if (const auto* views = render.get_resource<VarnelLightingViews>())
    for (const auto& [bits, view] : views->views)
      if (view.settings.restir) {
        any = true;
        break;
      }
  const bool present = render.contains_resource<scene::RaytracingSceneNeedsPreviousFrameData>();
  // The marker is touched only when the demand changes; one ReSTIR camera is enough to hold it,
  // and without the views resource it is removed.
  if (any && !present) render.insert_resource(scene::RaytracingSceneNeedsPreviousFrameData{});
  if (!any && present) render.remove_resource<scene::RaytracingSceneNeedsPreviousFrameData>();
}

}  // namespace varnel::realtime
