/*
 * Wraps the raw frame record in spans after checking its version and list sizes; one failed check
 * drops the whole view, so a reader meets no half-checked record.
 */
#include "app/core_frame.hpp"

namespace skarvendel_host::app {

namespace {

constexpr std::uint64_t kMaxRecords = 1u << 22;  // far beyond any level; guards against a corrupt record

template <class T>
std::optional<std::span<const T>> checked_list(const T* data, std::uint64_t count) {
  if (count == 0) return std::span<const T>{};
  // A null list with a count above zero is refused; with a count of zero the line above has
  // already made it an empty span.
  if (data == nullptr || count > kMaxRecords) return std::nullopt;
  return std::span<const T>(data, static_cast<std::size_t>(count));
}

}  // namespace

std::optional<HostFrameView> view_core_frame(const HostFrame* frame) {
  if (frame == nullptr || frame->version != HostFrameRecordVersion) return std::nullopt;
  auto entities = checked_list(frame->entities, frame->entityCount);
  auto lights = checked_list(frame->lights, frame->lightCount);
  auto sounds = checked_list(frame->soundEvents, frame->soundEventCount);
  if (!entities || !lights || !sounds) return std::nullopt;
  return HostFrameView{frame, *entities, *lights, *sounds};
}

}  // namespace skarvendel_host::app
