#pragma once
// The GPU side of a SparseBuffer: one storage buffer holding its elements. write_table() makes the
// table hold at least one element (an empty table gets one zero element), creates the buffer or a
// larger one when the table outgrew it (all elements sent), and otherwise sends only the marked
// elements, each run of consecutive ones in one write; marks are cleared once sent.
//   GpuTable materials_gpu;  write_table(device, binder.materials(), materials_gpu);

#include <cstdint>
#include <span>
#include <vector>

#include "gpu/renderer.hpp"
#include "varnel/scene/binder/sparse_buffer.hpp"

namespace varnel::scene::binder {

struct GpuTable {
  gpu::BufferId buffer = 0;  // 0: not created yet
  std::uint64_t bytes = 0;   // size of `buffer`
};

// False when the device refused to create or write the buffer (the marks are kept for a retry).
template <class T>
bool write_table(gpu::Renderer& device, SparseBuffer<T>& table, GpuTable& gpu_table) {
  if (table.empty()) table.grow(1);
  const std::uint64_t bytes = table.size() * sizeof(T);
  const auto all = std::as_bytes(std::span(table.elements()));
  auto as_u8 = [](std::span<const std::byte> b) {
    return std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
  };
  if (gpu_table.buffer == 0 || bytes > gpu_table.bytes) {
    auto created = device.create_buffer(
        {.size = bytes, .usage = gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst | gpu::BufferUsage::CopySrc});
    if (!created) return false;
    if (!device.write_buffer(*created, 0, as_u8(all))) {
      device.destroy_buffer(*created);
      return false;
    }
    if (gpu_table.buffer != 0) device.destroy_buffer(gpu_table.buffer);
    gpu_table = {*created, bytes};
  } else {
    // One write per run of consecutive marked elements: a table re-posed whole goes in one copy.
    const std::vector<std::size_t> marked = table.marked();
    for (std::size_t k = 0; k < marked.size();) {
      std::size_t end = k + 1;
      while (end < marked.size() && marked[end] == marked[end - 1] + 1) ++end;
      const std::size_t first = marked[k], count = end - k;
      if (!device.write_buffer(gpu_table.buffer, first * sizeof(T),
                               as_u8(all.subspan(first * sizeof(T), count * sizeof(T)))))
        return false;
      k = end;
    }
  }
  table.clear_marks();
  return true;
}

}  // namespace varnel::scene::binder
