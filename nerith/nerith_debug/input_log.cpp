// Recording and replaying input frames.
#include "nerith_debug/input_log.hpp"

namespace nerith_debug {

// Turns input frames into replay payloads and back, and dispatches replayed ones by channel.
// Recording writes a frame as escaped text into an Input event; replay parses that event, lets the
// channel's decoder rewrite or drop the frame, and then calls the channel's handler. Decoders and
// handlers live in two runtime-owned registries keyed by channel, and registering either one also
// installs the replay callback.
std::string encode_input_frame(const InputFrame& frame) {
  std::string out = "kind=frame;channel=" + nerith_api::escape_payload_value(frame.channel);
  for (const auto& [key, value] : frame.fields) {
    // These two names belong to the payload's own header, so fields under them are left out.
    // Channel "mouse" with x=3 becomes kind=frame;channel=mouse;x=3.
    if (key == "kind" || key == "channel") continue;
    out += ';';
    out += nerith_api::escape_payload_value(key);
    out += '=';
    out += nerith_api::escape_payload_value(value);
  }
  return out;
}

std::uint64_t record_input_event(const InputFrame& frame, std::optional<std::uint64_t> entity) {
  return nerith_api::push_channel_event(nerith_api::ReplayEventKind::Input, entity, encode_input_frame(frame));
}

std::optional<InputFrame> decode_input_frame(const nerith_api::ReplayEvent& event) {
  if (event.kind != nerith_api::ReplayEventKind::Input) return std::nullopt;
  auto payload = nerith_api::parse_replay_payload(event);
  if (!payload) return std::nullopt;
  auto kind = payload->fields.find("kind");
  auto channel = payload->fields.find("channel");
  if (kind == payload->fields.end() || kind->second != "frame" || channel == payload->fields.end()) return std::nullopt;
  InputFrame frame;
  frame.channel = channel->second;
  for (auto& [key, value] : payload->fields)
    if (key != "kind" && key != "channel") frame.fields.emplace(key, value);
  return frame;
}

std::optional<InputFrame> decode_recorded_input(const nerith_api::ReplayEvent& event) {
  auto frame = decode_input_frame(event);
  if (!frame) return std::nullopt;
  // Null stands for no decoder, and the frame then passes through unchanged. The inner scope lets
  // go of the registry before the decoder is called.
  InputDecoder decoder = nullptr;
  {
    auto registry = nerith_host::runtime_resource(kInputDecoderRegistryKey);
    auto it = registry->decoders.find(frame->channel);
    if (it != registry->decoders.end()) decoder = it->second;
  }
  return decoder == nullptr ? frame : decoder(*frame);
}

// Gives true once a handler has run without error, false when the event is no input frame, was
// dropped by its decoder or has no handler, and otherwise the handler's own error.
std::expected<bool, std::string> replay_input_event(const nerith_api::ReplayEvent& event) {
  auto frame = decode_recorded_input(event);
  if (!frame) return false;
  InputHandler handler = nullptr;
  {
    auto registry = nerith_host::runtime_resource(kInputHandlerRegistryKey);
    auto it = registry->handlers.find(frame->channel);
    if (it != registry->handlers.end()) handler = it->second;
  }
  if (handler == nullptr) return false;
  auto ok = handler(*frame);
  if (!ok) return std::unexpected(ok.error());
  return true;
}

void install_input_recorder() { nerith_api::register_replay_handler(&replay_input_event); }

void register_input_handler(const std::string& channel, InputHandler handler) {
  nerith_host::runtime_resource(kInputHandlerRegistryKey)->handlers[channel] = handler;
  install_input_recorder();
}

void register_input_decoder(const std::string& channel, InputDecoder decoder) {
  nerith_host::runtime_resource(kInputDecoderRegistryKey)->decoders[channel] = decoder;
  install_input_recorder();
}

}  // namespace nerith_debug
