// The backend-level top-level builder: which devices get one, what it gives on lavapipe (no
// acceleration structures), and what it records on the Null back-end standing in for a Vulkan device
// that has them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "gpu/null_backend.hpp"
#include "gpu_fixture.hpp"
#include "varnel/scene/binder/tlas.hpp"
#include "varnel/scene/binder/tlas_builder.hpp"

namespace {

using namespace varnel::scene::binder::tlas;
namespace Use = gpu::StructureUse;
using gpu::AccelerationStructureFlags::PreferFastTrace;

// Gives a Null renderer whose backend-level access reports the given back-end. With the default,
// the Vulkan builder can be driven and its commands read back without a real device; with
// Backend::Null, the same builder has to refuse the access.
gpu::NullRenderer stand_in(gpu::Backend backend = gpu::Backend::Vulkan) {
  gpu::NullRenderer::Options o;
  o.backend_access = backend;
  return gpu::NullRenderer(o);
}

TEST(TlasBackendBuilder, OnlyAVulkanDeviceGetsOne) {
  gpu::NullRenderer null;
  EXPECT_EQ(select_tlas_builder(null), nullptr);
  auto posing = stand_in();  // still a Null device, whatever its access stands in for
  EXPECT_EQ(select_tlas_builder(posing), nullptr);
}

using TlasBackendBuilderVulkan = VulkanTest;

TEST_F(TlasBackendBuilderVulkan, OnADeviceWithoutAccelerationStructuresItGivesNoScratchAndRecordsNothing) {
  const auto builder = select_tlas_builder(*renderer_);
  ASSERT_NE(builder, nullptr);
  EXPECT_EQ(builder->backend(), gpu::Backend::Vulkan);
  // Room for 128 instance descriptors of 64 bytes, 8192 bytes in all.
  auto descriptors = renderer_->create_buffer({128 * 64, gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
  ASSERT_TRUE(descriptors);
  auto* access = renderer_->backend_access();
  ASSERT_NE(access, nullptr);
  // The device and the descriptor buffer are both reachable, so the empty results below come from
  // the missing structure support and not from a bad handle.
  EXPECT_TRUE(access->native_device());
  EXPECT_TRUE(access->native_buffer(*descriptors));
  EXPECT_EQ(builder->scratch_size(*renderer_, *descriptors, 128), std::nullopt);
  EXPECT_EQ(builder->create_scratch(*renderer_, 4096), std::nullopt);
  auto tlas = renderer_->create_tlas({"tlas", 128});
  EXPECT_FALSE(tlas->raw_handle());
  auto encoder = renderer_->create_command_encoder("tlas_build");
  // The descriptor buffer also fills the scratch argument, because create_scratch gave nothing to
  // pass. The build has to be refused before either buffer is used.
  EXPECT_FALSE(builder->record_build(*encoder, *tlas, *descriptors, 128, *descriptors));
  // Nor does the access take a structure command of its own accord.
  EXPECT_FALSE(access->record(*encoder, gpu::StructureBarrier{Use::BuildOutput, Use::ShaderInput}));
  // A refusal must leave the encoder usable and empty: a leading barrier recorded before the build
  // was found impossible would show up in the command list.
  EXPECT_TRUE(encoder->recording());
  EXPECT_TRUE(encoder->commands().empty());
  EXPECT_FALSE(tlas->built());
  renderer_->destroy_buffer(*descriptors);
}

TEST(TlasBackendBuilder, ScratchIsTheBackEndsBuildScratchSizeInALabelledScratchBuffer) {
  auto device = stand_in();
  // The builder is const and takes the device on each call, so one instance serves both renderers
  // in this test.
  const VulkanTlasBuilder builder;
  const auto descriptors = *device.create_buffer({128 * 64, gpu::BufferUsage::Storage});
  const auto size = builder.scratch_size(device, descriptors, 128);
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, gpu::null_tlas_build_sizes(128).build_scratch) << "nothing is added to the reported size";
  // The log holds one query with the native handle, not the renderer's buffer id. It is compared
  // before the call with the unknown buffer, so only the successful query is in it.
  EXPECT_EQ(device.tlas_size_queries(),
            (std::vector<gpu::NullRenderer::SizeQuery>{
                {*device.backend_access()->native_buffer(descriptors), 128, PreferFastTrace}}));
  EXPECT_EQ(builder.scratch_size(device, 9999, 128), std::nullopt) << "an unknown descriptor buffer";

  const auto scratch = builder.create_scratch(device, *size);
  ASSERT_TRUE(scratch);
  // The scratch has a native record for its label and usage, and it also answers to buffer_bytes
  // under the same id, so it is looked up both ways here.
  const auto& made = device.native_buffers().at(*scratch);
  EXPECT_EQ(made.label, kTlasScratchLabel);
  EXPECT_EQ(made.usage, gpu::NativeBufferUsage::StructureScratch);
  EXPECT_EQ(made.size, *size);
  ASSERT_NE(device.buffer_bytes(*scratch), nullptr);
  EXPECT_EQ(device.buffer_bytes(*scratch)->size(), *size);

  // An access of another back-end is not reached.
  auto other = stand_in(gpu::Backend::Null);
  const auto other_descriptors = *other.create_buffer({64, gpu::BufferUsage::Storage});
  EXPECT_EQ(builder.scratch_size(other, other_descriptors, 1), std::nullopt);
  EXPECT_EQ(builder.create_scratch(other, 64), std::nullopt);
  // No native buffer may exist after the refusals, so the back-end has to be checked before
  // anything is created.
  EXPECT_TRUE(other.native_buffers().empty());
}

TEST(TlasBackendBuilder, ARecordedBuildIsBarrierBuildBarrierAndMarksTheStructureBuilt) {
  auto device = stand_in();
  const VulkanTlasBuilder builder;
  auto* access = device.backend_access();
  const auto descriptors = *device.create_buffer({128 * 64, gpu::BufferUsage::Storage});
  // The scratch is sized for the full capacity of 128, while the build below covers 100 instances:
  // the count may stay under the capacity that the buffers were made for.
  const auto scratch = *builder.create_scratch(device, *builder.scratch_size(device, descriptors, 128));
  auto tlas = device.create_tlas({"tlas", 128});
  ASSERT_TRUE(tlas->raw_handle());
  auto encoder = device.create_command_encoder("tlas_build");
  ASSERT_TRUE(builder.record_build(*encoder, *tlas, descriptors, 100, scratch));
  // The structure counts as built as soon as the commands are recorded, before the encoder is
  // finished.
  EXPECT_TRUE(tlas->built());
  // The expected command carries native handles and the count passed to record_build, 100, not the
  // capacity of 128.
  gpu::TlasBuildCommand build;
  build.instances = *access->native_buffer(descriptors);
  build.instance_count = 100;
  build.flags = PreferFastTrace;
  build.destination = *tlas->raw_handle();
  build.scratch = *access->native_buffer(scratch);
  // Order matters as much as content. The first barrier puts earlier shader and copy uses ahead of
  // the build's reads and writes; the second puts the build's output ahead of shader reads, which
  // could otherwise meet an unfinished structure.
  const std::vector<gpu::EncodedCommand> want{
      gpu::StructureBarrier{Use::ShaderInput | Use::CopyDst, Use::BuildInput | Use::BuildOutput}, build,
      gpu::StructureBarrier{Use::BuildOutput, Use::ShaderInput}};
  EXPECT_EQ(encoder->commands(), want);
  EXPECT_TRUE(encoder->finish());
}

TEST(TlasBackendBuilder, NothingIsRecordedWithoutARecordingEncoderOrReachableObjects) {
  auto device = stand_in();
  auto other = stand_in();
  const VulkanTlasBuilder builder;
  const auto descriptors = *device.create_buffer({64 * 64, gpu::BufferUsage::Storage});
  const auto scratch = *builder.create_scratch(device, 4096);
  // Destroying the buffer at once leaves an id that was once valid but no longer leads to a native
  // buffer.
  const auto gone = *device.create_buffer({64, gpu::BufferUsage::Storage});
  device.destroy_buffer(gone);
  // One way for a build to be refused: record makes the call, and prepare, which may be empty,
  // first changes the state of the encoder.
  struct Case {
    const char* name;
    std::function<bool(gpu::CommandEncoder&, gpu::Tlas&)> record;
    std::function<void(gpu::CommandEncoder&)> prepare;
  };
  // Passes only good arguments, so in the two encoder cases the encoder's state is the sole reason
  // for the refusal.
  const auto plain = [&](gpu::CommandEncoder& e, gpu::Tlas& t) {
    return builder.record_build(e, t, descriptors, 64, scratch);
  };
  auto foreign_tlas = other.create_tlas({"tlas", 64});
  auto no_device_object = gpu::NullRenderer().create_tlas({"tlas", 64});
  const std::vector<Case> cases{
      {"finished encoder", plain, [](gpu::CommandEncoder& e) { e.finish(); }},
      {"failed encoder", plain, [](gpu::CommandEncoder& e) { e.fail(); }},
      {"destroyed descriptors",
       [&](gpu::CommandEncoder& e, gpu::Tlas& t) { return builder.record_build(e, t, gone, 64, scratch); },
       {}},
      {"destroyed scratch",
       [&](gpu::CommandEncoder& e, gpu::Tlas& t) { return builder.record_build(e, t, descriptors, 64, gone); },
       {}},
      {"another device's structure",
       [&](gpu::CommandEncoder& e, gpu::Tlas&) {
         return builder.record_build(e, *foreign_tlas, descriptors, 64, scratch);
       },
       {}},
      {"a structure without a device object",
       [&](gpu::CommandEncoder& e, gpu::Tlas&) {
         return builder.record_build(e, *no_device_object, descriptors, 64, scratch);
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new structure and encoder for each case keep the commands or built flag of one case from
    // hiding the result of another.
    auto tlas = device.create_tlas({"tlas", 64});
    auto encoder = device.create_command_encoder("tlas_build");
    // Calling an empty std::function throws, hence the test before the call.
    if (c.prepare) c.prepare(*encoder);
    EXPECT_FALSE(c.record(*encoder, *tlas));
    EXPECT_TRUE(encoder->commands().empty());
    // The two borrowed structures are checked along with the local one, since some cases hand them
    // to the builder in its place.
    EXPECT_FALSE(tlas->built() || foreign_tlas->built() || no_device_object->built());
  }
  // An encoder of another device, whose access owns none of these objects.
  auto tlas = device.create_tlas({"tlas", 64});
  auto foreign = other.create_command_encoder("tlas_build");
  EXPECT_FALSE(builder.record_build(*foreign, *tlas, descriptors, 64, scratch));
  EXPECT_TRUE(foreign->commands().empty());
  // And an encoder of a device with no backend-level access at all.
  gpu::NullRenderer plain_null;
  // With a null access there is nothing to resolve the buffers through, so the builder has to test
  // for it before any lookup.
  auto none = plain_null.create_command_encoder("tlas_build");
  EXPECT_EQ(none->access(), nullptr);
  EXPECT_FALSE(builder.record_build(*none, *tlas, descriptors, 64, scratch));
  EXPECT_FALSE(tlas->built());
}

}  // namespace

namespace {

// The backend-level path of advance_tlas on the stand-in: the instance-descriptor buffer and the build
// scratch follow the slot count from the first frame the set-up pass is ready; nothing shrinks.
TEST(AdvanceTlasBackend, DescriptorsAndScratchFollowTheSlotCountOnceTheSetUpIsReady) {
  auto device = stand_in();
  TlasState state;
  state.backend_builder = std::make_shared<VulkanTlasBuilder>();
  bool dirty = false;
  advance_tlas(state, device, false, false, 1, dirty);  // the set-up pass is not compiled yet
  EXPECT_FALSE(state.descriptors || state.scratch || state.structures[0]);
  EXPECT_FALSE(dirty);

  advance_tlas(state, device, true, false, 1, dirty);
  ASSERT_TRUE(state.descriptors && state.scratch && state.structures[0]);
  ASSERT_NE(device.buffer_bytes(*state.descriptors), nullptr);
  // One slot already gets the capacity of 128: 128 descriptors of 64 bytes make 8192. Scratch and
  // structure are sized for that capacity too, not for the single slot in use.
  EXPECT_EQ(device.buffer_bytes(*state.descriptors)->size(), 8192u);
  EXPECT_EQ(state.descriptor_capacity, 128u);
  EXPECT_EQ(state.scratch_bytes, gpu::null_tlas_build_sizes(128).build_scratch);
  EXPECT_EQ(device.native_buffers().at(*state.scratch).label, kTlasScratchLabel);
  EXPECT_EQ(state.structure_capacities[0], 128u);
  // Reads the flag and clears it, so the check after the next growth proves that the growth set it
  // again.
  EXPECT_TRUE(std::exchange(dirty, false));
  ASSERT_EQ(device.tlas_size_queries().size(), 1u);
  EXPECT_EQ(device.tlas_size_queries()[0].count, 128u);

  const auto first = *state.descriptors;
  // 129 slots no longer fit in 128, and the capacity moves to 192, the next multiple of 64.
  // Descriptors, scratch and structure have to grow together, as one build uses all three.
  advance_tlas(state, device, true, false, 129, dirty);
  ASSERT_TRUE(state.descriptors);
  EXPECT_NE(*state.descriptors, first);
  EXPECT_EQ(device.buffer_bytes(first), nullptr) << "the smaller buffer is dropped";
  EXPECT_EQ(device.buffer_bytes(*state.descriptors)->size(), 192u * 64u);
  ASSERT_EQ(device.tlas_size_queries().size(), 2u);
  EXPECT_EQ(device.tlas_size_queries()[1].count, 192u);
  EXPECT_EQ(state.scratch_capacity, 192u);
  EXPECT_EQ(state.structure_capacities[0], 192u);
  EXPECT_TRUE(dirty);

  const auto grown = *state.descriptors;
  const auto scratch = *state.scratch;
  advance_tlas(state, device, true, false, 3, dirty);  // a falling count
  EXPECT_EQ(*state.descriptors, grown);
  EXPECT_EQ(*state.scratch, scratch);
  EXPECT_EQ(state.descriptor_capacity, 192u);
  EXPECT_EQ(state.structure_capacities[0], 192u);
  // Still two queries: with the capacity unchanged, the back-end is not asked for a size again.
  EXPECT_EQ(device.tlas_size_queries().size(), 2u);
}

TEST(AdvanceTlasBackend, WithoutAScratchSizeNothingIsSwappedOrAllocated) {
  auto device = stand_in(gpu::Backend::Null);  // the builder reaches nothing here
  TlasState state;
  state.backend_builder = std::make_shared<VulkanTlasBuilder>();
  bool dirty = false;
  for (int frame = 0; frame < 3; ++frame) advance_tlas(state, device, true, true, 5, dirty);
  // The descriptors are an ordinary buffer that the renderer makes itself, so they exist even
  // though the builder could give no scratch. Without scratch no structure is made, and the
  // current index stays at 0 over all three frames.
  EXPECT_TRUE(state.descriptors);
  EXPECT_FALSE(state.scratch);
  EXPECT_EQ(state.current, 0u);
  EXPECT_FALSE(state.structures[0] || state.structures[1]);
  EXPECT_TRUE(dirty);  // only the switch to double buffering
}

}  // namespace
