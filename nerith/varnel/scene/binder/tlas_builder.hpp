#pragma once
// The backend-level builder of the scene's top-level structure: where the instance records are already
// in a GPU buffer (64 bytes each, from offset 0), it tells how much scratch memory a build takes,
// makes that memory and records the build straight through the back-end's own objects
// (gpu/backend_access.hpp), bypassing the layer's CPU instance list. Only Vulkan devices get one; on
// any other device the scene takes the portable top level (binder/tlas.hpp). The Vulkan back-end here
// enables no acceleration structures, so on this system's devices scratch_size and create_scratch give
// none and record_build false.
//   auto builder = select_tlas_builder(renderer);   // null off Vulkan
//   auto size = builder->scratch_size(renderer, descriptors, count);
//   auto scratch = builder->create_scratch(renderer, *size);
//   builder->record_build(encoder, tlas, descriptors, count, *scratch);

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "gpu/backend_access.hpp"
#include "gpu/renderer.hpp"

namespace varnel::scene::binder::tlas {

inline constexpr std::string_view kTlasScratchLabel = "varnel_tlas_scratch";

// Stateless; nothing is logged: an unreachable or foreign object gives none or false.
class TlasBackendBuilder {
 public:
  virtual ~TlasBackendBuilder() = default;
  virtual gpu::Backend backend() const = 0;
  // The back-end's build scratch size, unchanged, for a prefer-fast-trace build over `count` records
  // of the descriptor buffer from offset 0.
  virtual std::optional<std::uint64_t> scratch_size(gpu::Renderer& device, gpu::BufferId descriptors,
                                                    std::uint32_t count) const;
  // A buffer labelled "varnel_tlas_scratch" of `size` bytes with the structure-scratch usage.
  virtual std::optional<gpu::BufferId> create_scratch(gpu::Renderer& device, std::uint64_t size) const;
  // Records, through the encoder's access: a barrier from shader input and copy destination to build
  // input and output, one full prefer-fast-trace build of `count` records into the structure, a barrier
  // from build output to shader input; then marks the structure built. False, nothing recorded, when
  // a buffer or the structure is out of reach or foreign, or the encoder is not recording or foreign.
  virtual bool record_build(gpu::CommandEncoder& encoder, gpu::Tlas& tlas, gpu::BufferId descriptors,
                            std::uint32_t count, gpu::BufferId scratch) const;

 private:
  gpu::BackendAccess* access_of(gpu::Renderer& device) const;
};

class VulkanTlasBuilder final : public TlasBackendBuilder {
 public:
  gpu::Backend backend() const override { return gpu::Backend::Vulkan; }
};

// VulkanTlasBuilder on a Vulkan device; null on any other.
std::unique_ptr<TlasBackendBuilder> select_tlas_builder(const gpu::Renderer& device);

}  // namespace varnel::scene::binder::tlas
