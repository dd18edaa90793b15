/*
 * Turns packets into wire bytes and back. To send, a factory makes a packet with NewPacket, a Fill
 * overload sets its fields, and Finish encodes them and, with a password, seals them. To receive,
 * ParsePacket opens or copies the bytes and then decodes them. The encoder and the decoder must
 * agree on each kind's field order, and the accessors refuse a field that the packet's kind does
 * not carry. Bad input comes back as an error value, while a failed crypto setup aborts the
 * process.
 */
#include "network/packet.hpp"

#include <sodium.h>

#include <fmt/format.h>

#include "crypto/crypto.hpp"
#include "network/net_abort.hpp"
#include "utils/endian.hpp"

namespace morvellian::net {

namespace {

constexpr std::size_t NonceSize = crypto_secretbox_NONCEBYTES;
constexpr std::size_t TagSize = crypto_secretbox_MACBYTES;
// Kind, source and destination, one byte each, start every plain packet.
constexpr std::size_t HeaderSize = 3;
static_assert(NonceSize == 24 && TagSize == 16);

/// The salt of the password key: the same in every instance, so that peers with one password agree.
constexpr std::string_view PasswordSalt = "SkarvendelNet016";
// crypto_pwhash reads exactly this many bytes through a bare pointer, so a shorter salt would be
// read past its end.
static_assert(PasswordSalt.size() == crypto_pwhash_SALTBYTES);

void EnsureCrypto(std::string_view caller)
{
	if (!CryptoReady())
		AbortNet(caller);
}

const char *KindName(uint8_t kind)
{
	switch (kind) {
	case PT_MESSAGE: return "PT_MESSAGE";
	case PT_TURN: return "PT_TURN";
	case PT_JOIN_REQUEST: return "PT_JOIN_REQUEST";
	case PT_JOIN_ACCEPT: return "PT_JOIN_ACCEPT";
	case PT_CONNECT: return "PT_CONNECT";
	case PT_DISCONNECT: return "PT_DISCONNECT";
	case PT_INFO_REQUEST: return "PT_INFO_REQUEST";
	case PT_INFO_REPLY: return "PT_INFO_REPLY";
	case PT_ECHO_REQUEST: return "PT_ECHO_REQUEST";
	case PT_ECHO_REPLY: return "PT_ECHO_REPLY";
	// Null lets PacketKindName print the bare number for a kind that has no name.
	default: return nullptr;
	}
}

NetError IncorrectSize()
{
	return NetError("Incorrect packet size", NetErrorMalformed);
}

NetError UnknownPacketTypeError(uint8_t kind)
{
	return NetError(fmt::format("Unknown packet type {}", kind), NetErrorMalformed);
}

/// The kind-mismatch error unless the packet's kind is among the allowed ones.
NetResult<void> CheckPacketKind(packet_type kind, std::initializer_list<packet_type> allowed)
{
	for (const packet_type k : allowed) {
		if (k == kind)
			return {};
	}
	// Builds a text such as "Expected packet of type PT_ECHO_REQUEST or PT_ECHO_REPLY, got
	// PT_TURN".
	std::string text = "Expected packet of type ";
	bool first = true;
	for (const packet_type k : allowed) {
		if (!first)
			text += " or ";
		first = false;
		PacketKindName(text, k);
	}
	text += ", got ";
	PacketKindName(text, kind);
	return std::unexpected(NetError(std::move(text), NetErrorMalformed));
}

/// The field's value when the packet's kind carries it, else the kind-mismatch error.
template <typename T>
NetResult<T> Guarded(packet_type kind, std::initializer_list<packet_type> allowed, T value)
{
	if (NetResult<void> checked = CheckPacketKind(kind, allowed); !checked)
		return std::unexpected(checked.error());
	return value;
}

void Append32(std::vector<uint8_t> &bytes, uint32_t value)
{
	// Growing first and then writing into the last four bytes keeps the word little-endian on any
	// machine.
	bytes.resize(bytes.size() + 4);
	WriteLE32(bytes.data() + bytes.size() - 4, value);
}

/// Reads the plain bytes from the front.
class FieldReader {
public:
	explicit FieldReader(const std::vector<uint8_t> &bytes)
	    : bytes_(bytes)
	{
	}
	NetResult<uint8_t> Byte()
	{
		// A failed read leaves the position where it was.
		if (at_ >= bytes_.size())
			return std::unexpected(IncorrectSize());
		return bytes_[at_++];
	}
	NetResult<uint32_t> Word()
	{
		// The position never passes the size, so this subtraction cannot wrap around.
		if (bytes_.size() - at_ < 4)
			return std::unexpected(IncorrectSize());
		const uint32_t value = ReadLE32(bytes_.data() + at_);
		at_ += 4;
		return value;
	}
	std::vector<uint8_t> Rest()
	{
		// May be empty, so a body that ends in a message or info has no minimum length for that
		// part.
		std::vector<uint8_t> rest(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), bytes_.end());
		at_ = bytes_.size();
		return rest;
	}

private:
	// Only a reference: the byte vector must outlive the reader and keep its contents while it is
	// read.
	const std::vector<uint8_t> &bytes_;
	std::size_t at_ = 0;
};

} // namespace

