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
// Turns a recorded frame of its channel into the event to replay, or answers that there is none.
using InputDecoder = std::optional<InputFrame> (*)(const InputFrame& recorded);

std::string encode_input_frame(const InputFrame& frame);
std::uint64_t record_input_event(const InputFrame& frame, std::optional<std::uint64_t> entity);
std::optional<InputFrame> decode_input_frame(const nerith_api::ReplayEvent& event);
std::expected<bool, std::string> replay_input_event(const nerith_api::ReplayEvent& event);
void install_input_recorder();
void register_input_handler(const std::string& channel, InputHandler handler);
// Registers the channel's decoder (an earlier one of the channel is replaced) and installs the recorder.
void register_input_decoder(const std::string& channel, InputDecoder decoder);
// The frame a recorded event replays as: the decoded payload, passed through its channel's decoder when
// one is registered; none for an event that is no input frame or that its decoder drops.
std::optional<InputFrame> decode_recorded_input(const nerith_api::ReplayEvent& event);

struct InputHandlerRegistry {
  std::map<std::string, InputHandler> handlers;
};
inline constexpr nerith_host::RuntimeResourceKey<InputHandlerRegistry> kInputHandlerRegistryKey{
    [] { return InputHandlerRegistry{}; }};

struct InputDecoderRegistry {
  std::map<std::string, InputDecoder> decoders;
};
inline constexpr nerith_host::RuntimeResourceKey<InputDecoderRegistry> kInputDecoderRegistryKey{
    [] { return InputDecoderRegistry{}; }};

}  // namespace nerith_debug
