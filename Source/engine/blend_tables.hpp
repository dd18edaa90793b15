#pragma once
// The palette's blend tables, read by every semi-transparent drawing operation.
//
// BlendTable[a][b] is the palette index nearest to the average of colours a and b (symmetric, [a][a] = a).
// BlendPairTable[(hi << 8) | lo] maps two pixels at once through row 0: (BlendTable[0][hi] << 8) |
// BlendTable[0][lo]. The palette code fills both whenever its colours change; they start zeroed.
#include <cstdint>

namespace morvellian {

extern uint8_t BlendTable[256][256];
extern uint16_t BlendPairTable[65536];

} // namespace morvellian
