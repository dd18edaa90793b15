#pragma once
// Anonymous usage statistics: the player's consent (the question asked once, or the launcher's terms handed
// over in the environment), the events of a run held in memory on the game thread, their JSON batches, and
// one background thread that posts the batches to the lobby's events endpoint. Nothing is recorded unless
// consent was given, and no failure here ever reaches the game.
//
// What the statistics read of the running game (settings, game mode, companions, graphics, the clock, the
// yes/no dialog) comes through a `UsageHost`; the game installs its real one with `SetUsageHost`. The built-in
// host lets the statistics never run.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lobby/lobby_client.hpp"

namespace morvellian {

/// The current version of the consent question.
inline constexpr int UsageConsentVersion = 1;
inline constexpr std::size_t MaxPendingUsageEvents = 64;
inline constexpr std::size_t MaxUsageBatchEvents = 32;
inline constexpr std::size_t MaxUsageBatchLength = 15360;
inline constexpr std::size_t MaxQueuedUsageBatches = 4;
/// How long a new graphics configuration must stay before it is reported.
inline constexpr int64_t GraphicsSettleMilliseconds = 5000;

struct UsageEnvironment {
	bool valid = false;
	uint32_t termsVersion = 0;
	std::string installId;
};

struct UsageConsentState {
	/// 0 statistics off, 1 consent through the launcher's terms, 2 the user's own choice.
	uint8_t consentKind = 0;
	uint8_t sending = 0;
	uint8_t askConsent = 0;
	uint8_t requiredByTerms = 0;
};

/// The settings the statistics keep.
struct UsageSettings {
	bool share = false;
	bool asked = false;
	int consentVersion = 0;
	std::string installId;
};

/// What a session needs of the running game.
struct UsageGameState {
	bool survivorsCamp = false;
	bool survivors = false;
	bool multiplayer = false;
	bool ally = false;
};

class UsageHost {
public:
	virtual ~UsageHost() = default;
	/// Demos, the Survivors playtest log and SKARVENDEL_USAGE_STATS are checked by the statistics; this is
	/// any further reason of the host not to run them at all. The built-in host answers false.
	virtual bool MayRun() { return false; }
	virtual UsageSettings ReadSettings() { return {}; }
	/// Stores the settings and saves the options.
	virtual void WriteSettings(const UsageSettings &settings) { (void)settings; }
	/// Pins "Share Usage Statistics" on with the given reason.
	virtual void ForceShareOn(const char *reason) { (void)reason; }
	/// The yes/no question; true for yes, none when it could not be shown (then it is asked again later).
	virtual std::optional<bool> AskYesNo(std::string_view title, std::string_view text)
	{
		(void)title;
		(void)text;
		return std::nullopt;
	}
	virtual UsageGameState GameState() { return {}; }
	/// The graphics object of the running game's configuration.
	virtual std::string GraphicsJson() { return "{}"; }
	/// Milliseconds of a steady clock.
	virtual int64_t SteadyMilliseconds();
	/// Milliseconds since 1 January 1970 (UTC).
	virtual int64_t UnixMilliseconds();
	/// Posts one batch; the stop cancels the post in flight. The built-in host posts to the lobby.
	virtual void PostBatch(std::string_view body, lobby::RequestStop *stop);
};

/// Installs the host (null: the built-in one); returns the previous installed one.
UsageHost *SetUsageHost(UsageHost *host);

/// Reads the launcher's two variables (through `getenv`).
[[nodiscard]] UsageEnvironment ReadUsageEnvironment(const char *termsAccepted, const char *installId);
/// Whether the environment switches allow the statistics: SKARVENDEL_USAGE_STATS exactly "0" and any value of
/// SKARVENDEL_SURVIVORS_PLAYTEST switch them off.
[[nodiscard]] bool UsageAllowedByEnvironment(const char *usageStats, const char *survivorsPlaytest);
/// The consent decided from its inputs.
[[nodiscard]] UsageConsentState DecideUsageConsent(bool mayRun, const UsageEnvironment &environment, const UsageSettings &settings);
[[nodiscard]] bool IsUsageInstallId(std::string_view text);

/// The batch texts for the events, oldest first.
[[nodiscard]] std::vector<std::string> BuildUsageBatches(const std::vector<std::string> &events, std::string_view consent, std::string_view installId,
    std::string_view version);

/// Reports a graphics configuration only once it stayed unchanged for five seconds.
class GraphicsChangeFilter {
public:
	void Reset(std::string lastReported)
	{
		last_ = std::move(lastReported);
		candidate_.clear();
		since_ = 0;
	}
	/// The time since which the reported description had been seen, or none.
	std::optional<int64_t> Offer(const std::string &description, int64_t milliseconds);

private:
	std::string last_;
	std::string candidate_;
	int64_t since_ = 0;
};

[[nodiscard]] UsageConsentState CurrentUsageConsent();
void PromptUsageConsent();
void RecordAppStart();
void StartUsageSession();
void TickUsageStatistics();
void EndUsageSession();
void FlushUsageEvents();
void ShutdownUsageStatistics();

/// Appends one event text unless 64 are pending already (then the event is lost).
void AppendUsageEvent(std::string text);
/// The events not yet batched (for tests).
[[nodiscard]] const std::vector<std::string> &PendingUsageEvents();
/// Forgets the once-per-process decisions, the events and the session (for tests).
void ResetUsageStatisticsForTesting();

} // namespace morvellian
