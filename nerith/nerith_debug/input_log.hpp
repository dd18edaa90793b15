#pragma once
// The input log of the time-travel session: each frame of user input is recorded as an `Input` replay
// event with a small payload ("kind=frame;channel=...;field=value..."), and on replay decoded and handed
// to the handler registered for its channel.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>

#include "nerith_api/replay_events.hpp"
#include "nerith_host/resources.hpp"

namespace nerith_debug {

struct InputFrame {
  std::string channel;
  std::map<std::string, std::string> fields;
  friend bool operator==(const InputFrame&, const InputFrame&) = default;
};

using InputHandler = std::expected<void, std::string> (*)(const InputFrame& frame);

std::string encode_input_frame(const InputFrame& frame);
std::uint64_t record_input_event(const InputFrame& frame, std::optional<std::uint64_t> entity);
std::optional<InputFrame> decode_input_frame(const nerith_api::ReplayEvent& event);
std::expected<bool, std::string> replay_input_event(const nerith_api::ReplayEvent& event);
void install_input_recorder();
void register_input_handler(const std::string& channel, InputHandler handler);

struct InputHandlerRegistry {
  std::map<std::string, InputHandler> handlers;
};
inline constexpr nerith_host::RuntimeResourceKey<InputHandlerRegistry> kInputHandlerRegistryKey{
    [] { return InputHandlerRegistry{}; }};

}  // namespace nerith_debug