void PacketKindName(std::string &text, uint8_t kind)
{
	if (const char *name = KindName(kind); name != nullptr)
		text += name;
	else
		text += fmt::format("{}", kind);
}

uint32_t NewCookie()
{
	EnsureCrypto("morvellian::net::NewCookie");
	uint32_t cookie;
	RandomBytes({ reinterpret_cast<uint8_t *>(&cookie), sizeof(cookie) });
	return cookie;
}

const std::vector<uint8_t> &PacketWireData(const packet &pkt)
{
	// A packet built without a password has no encrypted form and goes out as its plain bytes. A
	// received one returns the bytes as they arrived.
	return pkt.haveEncrypted_ ? pkt.encryptedBytes_ : pkt.plainBytes_;
}

NetResult<const std::vector<uint8_t> *> packet::message() const
{
	// The result points into the packet, so it must not be used after the packet is destroyed. The
	// same holds for info.
	return Guarded(kind_, { PT_MESSAGE }, &message_);
}

NetResult<Turn> packet::turn() const
{
	return Guarded(kind_, { PT_TURN }, turn_);
}

NetResult<uint32_t> packet::cookie() const
{
	return Guarded(kind_, { PT_JOIN_REQUEST, PT_JOIN_ACCEPT }, cookie_);
}

NetResult<uint8_t> packet::newPlayer() const
{
	return Guarded(kind_, { PT_JOIN_ACCEPT, PT_CONNECT, PT_DISCONNECT }, newPlayer_);
}

NetResult<uint32_t> packet::time() const
{
	return Guarded(kind_, { PT_ECHO_REQUEST, PT_ECHO_REPLY }, time_);
}

NetResult<const std::vector<uint8_t> *> packet::info() const
{
	return Guarded(kind_, { PT_JOIN_REQUEST, PT_JOIN_ACCEPT, PT_CONNECT, PT_INFO_REPLY }, &info_);
}

NetResult<uint32_t> packet::leaveInfo() const
{
	return Guarded(kind_, { PT_DISCONNECT }, leaveInfo_);
}

NetStatus packet::EncodePacketBody()
{
	plainBytes_.clear();
	// Only a capacity hint. The fixed part of a body is at most one byte and one word, so a
	// PT_DISCONNECT takes 3 + 1 + 4 = 8 bytes.
	plainBytes_.reserve(HeaderSize + 9 + message_.size() + info_.size());
	plainBytes_.push_back(kind_);
	plainBytes_.push_back(source_);
	plainBytes_.push_back(destination_);
	switch (kind_) {
	case PT_MESSAGE:
		plainBytes_.insert(plainBytes_.end(), message_.begin(), message_.end());
		break;
	case PT_TURN:
		plainBytes_.push_back(turn_.sequence);
		// The cast keeps the bits of a negative value: -1 is sent as FF FF FF FF, and the decoder
		// casts it back to -1.
		Append32(plainBytes_, static_cast<uint32_t>(turn_.value));
		break;
	case PT_JOIN_REQUEST:
		Append32(plainBytes_, cookie_);
		plainBytes_.insert(plainBytes_.end(), info_.begin(), info_.end());
		break;
	case PT_JOIN_ACCEPT:
		Append32(plainBytes_, cookie_);
		plainBytes_.push_back(newPlayer_);
		plainBytes_.insert(plainBytes_.end(), info_.begin(), info_.end());
		break;
	case PT_CONNECT:
		plainBytes_.push_back(newPlayer_);
		plainBytes_.insert(plainBytes_.end(), info_.begin(), info_.end());
		break;
	case PT_DISCONNECT:
		plainBytes_.push_back(newPlayer_);
		Append32(plainBytes_, leaveInfo_);
		break;
	case PT_INFO_REQUEST:
		// A request for info is the three header bytes alone.
		break;
	case PT_INFO_REPLY:
		plainBytes_.insert(plainBytes_.end(), info_.begin(), info_.end());
		break;
	case PT_ECHO_REQUEST:
	case PT_ECHO_REPLY:
		Append32(plainBytes_, time_);
		break;
	default:
		return std::unexpected(UnknownPacketTypeError(kind_));
	}
	return {};
}

