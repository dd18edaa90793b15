/*
 * Collects usage events as JSON texts on the game thread and posts them in batches from a
 * background thread. Events wait in `pendingEvents` until a flush wraps them into batches and
 * queues them for the uploader, which posts them through the host. Consent is worked out afresh at
 * each recording step, so a change of settings takes effect during a session. A session is open
 * exactly while its id is not empty. The uploader's mutex guards what both threads touch, and the
 * shutdown call has to come last because it ends the thread.
 */
#include "lobby/usage_statistics.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include <fmt/format.h>

namespace morvellian {

namespace {

UsageHost builtInHost;
UsageHost *installedHost = nullptr;

UsageHost &Host()
{
	return installedHost != nullptr ? *installedHost : builtInHost;
}

// Handed on through `data()` as a C string, which works because a literal ends with a zero byte; a
// cut-out view would not.
constexpr std::string_view RequiredByTermsReason = "Required by the Quenna Terms of Service";
constexpr int64_t MinuteMilliseconds = 60000;
constexpr int64_t GraphicsCheckMilliseconds = 1000;

struct EnvironmentDecision {
	bool allowed = false;
	UsageEnvironment environment;
};

// Filled on first use and kept, so later changes to the environment variables have no effect until
// the reset for tests empties it.
std::optional<EnvironmentDecision> environmentDecision;

const EnvironmentDecision &Decision()
{
	if (!environmentDecision) {
		EnvironmentDecision decision;
		decision.allowed = UsageAllowedByEnvironment(std::getenv("SKARVENDEL_USAGE_STATS"), std::getenv("SKARVENDEL_SURVIVORS_PLAYTEST"));
		decision.environment = ReadUsageEnvironment(std::getenv("QUENNA_TERMS_ACCEPTED"), std::getenv("QUENNA_USAGE_INSTALL_ID"));
		environmentDecision = decision;
	}
	return *environmentDecision;
}

struct UsageSession {
	std::string sessionId;
	std::string mode = "campaign";
	bool coop = false;
	bool ally = false;
	int64_t nextHeartbeat = 0;
	int64_t nextFlush = 0;
	int64_t nextGraphicsCheck = 0;
	GraphicsChangeFilter filter;
};

UsageSession session;
std::vector<std::string> pendingEvents;

// The mutex guards the queue and the three flags. `work` wakes the thread for a batch or a stop;
// `idle` wakes the game thread when a post has ended or the thread is finishing. `stop` is used
// without the mutex, since a post runs unlocked.
struct UsageUploader {
	std::mutex mutex;
	std::condition_variable work;
	std::condition_variable idle;
	std::deque<std::string> queue;
	bool uploading = false;
	bool stopRequested = false;
	bool stopped = false;
	lobby::RequestStop stop;
	std::thread thread;
};

UsageUploader *uploader = nullptr;

// Works on `self`, not on the global `uploader`, which is already null while the thread is being
// stopped. The stop request is tested before the queue, so a stopping thread takes no further
// batch.
void RunUsageUploader(UsageUploader *self, UsageHost *host)
{
	std::unique_lock lock(self->mutex);
	while (true) {
		if (self->stopRequested) {
			self->stopped = true;
			self->idle.notify_all();
			return;
		}
		if (self->queue.empty()) {
			// Waits without a condition of its own; a spurious wake-up only leads back to the
			// tests at the top of the loop.
			self->work.wait(lock);
			continue;
		}
		std::string batch = std::move(self->queue.front());
		self->queue.pop_front();
		// Set before the lock is released. Otherwise the shutdown could see an empty queue and
		// take the batch just removed for sent.
		self->uploading = true;
		lock.unlock();
		// Posting happens unlocked, so the game thread can queue batches or ask for a stop without
		// waiting for the network.
		host->PostBatch(batch, &self->stop);
		lock.lock();
		self->uploading = false;
		self->idle.notify_all();
	}
}

// Each draw gives eight digits and the surplus is cut off: a session id of 16 takes two draws, an
// install id of 32 takes four.
std::string RandomHexText(std::size_t length)
{
	std::random_device source;
	std::string text;
	while (text.size() < length)
		text += fmt::format("{:08x}", static_cast<uint32_t>(source()));
	text.resize(length);
	return text;
}

// At most nine digits without a leading zero, so the largest accepted value, 999999999, fits into
// 32 bits and "0" is refused.
bool IsDecimalTerms(std::string_view text)
{
	if (text.empty() || text.size() > 9 || text[0] == '0')
		return false;
	for (const char c : text) {
		if (c < '0' || c > '9')
			return false;
	}
	return true;
}

void ResetSession()
{
	session.sessionId.clear();
	session.mode = "campaign";
	session.coop = false;
	session.ally = false;
	session.nextHeartbeat = 0;
	session.nextFlush = 0;
	session.nextGraphicsCheck = 0;
	session.filter.Reset({});
}

// A time of 0 means now. The name and mode go in without JSON escaping and must not need any;
// `graphics` has to be a complete JSON value already.
void AddUsageEvent(std::string_view name, const std::string *graphics, int64_t time)
{
	if (time == 0)
		time = Host().UnixMilliseconds();
	std::string text = fmt::format(R"({{"type":"{}","t":{},"session":"{}","mode":"{}","coop":{},"ally":{})", name, time, session.sessionId, session.mode,
	    session.coop, session.ally);
	if (graphics != nullptr)
		text += fmt::format(R"(,"graphics":{})", *graphics);
	text += "}";
	AppendUsageEvent(std::move(text));
}

// The first batch starts the thread, which keeps the host installed at that moment. With four
// batches waiting the new one is dropped, so a slow network cannot make the queue grow.
void QueueUsageBatch(std::string text)
{
	if (uploader == nullptr) {
		uploader = new UsageUploader();
		uploader->thread = std::thread(RunUsageUploader, uploader, &Host());
	}
	const std::lock_guard lock(uploader->mutex);
	if (uploader->queue.size() < MaxQueuedUsageBatches) {
		uploader->queue.push_back(std::move(text));
		uploader->work.notify_one();
	}
}

// Drops what is pending or queued; a batch already being posted is not recalled.
void DiscardUsageEvents()
{
	pendingEvents.clear();
	if (uploader != nullptr) {
		const std::lock_guard lock(uploader->mutex);
		uploader->queue.clear();
	}
}

void StopUploader()
{
	// Clearing the global first means a later batch would start a fresh uploader.
	UsageUploader *self = std::exchange(uploader, nullptr);
	if (self == nullptr)
		return;
	std::unique_lock lock(self->mutex);
	self->stopRequested = true;
	self->queue.clear();
	self->work.notify_all();
	lock.unlock();
	// Called with the lock released: the thread needs the mutex to leave its post and set
	// `stopped`.
	self->stop.Stop();
	lock.lock();
	// Waits at most a second for the thread to confirm. Only then is it joined and the uploader
	// deleted, as a thread still posting goes on using it.
	const bool stopped = self->idle.wait_for(lock, std::chrono::seconds(1), [self] { return self->stopped; });
	lock.unlock();
	if (stopped) {
		self->thread.join();
		delete self;
	} else {
		// The thread keeps the uploader; the program exits without waiting for it.
		self->thread.detach();
	}
}

} // namespace

int64_t UsageHost::SteadyMilliseconds()
{
	return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int64_t UsageHost::UnixMilliseconds()
{
	return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void UsageHost::PostBatch(std::string_view body, lobby::RequestStop *stop)
{
	lobby::LobbyPostEvents(body, stop);
}

void AppendUsageEvent(std::string text)
{
	if (pendingEvents.size() < MaxPendingUsageEvents)
		pendingEvents.push_back(std::move(text));
}

UsageHost *SetUsageHost(UsageHost *host)
{
	return std::exchange(installedHost, host);
}

// Both values must be well formed, or the result stays invalid and the player's own settings
// decide. The digit check comes before `strtoul`, which therefore cannot overflow.
UsageEnvironment ReadUsageEnvironment(const char *termsAccepted, const char *installId)
{
	UsageEnvironment environment;
	if (termsAccepted == nullptr || installId == nullptr || !IsDecimalTerms(termsAccepted) || !IsUsageInstallId(installId))
		return environment;
	environment.valid = true;
	environment.termsVersion = static_cast<uint32_t>(std::strtoul(termsAccepted, nullptr, 10));
	environment.installId = installId;
	return environment;
}

bool UsageAllowedByEnvironment(const char *usageStats, const char *survivorsPlaytest)
{
	if (survivorsPlaytest != nullptr)
		return false;
	return usageStats == nullptr || std::string_view(usageStats) != "0";
}

// Exactly the form `RandomHexText(32)` produces; capital letters are refused.
bool IsUsageInstallId(std::string_view text)
{
	if (text.size() != 32)
		return false;
	for (const char c : text) {
		if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
			return false;
	}
	return true;
}

// The launcher's terms take precedence over the settings. An answer to an older question counts as
// none: asked with consentVersion 0 gives sending 0 and askConsent 1, even when share is on.
UsageConsentState DecideUsageConsent(bool mayRun, const UsageEnvironment &environment, const UsageSettings &settings)
{
	UsageConsentState state;
	if (!mayRun)
		return state;
	if (environment.valid) {
		state.consentKind = 1;
		state.sending = 1;
		state.requiredByTerms = 1;
		return state;
	}
	const bool answered = settings.asked && settings.consentVersion >= UsageConsentVersion;
	state.consentKind = 2;
	state.sending = answered && settings.share ? 1 : 0;
	state.askConsent = answered ? 0 : 1;
	return state;
}

std::vector<std::string> BuildUsageBatches(const std::vector<std::string> &events, std::string_view consent, std::string_view installId,
    std::string_view version)
{
	const std::string head = fmt::format(R"({{"schema":1,"codebase":"morvellianz","consent":"{}","installId":"{}","version":"{}","platform":"windows","events":[)",
	    consent, installId, version);
	std::vector<std::string> batches;
	std::size_t next = 0;
	while (next < events.size()) {
		std::string batch = head;
		batch += events[next++];
		std::size_t count = 1;
		// The 3 covers the comma and the closing "]}", so a joined batch ends at 15360 characters
		// at most. The first event goes in unmeasured, so an overlong one gets a batch to itself
		// and the loop always advances.
		while (next < events.size() && count < MaxUsageBatchEvents && batch.size() + events[next].size() + 3 <= MaxUsageBatchLength) {
			batch += ",";
			batch += events[next++];
			++count;
		}
		batch += "]}";
		batches.push_back(std::move(batch));
	}
	return batches;
}

// With A reported, B offered at 1000 becomes the candidate; at 5999 it is still too young, and at
// 6000 it is reported with the time 1000. Seeing A in between clears the candidate, so B has to
// start over.
std::optional<int64_t> GraphicsChangeFilter::Offer(const std::string &description, int64_t milliseconds)
{
	if (description == last_) {
		candidate_.clear();
		return std::nullopt;
	}
	if (description != candidate_) {
		candidate_ = description;
		since_ = milliseconds;
		return std::nullopt;
	}
	if (milliseconds - since_ < GraphicsSettleMilliseconds)
		return std::nullopt;
	last_ = std::exchange(candidate_, {});
	return since_;
}

UsageConsentState CurrentUsageConsent()
{
	const EnvironmentDecision &decision = Decision();
	UsageHost &host = Host();
	// The host is asked only when the environment allows the statistics, and its settings are read
	// only when both agree.
	const bool mayRun = decision.allowed && host.MayRun();
	if (!mayRun)
		return {};
	return DecideUsageConsent(true, decision.environment, host.ReadSettings());
}

void PromptUsageConsent()
{
	const UsageConsentState state = CurrentUsageConsent();
	UsageHost &host = Host();
	if (state.requiredByTerms != 0)
		host.ForceShareOn(RequiredByTermsReason.data());
	if (state.askConsent != 0) {
		const std::optional<bool> answer = host.AskYesNo("Usage statistics",
		    "Share anonymous statistics to help us find and fix bugs? No names, chat or IP addresses are kept. Change this in Settings.");
		// Without an answer nothing is written, so the question stays open for the next call.
		if (!answer)
			return;
		// Read after the dialog, so fields other than these three, such as the install id, keep
		// their stored values.
		UsageSettings settings = host.ReadSettings();
		settings.share = *answer;
		settings.asked = true;
		settings.consentVersion = UsageConsentVersion;
		host.WriteSettings(settings);
	}
}

void RecordAppStart()
{
	if (CurrentUsageConsent().sending == 0)
		return;
	// Written without the session fields because no session is open yet, and flushed at once
	// instead of waiting for a tick.
	AppendUsageEvent(fmt::format(R"({{"type":"app_start","t":{}}})", Host().UnixMilliseconds()));
	FlushUsageEvents();
}

void StartUsageSession()
{
	if (CurrentUsageConsent().sending == 0)
		return;
	UsageHost &host = Host();
	const UsageGameState game = host.GameState();
	if (game.survivorsCamp)
		return;
	ResetSession();
	const int64_t now = host.SteadyMilliseconds();
	session.sessionId = RandomHexText(16);
	session.mode = game.survivors ? "survivors" : "campaign";
	session.coop = game.multiplayer;
	session.ally = game.ally;
	session.nextHeartbeat = now + MinuteMilliseconds;
	session.nextFlush = now + MinuteMilliseconds;
	session.nextGraphicsCheck = now + GraphicsCheckMilliseconds;
	const std::string graphics = host.GraphicsJson();
	AddUsageEvent("session_start", &graphics, 0);
	// The graphics just sent count as reported, so the first check does not send them again.
	session.filter.Reset(graphics);
}

void TickUsageStatistics()
{
	if (session.sessionId.empty())
		return;
	// Consent withdrawn during a game drops the unsent events and closes the session without a
	// session_end.
	if (CurrentUsageConsent().sending == 0) {
		DiscardUsageEvents();
		ResetSession();
		return;
	}
	UsageHost &host = Host();
	const UsageGameState game = host.GameState();
	if (game.ally != session.ally) {
		// Updated before the event is written, because the event takes its "ally" value from the
		// session.
		session.ally = game.ally;
		AddUsageEvent(game.ally ? "ally_on" : "ally_off", nullptr, 0);
	}
	const int64_t now = host.SteadyMilliseconds();
	if (now >= session.nextGraphicsCheck) {
		session.nextGraphicsCheck = now + GraphicsCheckMilliseconds;
		const std::string graphics = host.GraphicsJson();
		if (const std::optional<int64_t> seen = session.filter.Offer(graphics, now); seen) {
			// The filter runs on the steady clock; the event carries the wall time of the same moment.
			AddUsageEvent("graphics", &graphics, host.UnixMilliseconds() - (now - *seen));
		}
	}
	if (now >= session.nextHeartbeat) {
		// Counted from now, not from the missed due time, so a long stall yields one heartbeat
		// instead of a burst.
		session.nextHeartbeat = now + MinuteMilliseconds;
		AddUsageEvent("heartbeat", nullptr, 0);
	}
	// Comes after the events above, so a heartbeat due in the same pass leaves with this flush.
	if (now >= session.nextFlush || pendingEvents.size() >= MaxUsageBatchEvents) {
		session.nextFlush = now + MinuteMilliseconds;
		FlushUsageEvents();
	}
}

void EndUsageSession()
{
	if (session.sessionId.empty())
		return;
	if (CurrentUsageConsent().sending != 0) {
		AddUsageEvent("session_end", nullptr, 0);
		FlushUsageEvents();
	} else {
		DiscardUsageEvents();
	}
	ResetSession();
}

// Does not check `sending` itself; callers have to do so first. Under the player's own consent, a
// missing or malformed install id is replaced by a random one and saved, so later runs send the
// same id.
void FlushUsageEvents()
{
	if (pendingEvents.empty())
		return;
	const UsageConsentState state = CurrentUsageConsent();
	std::string installId;
	if (state.consentKind == 1) {
		installId = Decision().environment.installId;
	} else {
		UsageSettings settings = Host().ReadSettings();
		if (!IsUsageInstallId(settings.installId)) {
			settings.installId = RandomHexText(32);
			Host().WriteSettings(settings);
		}
		installId = settings.installId;
	}
#ifdef SK_LOBBY_CLIENT_VERSION
	constexpr std::string_view version = SK_LOBBY_CLIENT_VERSION;
#else
	constexpr std::string_view version = "0";
#endif
	for (std::string &batch : BuildUsageBatches(pendingEvents, state.consentKind == 1 ? "quenna_terms" : "opt_in", installId, version))
		QueueUsageBatch(std::move(batch));
	pendingEvents.clear();
}

// Ending the session queues its last events, and the second flush takes those recorded outside
// one. The wait for posting is limited to 1.5 seconds and the stop to one more, so exit is held up
// by about 2.5 seconds at worst.
void ShutdownUsageStatistics()
{
	EndUsageSession();
	if (CurrentUsageConsent().sending != 0) {
		FlushUsageEvents();
		if (uploader != nullptr) {
			std::unique_lock lock(uploader->mutex);
			uploader->idle.wait_for(lock, std::chrono::milliseconds(1500), [] { return uploader->queue.empty() && !uploader->uploading; });
		}
	}
	StopUploader();
}

const std::vector<std::string> &PendingUsageEvents()
{
	return pendingEvents;
}

void ResetUsageStatisticsForTesting()
{
	StopUploader();
	environmentDecision.reset();
	pendingEvents.clear();
	ResetSession();
}

} // namespace morvellian
