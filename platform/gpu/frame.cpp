/*
 * Cycles a fixed set of frame slots between CPU recording and GPU execution, each with its own
 * upload memory. A slot passes through current(), which waits for its old fence, runs its deferred
 * work, rewinds its staging memory and begins its command buffer, then through submit(), which
 * hands it to the queue and moves index_ on. While submitted_ is set, the slot's fence has not yet
 * been seen to finish; done_below_ remembers finished serials after their slots are reused.
 */
#include "gpu/frame.hpp"

#include <algorithm>
#include <cstring>

#include "gpu/allocator.hpp"
#include "gpu/buffer.hpp"
#include "gpu/device.hpp"
#include "gpu/image.hpp"
#include "gpu/vk_check.hpp"

namespace gpu {

StagingRing::StagingRing(Device& device, Allocator& allocator, VkDeviceSize initial_bytes)
    : device_(device), allocator_(allocator) {
  chunks_.push_back(
      std::make_unique<Buffer>(device, allocator, initial_bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, MemoryUse::Upload));
}

StagingRing::~StagingRing() = default;

VkDeviceSize StagingRing::capacity() const {
  VkDeviceSize n = 0;
  for (auto& c : chunks_) n += c->size();
  return n;
}

// The start is rounded up to the alignment: with offset_ 20 and alignment 16, (20 + 15) / 16 * 16
// gives 32, and a request of 100 bytes leaves offset_ at 132. When the request does not fit, a
// chunk of at least bytes + align is added and the loop runs again from offset 0.
StagingRing::Span StagingRing::allocate(VkDeviceSize bytes, VkDeviceSize alignment) {
  const VkDeviceSize align = std::max<VkDeviceSize>(alignment, 1);
  for (;;) {
    auto& c = *chunks_[chunk_];
    const VkDeviceSize start = (offset_ + align - 1) / align * align;
    if (start + bytes <= c.size()) {
      offset_ = start + bytes;
      used_ += bytes;
      return {c.handle(), start, static_cast<std::uint8_t*>(c.mapped()) + start};
    }
    if (chunk_ + 1 < chunks_.size()) {
      ++chunk_;
      offset_ = 0;
      continue;
    }
    // Room for this request and as much again as the frame used so far.
    const VkDeviceSize size = std::max<VkDeviceSize>(bytes + align, std::max(used_, chunks_.front()->size()));
    chunks_.push_back(
        std::make_unique<Buffer>(device_, allocator_, size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, MemoryUse::Upload));
    chunk_ = chunks_.size() - 1;
    offset_ = 0;
  }
}

void StagingRing::reset() {
  if (chunks_.size() > 1) {
    // Read before clear() empties the list. Two chunks of 4 MiB become one of 8 MiB.
    const VkDeviceSize total = capacity();
    chunks_.clear();
    chunks_.push_back(
        std::make_unique<Buffer>(device_, allocator_, total, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, MemoryUse::Upload));
  }
  chunk_ = 0;
  offset_ = 0;
  used_ = 0;
}

FrameContext::FrameContext(Device& device, Allocator& allocator, VkDeviceSize staging_bytes)
    : device_(device.handle()), staging_(device, allocator, staging_bytes) {
  VkCommandPoolCreateInfo pci{};
  pci.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  pci.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  pci.queueFamilyIndex = device.queue_family();
  vk_check(vkCreateCommandPool(device_, &pci, nullptr, &pool_), "vkCreateCommandPool");
  VkCommandBufferAllocateInfo ai{};
  ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  ai.commandPool = pool_;
  ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  ai.commandBufferCount = 1;
  VkFenceCreateInfo fci{};
  fci.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  // The destructor does not run when a constructor throws, so the pool is destroyed by hand, which
  // also frees the command buffer. The fence is made last and needs no cleanup here.
  try {
    vk_check(vkAllocateCommandBuffers(device_, &ai, &cb_), "vkAllocateCommandBuffers");
    vk_check(vkCreateFence(device_, &fci, nullptr, &fence_), "vkCreateFence");
  } catch (...) {
    vkDestroyCommandPool(device_, pool_, nullptr);
    throw;
  }
}

FrameContext::~FrameContext() {
  if (fence_) vkDestroyFence(device_, fence_, nullptr);
  vkDestroyCommandPool(device_, pool_, nullptr);
}

FrameRing::FrameRing(Device& device, Allocator& allocator, VkDeviceSize staging_bytes) {
  for (std::uint32_t i = 0; i < kFramesInFlight; ++i)
    slots_.push_back(std::make_unique<FrameContext>(device, allocator, staging_bytes));
}

FrameRing::~FrameRing() {
  // A frame still being recorded is abandoned: its commands never run, its deferred work runs now.
  for (auto& s : slots_) {
    try {
      finish(*s);
    } catch (const GpuException&) {}
    if (s->recording_) vkEndCommandBuffer(s->cb_);
    s->recording_ = false;
    for (auto& fn : s->deferred_) fn();
    s->deferred_.clear();
  }
}

// The status is asked first only to count the waits that really block. A finished frame implies
// that those submitted before it are finished, hence done_below_ moves to serial_ + 1.
void FrameRing::wait_fence(FrameContext& f, bool slot) {
  if (vkGetFenceStatus(f.device_, f.fence_) == VK_NOT_READY) ++(slot ? waits_.slot : waits_.stall);
  vk_check(vkWaitForFences(f.device_, 1, &f.fence_, VK_TRUE, UINT64_MAX), "vkWaitForFences");
  f.submitted_ = false;
  done_below_ = std::max(done_below_, f.serial_ + 1);
}

// Serials below done_below_ need no Vulkan call. Otherwise the slot holding the serial is asked,
// and success clears submitted_, so finish() later skips its wait. The frame being recorded has
// the serial next_serial_, which gives false.
bool FrameRing::is_done(std::uint64_t serial) {
  if (serial < done_below_) return true;
  for (auto& s : slots_) {
    if (s->serial_ != serial || !s->submitted_) continue;
    if (vkGetFenceStatus(s->device_, s->fence_) != VK_SUCCESS) return false;
    s->submitted_ = false;
    // The queue finishes submissions in order: every earlier frame is done too.
    done_below_ = std::max(done_below_, serial + 1);
    return true;
  }
  return serial < next_serial_ &&
         !std::any_of(slots_.begin(), slots_.end(), [&](auto& s) { return s->submitted_ && s->serial_ <= serial; });
}

void FrameRing::finish(FrameContext& f) {
  if (f.submitted_) wait_fence(f, true);
  if (f.recording_) return;
  // Moved out first, so that work which defers more work adds to the emptied list and not to the
  // one being walked.
  auto work = std::move(f.deferred_);
  f.deferred_.clear();
  for (auto& fn : work) fn();
}

FrameContext& FrameRing::current() {
  auto& f = *slots_[index_];
  if (f.recording_) return f;
  finish(f);
  f.staging_.reset();
  // The pool was made without the flag for resetting single command buffers, so the whole pool is
  // reset. That is allowed only once the GPU has finished with it, which finish() ensured.
  vk_check(vkResetCommandPool(f.device_, f.pool_, 0), "vkResetCommandPool");
  VkCommandBufferBeginInfo bi{};
  bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vk_check(vkBeginCommandBuffer(f.cb_, &bi), "vkBeginCommandBuffer");
  f.recording_ = true;
  f.serial_ = next_serial_;
  // Copies of this frame may overwrite what the frame before it still reads, in any stage: vertex input,
  // the draw shaders, compute (skinning, the denoiser) and the ray-tracing reads of the top level.
  vkCmdPipelineBarrier(f.cb_, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                       nullptr, 0, nullptr);
  return f;
}

std::uint64_t FrameRing::submit(VkQueue queue, std::span<const VkSemaphore> wait_sems,
                                std::span<const VkSemaphore> signal) {
  auto& f = current();
  f.recording_ = false;
  vk_check(vkEndCommandBuffer(f.cb_), "vkEndCommandBuffer");
  std::vector<VkPipelineStageFlags> stages(wait_sems.size(), VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
  VkSubmitInfo si{};
  si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  si.commandBufferCount = 1;
  si.pCommandBuffers = &f.cb_;
  si.waitSemaphoreCount = static_cast<std::uint32_t>(wait_sems.size());
  si.pWaitSemaphores = wait_sems.data();
  si.pWaitDstStageMask = stages.data();
  si.signalSemaphoreCount = static_cast<std::uint32_t>(signal.size());
  si.pSignalSemaphores = signal.data();
  // A fence must be unsignalled when submitted, and this one may still be signalled from the
  // slot's last frame.
  vk_check(vkResetFences(f.device_, 1, &f.fence_), "vkResetFences");
  vk_check(vkQueueSubmit(queue, 1, &si, f.fence_), "vkQueueSubmit");
  f.submitted_ = true;
  const auto serial = next_serial_++;
  index_ = (index_ + 1) % kFramesInFlight;
  return serial;
}

// Earlier frames are waited for too: with 5 and 6 in flight, wait(5) takes one fence and wait(6)
// both. A frame still being recorded is passed over.
void FrameRing::wait(std::uint64_t serial) {
  for (auto& s : slots_)
    if (s->submitted_ && s->serial_ <= serial) wait_fence(*s, false);
}

void FrameRing::flush_and_wait(VkQueue queue) {
  if (recording()) submit(queue, {}, {});
  wait_all();
}

void FrameRing::wait_all() {
  for (auto& s : slots_)
    if (s->submitted_) wait_fence(*s, false);
}

bool FrameRing::wait_all_for(std::uint64_t timeout_ns) {
  std::vector<VkFence> fences;
  for (auto& s : slots_)
    if (s->submitted_) fences.push_back(s->fence_);
  if (fences.empty()) return true;
  return vkWaitForFences(slots_.front()->device_, static_cast<std::uint32_t>(fences.size()), fences.data(), VK_TRUE,
                         timeout_ns) == VK_SUCCESS;
}

// The bytes are copied to staging memory at once, so the caller's memory is free on return. No
// barrier follows the copy: making it visible to later reads is up to the caller.
void record_buffer_upload(FrameContext& frame, VkBuffer buffer, VkDeviceSize offset,
                          std::span<const std::uint8_t> bytes, bool after_write) {
  if (bytes.empty()) return;
  auto span = frame.staging().allocate(bytes.size(), 16);
  std::memcpy(span.data, bytes.data(), bytes.size());
  VkCommandBuffer cb = frame.commands();
  if (after_write) {
    memory_barrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                   VK_ACCESS_TRANSFER_WRITE_BIT);
  }
  VkBufferCopy copy{span.offset, offset, bytes.size()};
  vkCmdCopyBuffer(cb, span.buffer, buffer, 1, &copy);
}

}  // namespace gpu