NetResult<void> packet::EncryptPacket()
{
	// A packet that already has its wire form keeps it, along with its nonce.
	if (haveEncrypted_)
		return {};
	// The layout is 24 bytes of nonce, 16 of tag, then the ciphertext, which is as long as the
	// plain bytes.
	encryptedBytes_.assign(NonceSize + TagSize + plainBytes_.size(), 0);
	// Each sealing needs a new nonce, as secretbox loses its protection when one repeats under the
	// same key. It is written after the assign, which would otherwise zero it, and travels
	// unencrypted because the receiver needs it to open the packet.
	RandomBytes({ encryptedBytes_.data(), NonceSize });
	if (crypto_secretbox_easy(encryptedBytes_.data() + NonceSize, plainBytes_.data(), plainBytes_.size(), encryptedBytes_.data(), key_.data()) != 0)
		return std::unexpected(NetError("Failed to encrypt packet data", NetErrorEncrypt));
	haveEncrypted_ = true;
	return {};
}

NetResult<void> packet::DecryptPacket(std::vector<uint8_t> &&bytes)
{
	encryptedBytes_ = std::move(bytes);
	haveEncrypted_ = true;
	// The smallest sealed packet is 24 + 16 + 3 = 43 bytes. Without this check the subtraction
	// below could wrap to a huge size, and the decoder could lack a full header.
	if (encryptedBytes_.size() < NonceSize + TagSize + HeaderSize)
		return std::unexpected(IncorrectSize());
	plainBytes_.resize(encryptedBytes_.size() - NonceSize - TagSize);
	// The tag is verified as part of opening, so a different password or a changed byte ends in
	// this error and never reaches the decoder.
	if (crypto_secretbox_open_easy(plainBytes_.data(), encryptedBytes_.data() + NonceSize, encryptedBytes_.size() - NonceSize, encryptedBytes_.data(), key_.data()) != 0)
		return std::unexpected(NetError("Failed to decrypt packet data", NetErrorDecrypt));
	return {};
}

NetResult<void> packet::ReadPlainPacket(std::vector<uint8_t> &&bytes)
{
	// The decoder reads the header without checking, so the three bytes must be assured here.
	if (bytes.size() < HeaderSize)
		return std::unexpected(IncorrectSize());
	plainBytes_ = std::move(bytes);
	// The wire form of a received packet is what was received, so that a relay can forward it unchanged.
	encryptedBytes_ = plainBytes_;
	haveEncrypted_ = true;
	return {};
}

NetStatus packet::DecodePacketBody()
{
	FieldReader reader(plainBytes_);
	// The header is there: both forms are checked for at least three plain bytes first.
	kind_ = static_cast<packet_type>(*reader.Byte());
	source_ = *reader.Byte();
	destination_ = *reader.Byte();
	// Turns false at the first field that does not fit and stays false; the one check after the
	// switch then covers every kind.
	bool complete = true;
	const auto byte = [&](uint8_t &field) {
		// After a failure nothing more is read, and a field that could not be read keeps its
		// value. A PT_DISCONNECT of 6 bytes gives its player byte, but the word finds 2 bytes
		// instead of 4 and the packet is rejected.
		const NetResult<uint8_t> value = complete ? reader.Byte() : NetResult<uint8_t>(0);
		complete = complete && value.has_value();
		if (complete)
			field = *value;
	};
	const auto word = [&](uint32_t &field) {
		const NetResult<uint32_t> value = complete ? reader.Word() : NetResult<uint32_t>(0);
		complete = complete && value.has_value();
		if (complete)
			field = *value;
	};
	uint32_t turnValue = 0;
	switch (kind_) {
	case PT_MESSAGE: message_ = reader.Rest(); break;
	case PT_TURN:
		byte(turn_.sequence);
		word(turnValue);
		turn_.value = static_cast<int32_t>(turnValue);
		break;
	case PT_JOIN_REQUEST:
		word(cookie_);
		// This runs even if the cookie was cut short; the check at the end still rejects the
		// packet.
		info_ = reader.Rest();
		break;
	case PT_JOIN_ACCEPT:
		word(cookie_);
		byte(newPlayer_);
		info_ = reader.Rest();
		break;
	case PT_CONNECT:
		byte(newPlayer_);
		info_ = reader.Rest();
		break;
	case PT_DISCONNECT:
		byte(newPlayer_);
		word(leaveInfo_);
		break;
	case PT_INFO_REQUEST: break;
	case PT_INFO_REPLY: info_ = reader.Rest(); break;
	case PT_ECHO_REQUEST:
	case PT_ECHO_REPLY: word(time_); break;
	default: return std::unexpected(UnknownPacketTypeError(kind_));
	}
	if (!complete)
		return std::unexpected(IncorrectSize());
	return {};
}

