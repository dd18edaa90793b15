#pragma once
// Translation of SDL key, mouse-button and controller codes into the engine's input codes.

#include <SDL.h>

#include <cstdint>
#include <optional>

#include "engine/input/input.hpp"

namespace engine::inline window::detail {

KeyCode key_from_scancode(SDL_Scancode s);
std::optional<MouseButton> mouse_button_from_sdl(std::uint8_t button);
std::optional<GamepadButton> pad_button_from_sdl(std::uint8_t button);
// The axis and its value scaled to -1..1 (sticks, y pointing up) or 0..1 (triggers); the entity is unset.
std::optional<GamepadAxisChanged> pad_axis_from_sdl(std::uint8_t axis, std::int16_t raw);

}  // namespace engine::inline window::detail
