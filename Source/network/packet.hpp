#pragma once
// The packets every transport carries: kinds, wire layout, optional sealing with a key derived from the
// game password, and the factory that builds outgoing packets and decodes received bytes.
//
// Wire form, little-endian: kind, source, destination (one byte each), then the kind's fields. `message`
// and `info` take the rest of the packet. With a password the wire form is a 24-byte nonce and the
// XSalsa20-Poly1305 box of the plain form (40 bytes more); nothing on the wire says which form it is.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvellian::net {

inline constexpr uint8_t MasterPlayerId = 254;    ///< the game's host as a whole
inline constexpr uint8_t BroadcastPlayerId = 255; ///< all players; the own id while none is assigned
inline constexpr uint8_t GameHostPlayerId = 0;    ///< the player who created the game

/// Whether a departure of `leaving` announced by `source` (a PT_DISCONNECT) is to be believed: only the
/// transport's server, the game's host (which drops players) or the leaving player itself may announce one.
[[nodiscard]] constexpr bool MayAnnounceDeparture(uint8_t source, uint8_t leaving)
{
	return source == MasterPlayerId || source == GameHostPlayerId || source == leaving;
}

enum packet_type : uint8_t {
	PT_MESSAGE = 0x01,
	PT_TURN = 0x02,
	PT_JOIN_REQUEST = 0x11,
	PT_JOIN_ACCEPT = 0x12,
	PT_CONNECT = 0x13,
	PT_DISCONNECT = 0x14,
	PT_INFO_REQUEST = 0x21,
	PT_INFO_REPLY = 0x22,
	PT_ECHO_REQUEST = 0x31,
	PT_ECHO_REPLY = 0x32,
};

struct Turn {
	uint8_t sequence = 0;
	int32_t value = 0;
};

/// Why an operation failed: code 0 a malformed or unexpected packet, 1 sealing failed, 2 opening failed.
class NetError {
public:
	NetError(const char *literal, uint8_t code)
	    : literal_(literal)
	    , code_(code)
	{
	}
	NetError(std::string message, uint8_t code)
	    : owned_(std::move(message))
	    , literal_(owned_)
	    , code_(code)
	{
	}
	NetError(const NetError &other) { *this = other; }
	NetError &operator=(const NetError &other)
	{
		owned_ = other.owned_;
		literal_ = other.owned_.empty() ? other.literal_ : std::string_view(owned_);
		code_ = other.code_;
		return *this;
	}
	[[nodiscard]] std::string_view message() const { return literal_; }
	[[nodiscard]] uint8_t code() const { return code_; }

private:
	std::string owned_;
	std::string_view literal_;
	uint8_t code_;
};

inline constexpr uint8_t NetErrorMalformed = 0;
inline constexpr uint8_t NetErrorEncrypt = 1;
inline constexpr uint8_t NetErrorDecrypt = 2;

template <typename T>
using NetResult = std::expected<T, NetError>;
/// Success or the reason of the failure.
using NetStatus = NetResult<void>;

using PacketKey = std::array<uint8_t, 32>;

/// Appends the kind's PT_ name to the text, or its decimal value for an unknown kind.
void PacketKindName(std::string &text, uint8_t kind);

/// A random cookie for a join request.
uint32_t NewCookie();

class packet_factory;

/// One packet, made or decoded by a `packet_factory`, which must outlive it.
class packet {
public:
	[[nodiscard]] packet_type kind() const { return kind_; }
	[[nodiscard]] uint8_t source() const { return source_; }
	[[nodiscard]] uint8_t destination() const { return destination_; }

	/// The fields, each allowed only for the kinds that carry it.
	[[nodiscard]] NetResult<const std::vector<uint8_t> *> message() const;
	[[nodiscard]] NetResult<Turn> turn() const;
	[[nodiscard]] NetResult<uint32_t> cookie() const;
	[[nodiscard]] NetResult<uint8_t> newPlayer() const;
	[[nodiscard]] NetResult<uint32_t> time() const;
	[[nodiscard]] NetResult<const std::vector<uint8_t> *> info() const;
	[[nodiscard]] NetResult<uint32_t> leaveInfo() const;

private:
	friend class packet_factory;
	friend const std::vector<uint8_t> &PacketWireData(const packet &pkt);

	explicit packet(const PacketKey &key)
	    : key_(key)
	{
	}

	[[nodiscard]] NetStatus EncodePacketBody();
	[[nodiscard]] NetResult<void> EncryptPacket();
	[[nodiscard]] NetResult<void> DecryptPacket(std::vector<uint8_t> &&bytes);
	[[nodiscard]] NetResult<void> ReadPlainPacket(std::vector<uint8_t> &&bytes);
	[[nodiscard]] NetStatus DecodePacketBody();