packet_factory::packet_factory()
{
	EnsureCrypto("morvellian::net::packet_factory::packet_factory");
}

packet_factory::packet_factory(std::string_view password)
{
	EnsureCrypto("morvellian::net::packet_factory::packet_factory");
	// Password, salt, both limits and the algorithm all shape the key. If any of them changes,
	// peers that still use the old values can no longer open each other's packets.
	if (crypto_pwhash(key_.data(), key_.size(), password.data(), password.size(), reinterpret_cast<const unsigned char *>(PasswordSalt.data()), 3, 16384,
	        crypto_pwhash_ALG_ARGON2ID13)
	    != 0)
		AbortNet("morvellian::net::packet_factory::packet_factory");
	// Set whatever the password's length; from here on Finish seals and ParsePacket expects sealed
	// bytes.
	secure_ = true;
}

PacketPtr packet_factory::NewPacket(packet_type kind, uint8_t source, uint8_t destination) const
{
	// The packet starts with the factory's key and its header only. It has no wire bytes until
	// Fill and Finish have run.
	PacketPtr pkt(new packet(key_));
	pkt->kind_ = kind;
	pkt->source_ = source;
	pkt->destination_ = destination;
	return pkt;
}

NetResult<PacketPtr> packet_factory::Finish(PacketPtr pkt) const
{
	// Encoding comes first because sealing works on the plain bytes it produces.
	if (NetResult<void> encoded = pkt->EncodePacketBody(); !encoded)
		return std::unexpected(encoded.error());
	if (secure_) {
		if (NetResult<void> sealed = pkt->EncryptPacket(); !sealed)
			return std::unexpected(sealed.error());
	}
	return pkt;
}

NetResult<PacketPtr> packet_factory::ParsePacket(std::vector<uint8_t> bytes) const
{
	PacketPtr pkt(new packet(key_));
	NetResult<void> read = secure_ ? pkt->DecryptPacket(std::move(bytes)) : pkt->ReadPlainPacket(std::move(bytes));
	// Decoding runs only on bytes that passed the length check and, with a password, the tag
	// check. A failure in either step drops the whole packet, so no caller sees a half-filled one.
	if (read)
		read = pkt->DecodePacketBody();
	if (!read)
		return std::unexpected(read.error());
	return pkt;
}

void packet_factory::Fill(packet &pkt, const PacketFields<PT_MESSAGE> &fields)
{
	// The Fill overloads set just the fields that EncodePacketBody writes for their kind. Message
	// and info bytes are copied, so the caller's buffer may go once the call returns.
	pkt.message_.assign(fields.message.begin(), fields.message.end());
}

void packet_factory::Fill(packet &pkt, const PacketFields<PT_TURN> &fields)
{
	pkt.turn_ = fields.turn;
}

void packet_factory::Fill(packet &pkt, const PacketFields<PT_JOIN_REQUEST> &fields)
{
	pkt.cookie_ = fields.cookie;
	pkt.info_.assign(fields.info.begin(), fields.info.end());
}

void packet_factory::Fill(packet &pkt, const PacketFields<PT_JOIN_ACCEPT> &fields)
{
	pkt.cookie_ = fields.cookie;
	pkt.newPlayer_ = fields.newPlayer;
	pkt.info_.assign(fields.info.begin(), fields.info.end());
}

void packet_factory::Fill(packet &pkt, const PacketFields<PT_CONNECT> &fields)
{
	pkt.newPlayer_ = fields.newPlayer;
	pkt.info_.assign(fields.info.begin(), fields.info.end());
}

void packet_factory::Fill(packet &pkt, const PacketFields<PT_DISCONNECT> &fields)
{
	pkt.newPlayer_ = fields.newPlayer;
	pkt.leaveInfo_ = fields.leaveInfo;
}

void packet_factory::Fill(packet &pkt, const PacketFields<PT_INFO_REPLY> &fields)
{
	pkt.info_.assign(fields.info.begin(), fields.info.end());
}

void packet_factory::Fill(packet &pkt, const PacketFields<PT_ECHO_REQUEST> &fields)
{
	// Request and reply use the same time field and have the same size, 3 + 4 = 7 plain bytes;
	// only the kind tells them apart.
	pkt.time_ = fields.time;
}

void packet_factory::Fill(packet &pkt, const PacketFields<PT_ECHO_REPLY> &fields)
{
	pkt.time_ = fields.time;
}

} // namespace morvellian::net
