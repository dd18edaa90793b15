#include "archives/save_codec.hpp"

#include <cstring>

#include <SDL.h>

#include "archives/digest_services.hpp"
#include "archives/legacy_digest.hpp"

namespace morvellian {

namespace {

// The key pad mixed into the key derivation. It is part of the save format: every build that reads the
// saves holds these words.
constexpr uint32_t KeyPad[16] = {
	0x3A1F6C52,
	0x9D04E7B8,
	0x57C2A913,
	0xE86B3F40,
	0x1C9D52A7,
	0x6F30B8E4,
	0xA4E51C09,
	0x2B7DF693,
	0xD0486A2E,
	0x7519C3BF,
	0xC23E8D71,
	0x48A6F05C,
	0xB95F2417,
	0x0E8CB6D3,
	0x63F1498A,
	0xF7224E65,
};

uint32_t LoadLe32(const uint8_t *p)
{
	return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void StoreLe32(uint8_t *p, uint32_t v)
{
	p[0] = static_cast<uint8_t>(v);
	p[1] = static_cast<uint8_t>(v >> 8);
	p[2] = static_cast<uint8_t>(v >> 16);
	p[3] = static_cast<uint8_t>(v >> 24);
}

void StartContext(LegacyShaContext &context, const uint32_t (&state)[5])
{
	std::memcpy(context.state, state, sizeof(context.state));
}

} // namespace

void DeriveSaveCodecKey(std::string_view password, uint32_t (&state)[5])
{
	// 64 bytes of the password repeated, four bytes at a time; a group that would start at the end of the
	// password starts again at its first byte.
	uint8_t keyBytes[64] = {};
	std::size_t source = 0;
	for (std::size_t i = 0; i < sizeof(keyBytes); i += 4) {
		if (source >= password.size())
			source = 0;
		for (std::size_t j = 0; j < 4; ++j) {
			const std::size_t at = source + j;
			keyBytes[i + j] = at < password.size() ? static_cast<uint8_t>(password[at]) : 0;
		}
		source += 4;
	}
	LegacyShaContext context;
	StartContext(context, LegacyShaInitialState);
	LegacyDigestBlock(context, keyBytes);

	uint8_t keyBlock[64];
	for (int k = 0; k < 16; ++k)
		StoreLe32(keyBlock + 4 * k, context.state[(k + 3) % 5] ^ KeyPad[k]);
	LegacyShaContext keyed;
	StartContext(keyed, LegacyShaInitialState);
	LegacyDigestBlock(keyed, keyBlock);
	std::memcpy(state, keyed.state, sizeof(state));
}

bool EncodeSaveData(uint8_t *buffer, std::size_t plainLength, std::size_t bufferLength, std::string_view password)
{
	if (bufferLength != GetEncodedSize(plainLength))
		return false;
	uint32_t state[5];
	DeriveSaveCodecKey(password, state);

	// The blocks are scrambled in place, the last with its padding zeroed.
	const std::size_t blocks = (plainLength + 63) / 64;
	std::memset(buffer + plainLength, 0, 64 * blocks - plainLength);
	ScrambleLegacyShaBlocks(state, buffer, blocks);
	const std::size_t lastChunk = plainLength - 64 * (blocks == 0 ? 0 : blocks - 1);
	uint8_t *footer = buffer + bufferLength - 8;
	StoreLe32(footer, state[0]);
	footer[4] = 0;
	footer[5] = static_cast<uint8_t>(lastChunk);
	footer[6] = 0;
	footer[7] = 0;
	return true;
}

std::size_t DecodeSaveData(uint8_t *buffer, std::size_t encodedLength, std::string_view password)
{
	if (encodedLength <= 8 || (encodedLength - 8) % 64 != 0)
		return 0;
	uint32_t state[5];
	DeriveSaveCodecKey(password, state);

	UnscrambleLegacyShaBlocks(state, buffer, (encodedLength - 8) / 64);
	const uint8_t *footer = buffer + encodedLength - 8;
	if (footer[4] != 0 || footer[5] > 64)
		return 0;
	const uint32_t signature = LoadLe32(footer);
	if (signature != state[0]) {
		SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Checksum mismatch signature=%u vs calculated=%u", signature, state[0]);
		return 0;
	}
	return encodedLength - 72 + footer[5];
}

} // namespace morvellian
