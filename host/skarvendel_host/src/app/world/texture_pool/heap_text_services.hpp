#pragma once
// What the video-memory report takes from the statistics texts: the line that describes one memory heap.
#include <cstddef>
#include <string>

#include "app/world/texture_pool/video_memory.hpp"

namespace skarvendel_host::app::texture_pool {

// "heap {index}: {host|device-local} {size} MiB", with the budget and the usage in MiB where known.
inline std::string describe_memory_heap(std::size_t index, const MemoryHeapInfo& heap) {
  return format_memory_heap(index, heap);
}

}  // namespace skarvendel_host::app::texture_pool
