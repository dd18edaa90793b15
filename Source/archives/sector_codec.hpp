#pragma once
// A codec for the sector compression methods the archive reader does not decode itself (Huffman, IMA ADPCM
// mono and stereo: mask bits 0x01, 0x40, 0x80). With none installed such sectors fail as unsupported; one
// installed undoes the whole of such a sector: `in` is the stored sector with its method mask first, and
// `*outLength` is the room on entry and the size made on return.
#include <cstddef>
#include <cstdint>

namespace morvellian {

using MpqSectorCodec = bool (*)(const uint8_t *in, std::size_t inLength, uint8_t *out, std::size_t *outLength);

/// Installs the codec for every archive of the process (null: none); returns the previous one.
MpqSectorCodec MpqSetSectorCodec(MpqSectorCodec codec);

} // namespace morvellian
