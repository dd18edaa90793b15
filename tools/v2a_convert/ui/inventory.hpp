// The classic-style inventory background: the sequel's inventory art has sockets for ten equipment
// slots and the classic game seven, so the sockets of the three missing slots (the panel geometry's
// "disabled_slot_rects") are painted over, each grown by 14 pixels on every side, with the panel's own
// stone: the strip between the right-arm and torso sockets, 20 pixels in from each, over the rows both
// share, stretched over each patch with bilinear sampling.
#pragma once

#include "ui/image.hpp"
#include "ui/layout.hpp"
#include "value/value.hpp"

namespace v2a_convert::ui {

// An array of exactly four finite numbers; "invalid rectangle".
Result<Rect> rect_from_array(const value::Value& value);
// The background with the three sockets painted over; the geometry is that of extract_panel_geometry
// for "inventory".
Result<Image> build_classic_inventory_background(const Image& background, const value::Value& geometry);

}  // namespace v2a_convert::ui
