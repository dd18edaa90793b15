#pragma once
// Backend-level access: a back-end's own device objects behind this layer's ids and records, for code
// that records device commands the layer does not wrap (a top-level structure built from instance
// records that are already in a GPU buffer), and command encoders that such code records into.
//   auto* access = renderer.backend_access();               // null where the back-end offers none
//   auto encoder = renderer.create_command_encoder("tlas_build");
//   if (auto buffer = access->native_buffer(id)) access->record(*encoder, gpu::StructureBarrier{...});
//   encoder->finish();
// Every lookup answers none for an object the back-end does not own or cannot reach, and recording
// into an encoder that is not recording or belongs to another access keeps nothing.
// The Vulkan back-end reaches its device and its buffers, but it enables acceleration structures on no
// device (the software path serves ray tracing, gpu/ray_features.hpp), so it reports no build sizes,
// makes no scratch memory and no structures, and records no structure command. The Null back-end made with Options::backend_access stands
// in for the named back-end with acceleration structures and records every call, so that a caller's
// recording is tested without such a device.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gpu/acceleration_structure.hpp"
#include "gpu/types.hpp"

namespace gpu {

using BufferId = std::uint64_t;

class BackendAccess;

// Uses of an acceleration structure that a barrier orders (bits).
namespace StructureUse {
inline constexpr std::uint32_t ShaderInput = 1, CopyDst = 2, BuildInput = 4, BuildOutput = 8;
}

// Usages of a buffer made by the back-end itself.
enum class NativeBufferUsage : std::uint8_t { StructureScratch };

// What a top-level build over a number of instance records needs, in bytes.
struct TlasBuildSizes {
  std::uint64_t structure = 0, build_scratch = 0, update_scratch = 0;
  friend bool operator==(const TlasBuildSizes&, const TlasBuildSizes&) = default;
};

// A barrier between uses of acceleration structures.
struct StructureBarrier {
  std::uint32_t from = 0, to = 0;  // StructureUse bits
  friend bool operator==(const StructureBarrier&, const StructureBarrier&) = default;
};

// One top-level build from instance records (64 bytes each) in a device buffer. Handles are the
// back-end's own.
struct TlasBuildCommand {
  std::uint64_t instances = 0, instances_offset = 0;
  std::uint32_t instance_count = 0;
  bool update = false;                  // false: a full build
  std::uint32_t flags = 0;              // AccelerationStructureFlags
  std::optional<std::uint64_t> source;  // the structure an update starts from
  std::uint64_t destination = 0;
  std::uint64_t scratch = 0, scratch_offset = 0;
  friend bool operator==(const TlasBuildCommand&, const TlasBuildCommand&) = default;
};

using EncodedCommand = std::variant<StructureBarrier, TlasBuildCommand>;

// Commands recorded outside a frame's passes. It records until finish() or fail().
class CommandEncoder {
 public:
  CommandEncoder(std::string label, BackendAccess* access) : label_(std::move(label)), access_(access) {}
  CommandEncoder(const CommandEncoder&) = delete;
  CommandEncoder& operator=(const CommandEncoder&) = delete;

  const std::string& label() const { return label_; }
  // The access of the back-end that made it; null where that back-end offers none.
  BackendAccess* access() const { return access_; }
  bool recording() const { return state_ == State::Recording; }
  // Ends recording; what was recorded stays. False when it was not recording.
  bool finish() {
    if (!recording()) return false;
    state_ = State::Finished;
    return true;
  }
  // A recording error: nothing more is recorded.
  void fail() { state_ = State::Failed; }
  bool failed() const { return state_ == State::Failed; }
  // What was recorded through the access, in order.
  const std::vector<EncodedCommand>& commands() const { return commands_; }

 private:
  friend class BackendAccess;
  enum class State : std::uint8_t { Recording, Finished, Failed };
  std::string label_;
  BackendAccess* access_;
  State state_ = State::Recording;
  std::vector<EncodedCommand> commands_;
};

class BackendAccess {
 public:
  virtual ~BackendAccess() = default;
  virtual Backend backend() const = 0;
  // The device object; none where the back-end has no device.
  virtual std::optional<std::uint64_t> native_device() const = 0;
  virtual std::optional<std::uint64_t> native_buffer(BufferId id) const = 0;
  // The structure's device object when this access made it.
  std::optional<std::uint64_t> native_structure(const Tlas& tlas) const {
    return tlas.owner() == this ? tlas.raw_handle() : std::nullopt;
  }
  // The sizes of a top-level build over `count` records in the buffer from offset 0 with the flags;
  // none without acceleration structures.
  virtual std::optional<TlasBuildSizes> tlas_build_sizes(std::uint64_t instances, std::uint32_t count,
                                                         std::uint32_t flags) const = 0;
  // A buffer of `size` bytes made by the back-end with its own usage and label, as a layer buffer with
  // storage use; none when the back-end cannot make it.
  virtual std::optional<BufferId> create_native_buffer(std::string_view label, std::uint64_t size,
                                                       NativeBufferUsage usage) = 0;
  // The device object of a new top-level structure; none without acceleration structures.
  virtual std::optional<std::uint64_t> create_native_tlas(const TlasDesc& desc) = 0;
  // Whether the encoder records into this access (made by its back-end and still recording).
  bool can_record(const CommandEncoder& encoder) const { return encoder.access_ == this && encoder.recording(); }
  // Records one command; false, nothing recorded, where can_record does not hold or the back-end
  // cannot record the command.
  bool record(CommandEncoder& encoder, EncodedCommand command) {
    if (!can_record(encoder) || !encode(encoder, command)) return false;
    encoder.commands_.push_back(std::move(command));
    return true;
  }

 protected:
  // The back-end's own recording of a command; false when it cannot record it.
  virtual bool encode(CommandEncoder& encoder, const EncodedCommand& command) = 0;
};

}  // namespace gpu
