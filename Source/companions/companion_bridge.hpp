#pragma once
// The companion bridge: a TCP server on 127.0.0.1 through which an external companion program plays the
// companions of a solo party. Requests are text lines ending in a line feed ("party state", party orders
// and single steps tied to the current order serial), each answered with one line of JSON in request
// order. The server has no thread: every socket is non-blocking and polled from the game thread, with
// bounded work per poll (one accept, receives until the socket would block or 65,536 bytes wait, at most
// 16 requests, one send). It serves only when SK_COMPANION_AI is "quillimar"; the port comes from
// SK_QUILLIMAR_BRIDGE_PORT (1..65535) else 8794.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/json_string.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

inline constexpr uint16_t DefaultBridgePort = 8794;
inline constexpr size_t BridgeLongestLine = 4096;
inline constexpr size_t BridgeMostInput = 65536;
inline constexpr size_t BridgeMostOutput = 1048576;
inline constexpr int BridgeLinesPerPoll = 16;

/// SK_COMPANION_AI equals "quillimar" exactly; read once.
[[nodiscard]] bool IsExternalCompanionAi();
/// SK_QUILLIMAR_BRIDGE_PORT when it is a decimal number 1..65535 with nothing after it, else 8794.
[[nodiscard]] uint16_t GetBridgePort();

/// The server's state: the listening socket, at most one client (a newer connection displaces the older
/// one) and its unconsumed input and unsent output.
class CompanionBridge {
public:
	CompanionBridge() = default;
	~CompanionBridge();
	CompanionBridge(const CompanionBridge &) = delete;
	CompanionBridge &operator=(const CompanionBridge &) = delete;

	/// Opens the listener on the port of `GetBridgePort`; false (and, once per process, the busy warning)
	/// when the port cannot be bound.
	bool Start();
	/// One poll: starts the listener (at most every 5 seconds), accepts, receives, answers, sends.
	void Poll();
	/// Closes the client and releases the companions' steps.
	void DropClient();
	/// A client is connected, was answered and the last answer is less than 3 seconds old.
	[[nodiscard]] bool IsInControl() const;
	[[nodiscard]] bool IsListening() const { return listener_ >= 0; }
	[[nodiscard]] bool HasClient() const { return client_ >= 0; }

private:
	/// Answers the complete lines at the front of the input; false when the client must be dropped.
	bool HandleLines();

	int listener_ = -1;
	int client_ = -1;
	std::string input_;
	std::string output_;
	uint32_t lastReplyTime_ = 0;
	bool replied_ = false;
	bool startAttempted_ = false;
	uint32_t lastStartTime_ = 0;
};

/// The game's one bridge.
CompanionBridge &GameCompanionBridge();
/// Opens the game bridge's listener (`CompanionBridge::Start`); true when it listens.
bool StartCompanionBridge();
/// Once per game loop iteration (and per front-end frame); nothing unless `IsExternalCompanionAi`.
void PollCompanionBridge();
void DropBridgeClient();
[[nodiscard]] bool IsBridgeInControl();

/// The reply to one request line (its line feed and a carriage return before it removed).
[[nodiscard]] std::string AnswerBridgeLine(std::string_view line);
/// The reply to the text after "party ".
[[nodiscard]] std::string DispatchBridgeCommand(std::string_view text);
[[nodiscard]] std::string HandleOrderCommand(const std::vector<std::string_view> &words);
[[nodiscard]] std::string HandleCompanionStep(const std::vector<std::string_view> &words);
/// The party state, one line of JSON (also the success reply of chat orders).
[[nodiscard]] std::string WriteCompanionStateJson();
/// Every open step of both companions ends as "released".
void ReleaseCompanionSteps();

/// Words separated by single spaces; empty words skipped.
[[nodiscard]] std::vector<std::string_view> SplitWords(std::string_view text);
/// A whole word of decimal digits, optionally led by "-", whose value lies in 0..1,048,576.
[[nodiscard]] std::optional<int32_t> ParseOrderNumber(std::string_view word);
/// Inside the map and within 20 tiles of an active player on the current level.
[[nodiscard]] bool IsTileNearParty(Point tile);
/// A usable enemy (not a player's golem) at x and y 16 or more, on a tile near the party.
[[nodiscard]] bool IsEnemyNearParty(int monster);
/// A game runs with an active companion party and a local hero.
[[nodiscard]] bool IsCompanionPartyServed();

} // namespace morvellian
