#pragma once
// What the running game's action tables take from the options layer: the registration of a keyboard or
// gamepad action in its category, in the order of the calls.
#include <cstdint>
#include <string_view>
#include <utility>

#include "options/keymapper.hpp"

namespace morvellian {

/// Adds a keyboard action; with an index other than 0 the "{}" of the identifier and the name shows it.
inline void RegisterAction(KeymapperOptions &keys, std::string_view key, const char *name, const char *description, uint32_t defaultKey,
    ActionHandler pressed, ActionHandler released = nullptr, ActionEnabled enable = nullptr, uint32_t index = 0)
{
	keys.AddAction(key, name, description, defaultKey, std::move(pressed), std::move(released), std::move(enable), index);
}

/// Adds a gamepad action; ignored once the pad's list is committed.
inline void RegisterAction(PadmapperOptions &pad, std::string_view key, const char *name, const char *description, uint16_t defaultInput,
    ActionHandler pressed, ActionHandler released = nullptr, ActionEnabled enable = nullptr, uint32_t index = 0)
{
	pad.AddAction(key, name, description, defaultInput, std::move(pressed), std::move(released), std::move(enable), index);
}

} // namespace morvellian
