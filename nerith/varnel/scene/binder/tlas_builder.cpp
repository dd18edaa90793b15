/*
 * Sizes, allocates for and records a full top-level build through the device's native back-end
 * access. The scratch size is asked for a given record count, the scratch buffer is made from it,
 * and the build then reads the descriptor records and writes the structure. Each step looks its
 * native objects up again and reports failure by an empty or false result, so the builder itself
 * holds no device state here.
 */
#include "varnel/scene/binder/tlas_builder.hpp"

namespace varnel::scene::binder::tlas {

namespace Use = gpu::StructureUse;

// Null also when the device runs another back end, so the callers' one null test covers both
// cases.
gpu::BackendAccess* TlasBackendBuilder::access_of(gpu::Renderer& device) const {
  auto* access = device.backend_access();
  return access && access->backend() == backend() ? access : nullptr;
}

std::optional<std::uint64_t> TlasBackendBuilder::scratch_size(gpu::Renderer& device, gpu::BufferId descriptors,
                                                              std::uint32_t count) const {
  auto* access = access_of(device);
  if (!access || !access->native_device()) return std::nullopt;
  const auto instances = access->native_buffer(descriptors);
  if (!instances) return std::nullopt;
  // The flags must match those in record_build, since the scratch a build needs depends on them.
  const auto sizes = access->tlas_build_sizes(*instances, count, gpu::AccelerationStructureFlags::PreferFastTrace);
  if (!sizes) return std::nullopt;
  return sizes->build_scratch;
}

std::optional<gpu::BufferId> TlasBackendBuilder::create_scratch(gpu::Renderer& device, std::uint64_t size) const {
  auto* access = access_of(device);
  if (!access || !access->native_device()) return std::nullopt;
  return access->create_native_buffer(kTlasScratchLabel, size, gpu::NativeBufferUsage::StructureScratch);
}

bool TlasBackendBuilder::record_build(gpu::CommandEncoder& encoder, gpu::Tlas& tlas, gpu::BufferId descriptors,
                                      std::uint32_t count, gpu::BufferId scratch) const {
  auto* access = encoder.access();
  if (!access || access->backend() != backend()) return false;
  const auto instances = access->native_buffer(descriptors);
  const auto scratch_buffer = access->native_buffer(scratch);
  const auto structure = access->native_structure(tlas);
  if (!instances || !scratch_buffer || !structure) return false;
  // All lookups and this test come before the first command, so a failure up to here leaves the
  // encoder untouched.
  if (!access->can_record(encoder)) return false;
  gpu::TlasBuildCommand build;
  build.instances = *instances;
  build.instance_count = count;
  build.flags = gpu::AccelerationStructureFlags::PreferFastTrace;
  build.destination = *structure;
  build.scratch = *scratch_buffer;
  // The first barrier orders earlier shader and copy work before the build reads its records and
  // reuses the scratch; the last makes the finished structure visible to tracing shaders.
  if (!access->record(encoder,
                      gpu::StructureBarrier{Use::ShaderInput | Use::CopyDst, Use::BuildInput | Use::BuildOutput}) ||
      !access->record(encoder, build) ||
      !access->record(encoder, gpu::StructureBarrier{Use::BuildOutput, Use::ShaderInput}))
    return false;
  tlas.mark_as_built();
  return true;
}

std::unique_ptr<TlasBackendBuilder> select_tlas_builder(const gpu::Renderer& device) {
  if (device.backend() == gpu::Backend::Vulkan) return std::make_unique<VulkanTlasBuilder>();
  return nullptr;
}

}  // namespace varnel::scene::binder::tlas
