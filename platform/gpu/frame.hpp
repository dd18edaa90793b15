#pragma once
// Frames in flight. A FrameRing holds kFramesInFlight frame contexts, each with its own command pool
// and command buffer, fence, staging ring and deferred-destruction list; the CPU records frame N+1
// while the GPU still draws frame N.
//   FrameContext& f = ring.current();   // begins the frame's slot on first use: waits for the fence of
//                                       // the frame that used the slot before, runs its deferred work,
//                                       // resets its staging ring and begins its command buffer
//   auto span = f.staging().allocate(bytes, 16);  // copy sources valid until the slot is reused
//   f.defer([t = std::move(texture)] {});          // runs once the GPU is done with this frame
//   ring.submit(queue, waits, signals);            // ends, submits with the fence, moves to the next slot
// Everything recorded or deferred while a slot is current belongs to that frame; its fence also covers
// every earlier submission, so deferred work never outlives a resource's last use.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include <vulkan/vulkan.h>

#include "gpu/types.hpp"

namespace gpu {

class Allocator;
class Buffer;
class Device;

// Linear sub-allocation of host-visible upload memory for one frame. A frame that needs more than the
// ring holds gets extra chunks; the next reset replaces them with one chunk of the combined size, so
// that a steady load allocates nothing.
class StagingRing {
 public:
  StagingRing(Device& device, Allocator& allocator, VkDeviceSize initial_bytes);
  ~StagingRing();
  StagingRing(const StagingRing&) = delete;
  StagingRing& operator=(const StagingRing&) = delete;

  struct Span {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    std::uint8_t* data = nullptr;
  };
  Span allocate(VkDeviceSize bytes, VkDeviceSize alignment);
  // Every earlier span is free again.
  void reset();
  VkDeviceSize capacity() const;

 private:
  Device& device_;
  Allocator& allocator_;
  std::vector<std::unique_ptr<Buffer>> chunks_;
  std::size_t chunk_ = 0;
  VkDeviceSize offset_ = 0, used_ = 0;
};

class FrameContext {
 public:
  FrameContext(Device& device, Allocator& allocator, VkDeviceSize staging_bytes);
  ~FrameContext();
  FrameContext(const FrameContext&) = delete;
  FrameContext& operator=(const FrameContext&) = delete;

  VkCommandBuffer commands() const { return cb_; }
  StagingRing& staging() { return staging_; }
  // Runs `fn` once the GPU has finished this frame (or when the ring is destroyed).
  void defer(std::move_only_function<void()> fn) { deferred_.push_back(std::move(fn)); }
  // The serial of the frame this context records (counted from 1).
  std::uint64_t serial() const { return serial_; }

 private:
  friend class FrameRing;
  VkDevice device_;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  VkCommandBuffer cb_ = VK_NULL_HANDLE;
  VkFence fence_ = VK_NULL_HANDLE;
  StagingRing staging_;
  std::vector<std::move_only_function<void()>> deferred_;
  std::uint64_t serial_ = 0;
  bool recording_ = false, submitted_ = false;
};

class FrameRing {
 public:
  static constexpr std::uint32_t kFramesInFlight = gpu::kFramesInFlight;
  FrameRing(Device& device, Allocator& allocator, VkDeviceSize staging_bytes = 4u << 20);
  // Waits for every submitted frame and runs all deferred work.
  ~FrameRing();
  FrameRing(const FrameRing&) = delete;
  FrameRing& operator=(const FrameRing&) = delete;

  FrameContext& current();
  bool recording() const { return slots_[index_]->recording_; }
  // Ends and submits the current frame (waiting at colour output on `wait`, signalling `signal`) and
  // makes the next slot current; returns the submitted frame's serial.
  std::uint64_t submit(VkQueue queue, std::span<const VkSemaphore> wait, std::span<const VkSemaphore> signal);
  // Waits until the frame of that serial has finished on the GPU.
  void wait(std::uint64_t serial);
  // Submits what the current frame has recorded so far (when anything) and waits for every frame.
  void flush_and_wait(VkQueue queue);
  // Waits for every submitted frame.
  void wait_all();
  // Waits for every submitted frame at most `timeout_ns`, leaving them to be finished as usual; true when
  // they all finished in time.
  bool wait_all_for(std::uint64_t timeout_ns);
  std::uint64_t submitted() const { return next_serial_ - 1; }
  // Whether the frame of that serial has finished on the GPU, without waiting.
  bool is_done(std::uint64_t serial);
  // Fence waits that blocked: those of a slot taken up again (the CPU is two frames ahead), and all
  // others (a capture, a read of a texture, a resize, shutdown), which stall the frame loop.
  struct Waits {
    std::uint64_t slot = 0, stall = 0;
  };
  const Waits& waits() const { return waits_; }

 private:
  // Waits for the fence (counting the wait when it had not signalled yet).
  void wait_fence(FrameContext& f, bool slot);
  void finish(FrameContext& f);  // waits for its fence and runs its deferred work
  std::vector<std::unique_ptr<FrameContext>> slots_;
  std::uint32_t index_ = 0;
  std::uint64_t next_serial_ = 1;
  std::uint64_t done_below_ = 1;  // every serial under it has finished
  Waits waits_;
};

// Records the copy of `bytes` from the current frame's staging ring into `buffer` at `offset`.
// `after_write` marks a buffer already written in this frame, so that the copies keep their order.
void record_buffer_upload(FrameContext& frame, VkBuffer buffer, VkDeviceSize offset,
                          std::span<const std::uint8_t> bytes, bool after_write);

}  // namespace gpu
