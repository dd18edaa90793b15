/*
 * Checks the wire format of packets, plain and sealed, in both directions: packets built by a
 * packet_factory are compared byte for byte, and raw bytes are parsed back or refused with a given
 * error text and code. Sealing is checked against direct libsodium calls, so a change of key
 * derivation, nonce place or box layout fails here even if the factory still agrees with itself.
 * Failures come back as values in NetResult, so a test has to look at has_value before it reads
 * the packet.
 */
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sodium.h>

#include "core/network/net_test_support.hpp"
#include "network/packet.hpp"

namespace morvellian::net {
namespace {

using test::Bytes;

const packet_factory &Plain()
{
	static const packet_factory factory;
	return factory;
}

// The factories are kept for the whole run, so each password's key is derived once. A password
// other than "alpha" or "beta" gets the third factory, so a new one needs its own line here.
const packet_factory &Sealed(std::string_view password)
{
	static const packet_factory alpha("alpha");
	static const packet_factory beta("beta");
	static const packet_factory empty("");
	return password == "alpha" ? alpha : password == "beta" ? beta
	                                                        : empty;
}

// Derives the expected key without packet_factory. The 3 is the operations limit and 16384 the
// memory limit in bytes; the salt must have exactly the 16 characters that crypto_pwhash reads.
// Peers agree on a key only if all of these match.
PacketKey DirectKey(std::string_view password)
{
	PacketKey key {};
	constexpr std::string_view Salt = "SkarvendelNet016";
	EXPECT_EQ(crypto_pwhash(key.data(), key.size(), password.data(), password.size(), reinterpret_cast<const unsigned char *>(Salt.data()), 3, 16384,
	              crypto_pwhash_ALG_ARGON2ID13),
	    0);
	return key;
}

// Each packet starts with kind, source and destination, one byte each, followed by the fields of
// its kind with numbers in little-endian order: 5002 is 0x138A and goes out as 8A 13 00 00. A join
// accept is 3 + 4 + 1 + 40 = 48 bytes.
TEST(PacketTest, BuiltPacketsHaveTheWireLayoutOfTheirKind)
{
	const std::vector<uint8_t> info(40, 0xAB);
	std::vector<uint8_t> acceptBytes = Bytes({ 0x12, 0, 1, 0x78, 0x56, 0x34, 0x12, 2 });
	acceptBytes.insert(acceptBytes.end(), info.begin(), info.end());
	const struct {
		const char *name;
		NetResult<PacketPtr> made;
		std::vector<uint8_t> wire;
	} rows[] = {
		{ "turn", Plain().make_packet<PT_TURN>(1, 255, Turn { 7, 0x01020304 }), Bytes({ 0x02, 0x01, 0xFF, 0x07, 0x04, 0x03, 0x02, 0x01 }) },
		{ "info request", Plain().make_packet<PT_INFO_REQUEST>(255, 254), Bytes({ 0x21, 0xFF, 0xFE }) },
		{ "disconnect", Plain().make_packet<PT_DISCONNECT>(0, 255, uint8_t { 2 }, uint32_t { 0x40000006 }), Bytes({ 0x14, 0, 0xFF, 2, 0x06, 0, 0, 0x40 }) },
		{ "echo reply", Plain().make_packet<PT_ECHO_REPLY>(3, 0, uint32_t { 5002 }), Bytes({ 0x32, 3, 0, 0x8A, 0x13, 0, 0 }) },
		{ "join accept", Plain().make_packet<PT_JOIN_ACCEPT>(0, 1, uint32_t { 0x12345678 }, uint8_t { 2 }, std::span<const uint8_t>(info)), acceptBytes },
		{ "empty message", Plain().make_packet<PT_MESSAGE>(0, 1, std::span<const uint8_t>()), Bytes({ 0x01, 0, 1 }) },
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		ASSERT_TRUE(row.made.has_value());
		EXPECT_EQ(PacketWireData(**row.made), row.wire);
	}

	// The cast makes a kind that has no name; it must give an error value with the number in
	// decimal, 0x99 being 153.
	const NetResult<PacketPtr> unknown = Plain().make_packet<static_cast<packet_type>(0x99)>(0, 1);
	ASSERT_FALSE(unknown.has_value());
	EXPECT_EQ(unknown.error().message(), "Unknown packet type 153");
	EXPECT_EQ(unknown.error().code(), 0);
}

// The smallest sealed packet has 24 bytes of nonce, 16 of tag and 3 of header, 43 in all. So 42
// bytes fail on size with code 0, while 43 bytes reach decryption and fail there with code 2. A
// disconnect needs 3 + 1 + 4 = 8 bytes; a ninth is accepted and stays in the wire form.
TEST(PacketTest, ReceivedBytesDecodeOrAreRefusedWithTheirError)
{
	const struct {
		const char *name;
		std::optional<std::string_view> password;
		std::vector<uint8_t> bytes;
		const char *error; // nullptr: decodes
		uint8_t code;
	} rows[] = {
		{ "plain of 2 bytes", std::nullopt, Bytes({ 0x21, 0xFF }), "Incorrect packet size", 0 },
		{ "sealed of 42 bytes", "alpha", std::vector<uint8_t>(42, 0), "Incorrect packet size", 0 },
		{ "disconnect of 9 bytes", std::nullopt, Bytes({ 0x14, 0, 0xFF, 2, 3, 0, 0, 0, 0x77 }), nullptr, 0 },
		{ "disconnect of 7 bytes", std::nullopt, Bytes({ 0x14, 0, 0xFF, 2, 3, 0, 0 }), "Incorrect packet size", 0 },
		{ "turn of 7 bytes", std::nullopt, Bytes({ 0x02, 1, 0xFF, 7, 4, 3, 2 }), "Incorrect packet size", 0 },
		{ "message of 3 bytes", std::nullopt, Bytes({ 0x01, 2, 0 }), nullptr, 0 },
		{ "unknown kind", std::nullopt, Bytes({ 0x99, 0, 0 }), "Unknown packet type 153", 0 },
		{ "sealed random bytes", "alpha", std::vector<uint8_t>(43, 0x5A), "Failed to decrypt packet data", 2 },
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		const packet_factory &factory = row.password ? Sealed(*row.password) : Plain();
		const NetResult<PacketPtr> parsed = factory.ParsePacket(row.bytes);
		if (row.error == nullptr) {
			ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
			EXPECT_EQ(PacketWireData(**parsed), row.bytes) << "the wire form of a received packet is what was received";
			continue;
		}
		ASSERT_FALSE(parsed.has_value());
		EXPECT_EQ(parsed.error().message(), row.error);
		EXPECT_EQ(parsed.error().code(), row.code);
	}

	// The extra 0x77 must not move the fields: the new player is still byte 3 and the reason the
	// four bytes after it.
	const NetResult<PacketPtr> disconnect = Plain().ParsePacket(Bytes({ 0x14, 0, 0xFF, 2, 3, 0, 0, 0, 0x77 }));
	EXPECT_EQ(*(*disconnect)->newPlayer(), 2);
	EXPECT_EQ(*(*disconnect)->leaveInfo(), 3u);
	const NetResult<PacketPtr> message = Plain().ParsePacket(Bytes({ 0x01, 2, 0 }));
	// A message with nothing after its header is valid and has an empty body, not an error.
	EXPECT_TRUE((*(*message)->message())->empty());
	EXPECT_EQ((*message)->source(), 2);
}

TEST(PacketTest, SealedPacketsAre40BytesLongerAndOpenOnlyWithTheirPassword)
{
	const NetResult<PacketPtr> plainRequest = Plain().make_packet<PT_INFO_REQUEST>(255, 254);
	const NetResult<PacketPtr> sealedRequest = Sealed("alpha").make_packet<PT_INFO_REQUEST>(255, 254);
	EXPECT_EQ(PacketWireData(**plainRequest).size(), 3u);
	const std::vector<uint8_t> sealed = PacketWireData(**sealedRequest);
	EXPECT_EQ(sealed.size(), 43u);

	const NetResult<PacketPtr> opened = Sealed("alpha").ParsePacket(sealed);
	ASSERT_TRUE(opened.has_value());
	EXPECT_EQ((*opened)->kind(), PT_INFO_REQUEST);
	EXPECT_EQ((*opened)->destination(), 254);
	// An opened packet keeps the sealed bytes it came in as its wire form, not the decrypted ones.
	EXPECT_EQ(PacketWireData(**opened), sealed);

	const NetResult<PacketPtr> wrong = Sealed("beta").ParsePacket(sealed);
	ASSERT_FALSE(wrong.has_value());
	EXPECT_EQ(wrong.error().message(), "Failed to decrypt packet data");
	EXPECT_EQ(wrong.error().code(), 2);

	// Read without a password the sealed bytes are taken as plain ones: the nonce's first byte is the kind.
	const NetResult<PacketPtr> unsealed = Plain().ParsePacket(sealed);
	// The nonce is random, so its first byte may or may not name a kind that accepts 43 bytes.
	// Either outcome passes; a packet that does parse must keep the bytes unchanged.
	if (unsealed) {
		EXPECT_EQ(PacketWireData(**unsealed), sealed);
	}
}

TEST(PacketTest, ThePasswordKeyIsArgon2idOverAFixedSaltAndTheBoxIsTheLibrarysOwn)
{
	EXPECT_EQ(Sealed("alpha").key(), DirectKey("alpha"));
	EXPECT_TRUE(Sealed("alpha").secure());
	// The key depends on the password alone, with nothing random in it, or two peers could not
	// read each other.
	EXPECT_EQ(packet_factory("alpha").key(), Sealed("alpha").key()) << "two factories of one password agree";
	EXPECT_EQ(Sealed("").key(), DirectKey(""));
	EXPECT_NE(Sealed("").key(), Plain().key()) << "an empty password still gives a key";
	EXPECT_TRUE(Sealed("").secure());
	EXPECT_EQ(Plain().key(), PacketKey {});
	EXPECT_FALSE(Plain().secure());
	EXPECT_EQ(PacketWireData(**Sealed("").make_packet<PT_INFO_REQUEST>(255, 254)).size(), 43u) << "packets are then sealed";

	// The factory's box opens with the library's call.
	const NetResult<PacketPtr> turn = Sealed("alpha").make_packet<PT_TURN>(1, 255, Turn { 7, 0x01020304 });
	const std::vector<uint8_t> &wire = PacketWireData(**turn);
	// A turn is 8 bytes plain and 48 sealed; the 40 taken off are nonce and tag.
	std::vector<uint8_t> plain(wire.size() - 40);
	// The nonce lies in front, in clear, and the box follows at offset 24.
	ASSERT_EQ(crypto_secretbox_open_easy(plain.data(), wire.data() + 24, wire.size() - 24, wire.data(), Sealed("alpha").key().data()), 0);
	EXPECT_EQ(plain, Bytes({ 0x02, 0x01, 0xFF, 0x07, 0x04, 0x03, 0x02, 0x01 }));

	// Bytes sealed by the library's call parse.
	std::vector<uint8_t> direct(24 + 16 + 7);
	// The nonce has to be in place before sealing, since the call below reads it from the front of
	// the same buffer.
	randombytes_buf(direct.data(), 24);
	// An echo request from slot 2 to slot 0; 0x2710 in little-endian order is the time 10000.
	const std::vector<uint8_t> echo = Bytes({ 0x31, 2, 0, 0x10, 0x27, 0, 0 });
	ASSERT_EQ(crypto_secretbox_easy(direct.data() + 24, echo.data(), echo.size(), direct.data(), DirectKey("alpha").data()), 0);
	const NetResult<PacketPtr> parsed = Sealed("alpha").ParsePacket(direct);
	ASSERT_TRUE(parsed.has_value());
	EXPECT_EQ(*(*parsed)->time(), 10000u);
	EXPECT_EQ((*parsed)->source(), 2);
}

TEST(PacketTest, AFieldOfAnotherKindIsRefusedNamingTheKinds)
{
	const NetResult<PacketPtr> message = Plain().make_packet<PT_MESSAGE>(0, 1, std::span<const uint8_t>());
	const NetResult<Turn> turn = (*message)->turn();
	ASSERT_FALSE(turn.has_value());
	EXPECT_EQ(turn.error().message(), "Expected packet of type PT_TURN, got PT_MESSAGE");
	EXPECT_EQ(turn.error().code(), 0);

	const NetResult<PacketPtr> echo = Plain().make_packet<PT_ECHO_REQUEST>(0, 1, uint32_t { 1 });
	// When several kinds have the field, the error lists them all, so a kind that gains the field
	// changes this text.
	EXPECT_EQ((*echo)->cookie().error().message(), "Expected packet of type PT_JOIN_REQUEST or PT_JOIN_ACCEPT, got PT_ECHO_REQUEST");
	EXPECT_EQ((*echo)->newPlayer().error().message(), "Expected packet of type PT_JOIN_ACCEPT or PT_CONNECT or PT_DISCONNECT, got PT_ECHO_REQUEST");

	std::string text;
	// PacketKindName appends to the string, so two calls leave both results in it. A number
	// without a name, such as 200, is written in decimal.
	PacketKindName(text, 0x22);
	PacketKindName(text, 200);
	EXPECT_EQ(text, "PT_INFO_REPLY200");
}

TEST(PacketTest, CookiesComeFromTheRandomSource)
{
	const uint32_t first = NewCookie();
	bool differs = false;
	// One equal pair can happen by chance, so up to four more cookies are drawn. A constant source
	// still fails, and a random 32-bit one practically never does.
	for (int i = 0; i < 4 && !differs; ++i)
		differs = NewCookie() != first;
	EXPECT_TRUE(differs);
}

} // namespace
} // namespace morvellian::net