	packet_type kind_ = PT_MESSAGE;
	uint8_t source_ = 0;
	uint8_t destination_ = 0;
	std::vector<uint8_t> message_;
	Turn turn_;
	uint32_t cookie_ = 0;
	uint8_t newPlayer_ = 0;
	uint32_t time_ = 0;
	std::vector<uint8_t> info_;
	uint32_t leaveInfo_ = 0;
	const PacketKey &key_;
	bool haveEncrypted_ = false;
	std::vector<uint8_t> encryptedBytes_;
	std::vector<uint8_t> plainBytes_;
};

/// The bytes to put on the wire: the sealed form when there is one, else the plain form. For a received
/// packet these are the received bytes.
const std::vector<uint8_t> &PacketWireData(const packet &pkt);

using PacketPtr = std::unique_ptr<packet>;

/// The fields of each kind after the header, in the order `make_packet` takes them.
template <packet_type Kind>
struct PacketFields {
	// Kinds without fields (PT_INFO_REQUEST) and kinds outside the table.
};
template <>
struct PacketFields<PT_MESSAGE> {
	std::span<const uint8_t> message;
};
template <>
struct PacketFields<PT_TURN> {
	Turn turn;
};
template <>
struct PacketFields<PT_JOIN_REQUEST> {
	uint32_t cookie;
	std::span<const uint8_t> info;
};
template <>
struct PacketFields<PT_JOIN_ACCEPT> {
	uint32_t cookie;
	uint8_t newPlayer;
	std::span<const uint8_t> info;
};
template <>
struct PacketFields<PT_CONNECT> {
	uint8_t newPlayer;
	std::span<const uint8_t> info;
};
template <>
struct PacketFields<PT_DISCONNECT> {
	uint8_t newPlayer;
	uint32_t leaveInfo;
};
template <>
struct PacketFields<PT_INFO_REPLY> {
	std::span<const uint8_t> info;
};
template <>
struct PacketFields<PT_ECHO_REQUEST> {
	uint32_t time;
};
template <>
struct PacketFields<PT_ECHO_REPLY> {
	uint32_t time;
};

class packet_factory {
public:
	/// Plain packets: the all-zero key.
	packet_factory();
	/// Sealed packets with the Argon2id key of the password (any length, the empty one included).
	explicit packet_factory(std::string_view password);
	packet_factory(const packet_factory &) = delete;
	packet_factory &operator=(const packet_factory &) = delete;

	/// A new packet of the kind, encoded (and sealed with a password), ready to send.
	template <packet_type Kind, typename... Args>
	[[nodiscard]] NetResult<PacketPtr> make_packet(uint8_t source, uint8_t destination, Args &&...fields) const
	{
		PacketPtr pkt = NewPacket(Kind, source, destination);
		Fill(*pkt, PacketFields<Kind> { std::forward<Args>(fields)... });
		return Finish(std::move(pkt));
	}

	/// Takes the bytes of one received packet over and decodes them.
	[[nodiscard]] NetResult<PacketPtr> ParsePacket(std::vector<uint8_t> bytes) const;

	[[nodiscard]] bool secure() const { return secure_; }
	[[nodiscard]] const PacketKey &key() const { return key_; }

private:
	[[nodiscard]] PacketPtr NewPacket(packet_type kind, uint8_t source, uint8_t destination) const;
	[[nodiscard]] NetResult<PacketPtr> Finish(PacketPtr pkt) const;

	template <packet_type Kind>
	static void Fill(packet &, const PacketFields<Kind> &) { }
	static void Fill(packet &pkt, const PacketFields<PT_MESSAGE> &fields);
	static void Fill(packet &pkt, const PacketFields<PT_TURN> &fields);
	static void Fill(packet &pkt, const PacketFields<PT_JOIN_REQUEST> &fields);
	static void Fill(packet &pkt, const PacketFields<PT_JOIN_ACCEPT> &fields);
	static void Fill(packet &pkt, const PacketFields<PT_CONNECT> &fields);
	static void Fill(packet &pkt, const PacketFields<PT_DISCONNECT> &fields);
	static void Fill(packet &pkt, const PacketFields<PT_INFO_REPLY> &fields);
	static void Fill(packet &pkt, const PacketFields<PT_ECHO_REQUEST> &fields);
	static void Fill(packet &pkt, const PacketFields<PT_ECHO_REPLY> &fields);

	PacketKey key_ {};
	bool secure_ = false;
};

} // namespace morvellian::net
