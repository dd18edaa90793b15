#pragma once
// The palette's blend tables, read by every semi-transparent drawing operation.
//
// BlendTable[a][b] is the palette index nearest to the average of colours a and b (symmetric, [a][a] = a).
// PairBlendTable[(second << 8) | first] maps two adjacent pixels at once through row 0: (BlendTable[0][second] << 8) |
// BlendTable[0][first]. The palette code fills both whenever its colours change; they start zeroed.
#include <cstdint>

namespace morvellian {

extern uint8_t BlendTable[256][256];
extern uint16_t PairBlendTable[65536];

} // namespace morvellian
