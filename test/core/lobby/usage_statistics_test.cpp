/*
 * Checks the usage statistics from the consent decision through event recording and batching to
 * the upload. FakeHost stands between the code and its surroundings: it supplies settings, game
 * state, graphics and a clock that the tests move by hand, and either keeps the posted batches or
 * passes them on to a local lobby server. The fixture resets the statistics' process-wide state
 * around each test. Events wait in a pending queue until a flush or the shutdown hands them over,
 * so tests look at the queue before that point and at the posts after ShutdownUsageStatistics.
 */
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/lobby/lobby_server.hpp"
#include "lobby/usage_statistics.hpp"

namespace morvellian {
namespace {

using fixtures::lobby::LobbyServer;
using fixtures::lobby::ServerOptions;

// A well-formed id: 32 hex digits in lower case. The launcher rows below show that upper case or
// another length is refused.
const std::string InstallId = "0123456789abcdef0123456789abcdef";

// Overrides one environment variable for a scope and restores it at the end, keeping "unset" and
// "set to empty" apart. The difference matters here, since an empty playtest variable already
// switches the statistics off.
class ScopedEnv {
public:
	ScopedEnv(const char *name, std::optional<std::string> value)
	    : name_(name)
	{
		// Copied before the change below, which may invalidate the pointer that getenv returned.
		if (const char *previous = std::getenv(name); previous != nullptr)
			previous_ = previous;
		if (value)
			setenv(name, value->c_str(), 1);
		else
			unsetenv(name);
	}
	~ScopedEnv()
	{
		if (previous_)
			setenv(name_, previous_->c_str(), 1);
		else
			unsetenv(name_);
	}
	ScopedEnv(const ScopedEnv &) = delete;
	ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
	const char *name_;
	std::optional<std::string> previous_;
};

/// A host with settable settings, game state, graphics and clock; posts go to the lobby origin of the
/// environment (the local fixture) unless `record` is set.
class FakeHost : public UsageHost {
public:
	bool MayRun() override { return true; }
	UsageSettings ReadSettings() override { return settings; }
	void WriteSettings(const UsageSettings &written) override
	{
		// Later reads return what was written, as a real settings store would, and the counter
		// lets tests tell one save from several.
		settings = written;
		++saves;
	}
	// Changes the settings without raising the save counter, so a forced choice stays
	// distinguishable from a stored one.
	void ForceShareOn(const char *reason) override
	{
		settings.share = true;
		forcedReason = reason;
	}
	// An empty optional stands for a question that could not be shown, which is different from the
	// answer no.
	std::optional<bool> AskYesNo(std::string_view, std::string_view) override
	{
		++questions;
		return answer;
	}
	UsageGameState GameState() override { return game; }
	std::string GraphicsJson() override { return graphics; }
	// Time moves only when a test changes it. Both clocks share this value, so with now at 1000 an
	// event is stamped 1700000001000.
	int64_t SteadyMilliseconds() override { return now; }
	int64_t UnixMilliseconds() override { return 1'700'000'000'000 + now; }
	void PostBatch(std::string_view body, lobby::RequestStop *stop) override
	{
		if (!record) {
			UsageHost::PostBatch(body, stop);
			return;
		}
		// Batches can arrive on the uploader's thread. Tests read the list without this lock, so
		// they do it after ShutdownUsageStatistics.
		const std::lock_guard lock(mutex);
		posted.emplace_back(body);
	}

	UsageSettings settings;
	std::string forcedReason;
	int saves = 0;
	int questions = 0;
	std::optional<bool> answer = true;
	UsageGameState game;
	std::string graphics = R"({"windowWidth":640})";
	int64_t now = 1000;
	bool record = true;
	std::mutex mutex;
	std::vector<std::string> posted;
};

/// Runs each test with the statistics' process state forgotten and the fake host installed.
class UsageStatisticsTest : public testing::Test {
protected:
	// The state is forgotten before the fake goes in, so nothing left over from an earlier test
	// reaches it.
	void SetUp() override
	{
		ResetUsageStatisticsForTesting();
		previous_ = SetUsageHost(&host);
	}
	// The order matters: the reset runs while the fake is still installed, and the former host
	// returns before the fake, a member of the fixture, is destroyed.
	void TearDown() override
	{
		ResetUsageStatisticsForTesting();
		SetUsageHost(previous_);
	}

	/// Statistics allowed by the environment, no launcher consent.
	void AllowStatistics()
	{
		// The variables are removed, not set to harmless values, because the mere presence of the
		// playtest one forbids statistics. Repeated calls in a loop are fine: emplace destroys the
		// old override first, which restores the original value, and then saves that again.
		stats_.emplace("SKARVENDEL_USAGE_STATS", std::nullopt);
		playtest_.emplace("SKARVENDEL_SURVIVORS_PLAYTEST", std::nullopt);
		terms_.emplace("QUENNA_TERMS_ACCEPTED", std::nullopt);
		id_.emplace("QUENNA_USAGE_INSTALL_ID", std::nullopt);
	}
	void OptIn()
	{
		// In order: sharing on, question asked, consent version 1 and a valid id, so recording
		// needs neither a question nor a new id.
		host.settings = { true, true, 1, InstallId };
	}

	FakeHost host;

private:
	UsageHost *previous_ = nullptr;
	// These overrides stay active through TearDown and end when the fixture object is destroyed.
	std::optional<ScopedEnv> stats_, playtest_, terms_, id_;
};

// Makes heartbeat events of an exact size. The opening takes 27 characters and the ending 2, so a
// length of 60 gets 31 padding characters.
std::vector<std::string> Events(std::size_t count, std::size_t length)
{
	std::vector<std::string> events;
	for (std::size_t i = 0; i < count; ++i) {
		std::string text = R"({"type":"heartbeat","pad":")";
		// The sizes are unsigned, so without the comparison a length below 29 would wrap round to
		// a huge padding; such a length gives an unpadded event of 29 characters.
		text += std::string(length > text.size() + 2 ? length - text.size() - 2 : 0, 'x');
		text += "\"}";
		events.push_back(text);
	}
	return events;
}

// Moves on by one character after a match, so overlapping matches count: "aa" occurs twice in
// "aaa".
std::size_t CountOf(std::string_view text, std::string_view word)
{
	std::size_t count = 0;
	for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1))
		++count;
	return count;
}

TEST(UsageConsentTest, EnvironmentSwitches)
{
	struct Case {
		const char *usageStats;
		const char *playtest;
		bool allowed;
	};
	// Exactly "0" switches the statistics off; "00", "false" and an empty value do not. The
	// playtest variable works by presence, so even an empty one forbids them.
	const Case cases[] = {
		{ nullptr, nullptr, true },
		{ "0", nullptr, false },
		{ "00", nullptr, true },
		{ "false", nullptr, true },
		{ "", nullptr, true },
		{ "1", nullptr, true },
		{ nullptr, "", false },
		{ nullptr, "1", false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.usageStats != nullptr ? c.usageStats : "(unset)") + " / " + (c.playtest != nullptr ? c.playtest : "(unset)"));
		EXPECT_EQ(UsageAllowedByEnvironment(c.usageStats, c.playtest), c.allowed);
	}
}

// Sends each pair through ReadUsageEnvironment and on into DecideUsageConsent, so a row shows both
// whether the launcher's values are valid and what follows from them.
TEST(UsageConsentTest, LauncherEnvironmentRows)
{
	struct Case {
		const char *terms;
		const char *id;
		bool valid;
	};
	// Accepted terms are one to nine digits without a leading zero, so "123456789" passes and ten
	// digits fail. The id must be 32 lower-case hex digits. One bad value spoils the pair.
	const Case cases[] = {
		{ "1", InstallId.c_str(), true },
		{ "123456789", InstallId.c_str(), true },
		{ "0", InstallId.c_str(), false },
		{ "01", InstallId.c_str(), false },
		{ "1a", InstallId.c_str(), false },
		{ "1234567890", InstallId.c_str(), false },
		{ "", InstallId.c_str(), false },
		{ nullptr, InstallId.c_str(), false },
		{ "1", "0123456789ABCDEF0123456789abcdef", false },
		{ "1", "0123456789abcdef0123456789abcde", false },
		{ "1", "0123456789abcdef0123456789abcdef0", false },
		{ "1", "0123456789abcdef0123456789abcdeg", false },
		{ "1", nullptr, false },
	};
	// The user has opted in, so sending stays on in both outcomes. What changes is the basis: kind
	// 1 for the launcher's terms, kind 2 for the user's own choice.
	const UsageSettings ownChoice { true, true, 1, "" };
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.terms != nullptr ? c.terms : "(unset)") + " / " + (c.id != nullptr ? c.id : "(unset)"));
		const UsageEnvironment environment = ReadUsageEnvironment(c.terms, c.id);
		EXPECT_EQ(environment.valid, c.valid);
		const UsageConsentState state = DecideUsageConsent(true, environment, ownChoice);
		EXPECT_EQ(state.consentKind, c.valid ? 1 : 2);
		EXPECT_EQ(state.requiredByTerms, c.valid ? 1 : 0);
		EXPECT_EQ(state.sending, 1);
		EXPECT_EQ(state.askConsent, 0);
		if (c.valid) {
			EXPECT_EQ(environment.installId, c.id);
		}
	}
}

TEST(UsageConsentTest, OwnChoiceRows)
{
	struct Case {
		UsageSettings settings;
		uint8_t sending;
		uint8_t ask;
	};
	// Sending needs sharing on, the question asked and a consent version of at least 1. The third
	// row shares under version 0, so it is asked again and sends nothing meanwhile. A recorded no,
	// in the fifth row, is final and is not questioned.
	const Case cases[] = {
		{ { false, false, 0, "" }, 0, 1 },
		{ { true, false, 1, "" }, 0, 1 },
		{ { true, true, 0, "" }, 0, 1 },
		{ { true, true, 1, "" }, 1, 0 },
		{ { false, true, 1, "" }, 0, 0 },
		{ { true, true, 2, "" }, 1, 0 },
	};
	for (const Case &c : cases) {
		const UsageConsentState state = DecideUsageConsent(true, {}, c.settings);
		EXPECT_EQ(state.consentKind, 2);
		EXPECT_EQ(state.sending, c.sending);
		EXPECT_EQ(state.askConsent, c.ask);
	}
	// Valid launcher terms and an opted-in user together still do not outweigh an environment that
	// forbids statistics.
	const UsageConsentState off = DecideUsageConsent(false, ReadUsageEnvironment("1", InstallId.c_str()), { true, true, 1, "" });
	EXPECT_EQ(off.consentKind, 0);
	EXPECT_EQ(off.sending, 0);
	EXPECT_EQ(off.askConsent, 0);
	EXPECT_EQ(off.requiredByTerms, 0);
}

// With the switch at "0", the usual sequence of calls must leave no trace at any stage: no
// question, no pending event and no post.
TEST_F(UsageStatisticsTest, ZeroSwitchOffNeverAsksNorRecords)
{
	const ScopedEnv stats("SKARVENDEL_USAGE_STATS", "0");
	PromptUsageConsent();
	RecordAppStart();
	StartUsageSession();
	EXPECT_EQ(host.questions, 0);
	EXPECT_EQ(CurrentUsageConsent().consentKind, 0);
	EXPECT_TRUE(PendingUsageEvents().empty());
	ShutdownUsageStatistics();
	EXPECT_TRUE(host.posted.empty());
}

TEST_F(UsageStatisticsTest, QuestionAskedOnceAndAnswerStored)
{
	AllowStatistics();
	host.answer = false;
	PromptUsageConsent();
	EXPECT_EQ(host.questions, 1);
	EXPECT_FALSE(host.settings.share);
	EXPECT_TRUE(host.settings.asked);
	EXPECT_EQ(host.settings.consentVersion, 1);
	EXPECT_EQ(host.saves, 1);
	// The stored answer is no, and it counts as an answer: the second call must not ask again.
	PromptUsageConsent();
	EXPECT_EQ(host.questions, 1);
	EXPECT_EQ(CurrentUsageConsent().sending, 0);

	// A question that could not be shown is no answer: nothing is stored and it is asked again.
	host.settings = {};
	// Set back to zero because the stored answer above already counted as one save.
	host.saves = 0;
	host.answer = std::nullopt;
	PromptUsageConsent();
	EXPECT_FALSE(host.settings.asked);
	EXPECT_EQ(host.saves, 0);
	EXPECT_EQ(CurrentUsageConsent().askConsent, 1);
}

TEST_F(UsageStatisticsTest, ValidLauncherEnvironmentForcesSharingAndNeverAsks)
{
	AllowStatistics();
	const std::string launcherId = "fedcba9876543210fedcba9876543210";
	// Valid without being 1: the launcher's terms value is not tied to one number.
	const ScopedEnv terms("QUENNA_TERMS_ACCEPTED", "3");
	const ScopedEnv id("QUENNA_USAGE_INSTALL_ID", launcherId);
	host.settings = {};
	PromptUsageConsent();
	EXPECT_EQ(host.questions, 0);
	// The settings started out empty, so sharing can be on only because ForceShareOn was called.
	EXPECT_TRUE(host.settings.share);
	EXPECT_EQ(host.forcedReason, "Required by the Quenna Terms of Service");
	RecordAppStart();
	ShutdownUsageStatistics();
	ASSERT_EQ(host.posted.size(), 1u);
	// The batch names the launcher's terms as its basis and carries the launcher's id; the
	// settings hold none.
	EXPECT_NE(host.posted[0].find(R"("consent":"quenna_terms","installId":")" + launcherId + "\""), std::string::npos);
}

TEST_F(UsageStatisticsTest, OptInUserGetsOneInstallIdKeptInTheSettings)
{
	AllowStatistics();
	// An empty id, an upper-case one and one that is too short must all be replaced. Each round
	// ends with a shutdown and the next records again without a reset in between.
	for (const std::string malformed : { "", "0123456789ABCDEF0123456789ABCDEF", "abc" }) {
		host.settings = { true, true, 1, malformed };
		host.saves = 0;
		RecordAppStart();
		EXPECT_TRUE(IsUsageInstallId(host.settings.installId)) << host.settings.installId;
		// The new id is saved at once. The second start below must reuse it, leaving the id and
		// the counter as they are.
		EXPECT_EQ(host.saves, 1);
		const std::string kept = host.settings.installId;
		RecordAppStart();
		EXPECT_EQ(host.settings.installId, kept);
		EXPECT_EQ(host.saves, 1);
		ShutdownUsageStatistics();
		ASSERT_EQ(host.posted.size(), 2u);
		for (const std::string &batch : host.posted)
			EXPECT_NE(batch.find(R"("consent":"opt_in","installId":")" + kept + "\""), std::string::npos);
		host.posted.clear();
	}
}

TEST(UsageBatchTest, BatchRows)
{
	struct Case {
		const char *name;
		std::size_t count;
		std::size_t length;
		std::vector<std::size_t> perBatch;
	};
	// Two limits apply. Short events are cut at 32 per batch, so 33 give 32 and 1. Events of 600
	// characters reach the length limit first and go 25 to a batch, so 60 give 25, 25 and 10. An
	// event of 16000 characters travels alone, and three of them need three batches.
	const Case cases[] = {
		{ "33 short events", 33, 60, { 32, 1 } },
		{ "32 short events", 32, 60, { 32 } },
		{ "one event", 1, 60, { 1 } },
		{ "600-character events", 60, 600, { 25, 25, 10 } },
		{ "one event beyond the limit", 1, 16000, { 1 } },
		{ "large events after a short one", 3, 16000, { 1, 1, 1 } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		const std::vector<std::string> batches = BuildUsageBatches(Events(c.count, c.length), "opt_in", InstallId, "1.0");
		ASSERT_EQ(batches.size(), c.perBatch.size());
		for (std::size_t i = 0; i < batches.size(); ++i) {
			EXPECT_EQ(CountOf(batches[i], R"("type":"heartbeat")"), c.perBatch[i]);
			EXPECT_TRUE(batches[i].starts_with(R"({"schema":1,"codebase":"morvellianz","consent":"opt_in","installId":")" + InstallId
			    + R"(","version":"1.0","platform":"windows","events":[)"));
			EXPECT_TRUE(batches[i].ends_with("}]}"));
			// A batch with a single event may exceed the limit, since the event cannot be divided;
			// it is sent and not dropped.
			if (c.perBatch[i] > 1) {
				EXPECT_LE(batches[i].size(), MaxUsageBatchLength);
			}
		}
	}
}

// A full queue keeps its oldest entries: "0" to "63" stay, and the 65th event, "64", is discarded.
TEST_F(UsageStatisticsTest, SixtyFifthPendingEventIsLost)
{
	for (int i = 0; i < 65; ++i)
		AppendUsageEvent(std::to_string(i));
	ASSERT_EQ(PendingUsageEvents().size(), 64u);
	EXPECT_EQ(PendingUsageEvents().back(), "63");
}

TEST_F(UsageStatisticsTest, SessionEventsAndTheirKeys)
{
	AllowStatistics();
	OptIn();
	// These flags must show up in the start event as mode survivors, coop true and ally false.
	host.game = { false, true, true, false };
	StartUsageSession();
	ASSERT_EQ(PendingUsageEvents().size(), 1u);
	const std::string &start = PendingUsageEvents()[0];
	EXPECT_TRUE(start.starts_with(R"({"type":"session_start","t":1700000001000,"session":")")) << start;
	EXPECT_TRUE(start.ends_with(R"(","mode":"survivors","coop":true,"ally":false,"graphics":{"windowWidth":640}})")) << start;
	host.game.ally = true;
	// The tick compares the game state with what it last saw. The switched ally flag becomes an
	// event stamped 100 ms after the start, 1700000001100.
	host.now += 100;
	TickUsageStatistics();
	ASSERT_EQ(PendingUsageEvents().size(), 2u);
	EXPECT_TRUE(PendingUsageEvents()[1].starts_with(R"({"type":"ally_on","t":1700000001100,)"));
	// A minute later one tick both adds the heartbeat and hands the queue over, so the heartbeat
	// has to be looked for in the posts and not among the pending events.
	host.now += 60'000;
	TickUsageStatistics();
	EXPECT_TRUE(PendingUsageEvents().empty()) << "the minute's flush";
	EndUsageSession();
	ShutdownUsageStatistics();
	// Joined into one text because the events are spread over several batches, and the counts
	// below do not depend on where the cuts fall.
	std::string all;
	for (const std::string &batch : host.posted)
		all += batch;
	EXPECT_EQ(CountOf(all, R"("type":"heartbeat")"), 1u);
	EXPECT_EQ(CountOf(all, R"("type":"session_end")"), 1u);
}

TEST_F(UsageStatisticsTest, SurvivorsCampRecordsNothing)
{
	AllowStatistics();
	OptIn();
	host.game.survivorsCamp = true;
	StartUsageSession();
	TickUsageStatistics();
	EndUsageSession();
	EXPECT_TRUE(PendingUsageEvents().empty());
	// The camp suppresses recording without switching it off for good: the next session outside it
	// records its start.
	host.game.survivorsCamp = false;
	StartUsageSession();
	EXPECT_EQ(PendingUsageEvents().size(), 1u);
}

TEST_F(UsageStatisticsTest, SwitchingOffDuringTheGameDropsTheEvents)
{
	AllowStatistics();
	OptIn();
	StartUsageSession();
	// The settings are read again while the game runs. The tick therefore sees the change and
	// drops the start event already waiting, and the shutdown has nothing left to send.
	host.settings.share = false;
	TickUsageStatistics();
	EXPECT_TRUE(PendingUsageEvents().empty());
	EndUsageSession();
	ShutdownUsageStatistics();
	EXPECT_TRUE(host.posted.empty());
}

TEST_F(UsageStatisticsTest, GraphicsChangeReportedOnlyOnceSettled)
{
	struct Case {
		const char *name;
		int seconds;
		std::size_t reports;
	};
	// With one tick a second, the first row sees the new size for too short a time to report it,
	// while the second keeps it long enough for one report.
	const Case cases[] = { { "undone within 3 s", 3, 0 }, { "kept 6 s", 6, 1 } };
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		AllowStatistics();
		OptIn();
		host.graphics = R"({"windowWidth":640})";
		StartUsageSession();
		// The first tick that sees the new size comes one second later, and the report must carry
		// that time, not the time at which the size counted as settled. In the second row the
		// clock starts at 8000, so this is 9000.
		const int64_t changed = host.now + 1000;
		host.graphics = R"({"windowWidth":800})";
		for (int second = 1; second <= c.seconds; ++second) {
			host.now += 1000;
			TickUsageStatistics();
		}
		// Back to the first size for less than the settling time: reported again only if the change was.
		host.graphics = R"({"windowWidth":640})";
		for (int second = 0; second < 4; ++second) {
			host.now += 1000;
			TickUsageStatistics();
		}
		std::vector<std::string> reports;
		// The queue also holds the session's start, so the graphics reports are picked out. A
		// round covers at most ten seconds, well short of the minute's flush that would empty the
		// queue.
		for (const std::string &event : PendingUsageEvents()) {
			if (event.starts_with(R"({"type":"graphics")"))
				reports.push_back(event);
		}
		ASSERT_EQ(reports.size(), c.reports);
		if (c.reports == 1) {
			EXPECT_TRUE(reports[0].starts_with(R"({"type":"graphics","t":)" + std::to_string(1'700'000'000'000 + changed) + ","));
			EXPECT_TRUE(reports[0].ends_with(R"("graphics":{"windowWidth":800}})"));
		}
		// Ends the round's session so that the next row starts afresh; the clock is not set back.
		ResetUsageStatisticsForTesting();
	}
}

TEST_F(UsageStatisticsTest, UploaderPostsToTheLobbyOnlyWithConsent)
{
	for (const bool consent : { false, true }) {
		SCOPED_TRACE(consent ? "consent" : "no consent");
		// A new server for each round, so the connection count belongs to that round alone.
		LobbyServer server;
		const ScopedEnv origin("SKARVENDEL_LOBBY_ORIGIN", server.origin());
		AllowStatistics();
		// Batches now take the real path through UsageHost::PostBatch to the origin set above.
		host.record = false;
		host.settings = { consent, true, 1, InstallId };
		PromptUsageConsent();
		RecordAppStart();
		StartUsageSession();
		// The loop covers 200 times 500 ms, or 100 seconds, which includes one flush by the
		// minute. The ally flag flips at ticks 0, 50, 100 and 150, so there are events to send
		// besides the start and end.
		for (int tick = 0; tick < 200; ++tick) {
			host.now += 500;
			host.game.ally = tick % 50 == 0 ? !host.game.ally : host.game.ally;
			TickUsageStatistics();
		}
		EndUsageSession();
		ShutdownUsageStatistics();
		if (!consent) {
			// Without consent not even a connection may be opened, which is stricter than finding
			// no recorded request.
			EXPECT_EQ(server.connections(), 0u);
			ResetUsageStatisticsForTesting();
			continue;
		}
		ASSERT_TRUE(server.wait_for_requests(2, 10));
		for (const fixtures::lobby::Recorded &request : server.requests()) {
			EXPECT_EQ(request.method, "POST");
			EXPECT_EQ(request.target, "/api/v1/events");
			EXPECT_TRUE(request.body.starts_with(R"({"schema":1,"codebase":"morvellianz","consent":"opt_in","installId":")" + InstallId));
			// The body must not contain the address of the server it goes to.
			EXPECT_EQ(request.body.find("127.0.0.1"), std::string::npos);
		}
		// Done inside the loop because the server and the origin override end with this round.
		ResetUsageStatisticsForTesting();
	}
}

TEST_F(UsageStatisticsTest, SilentLobbyDelaysTheExitOnlyByTheWaits)
{
	LobbyServer server(ServerOptions { .tls = std::nullopt, .silent = true });
	const ScopedEnv origin("SKARVENDEL_LOBBY_ORIGIN", server.origin());
	AllowStatistics();
	host.record = false;
	OptIn();
	RecordAppStart();
	StartUsageSession();
	// The clock starts only once an upload is held up by the silent server; a shutdown with
	// nothing under way would prove little.
	ASSERT_TRUE(server.wait_for_requests(1, 10));
	const auto start = std::chrono::steady_clock::now();
	ShutdownUsageStatistics();
	const auto spent = std::chrono::steady_clock::now() - start;
	// At most 1.5 s for the queue to empty and 1 s for the thread to stop, whatever the lobby does.
	EXPECT_LT(spent, std::chrono::milliseconds(2500 + 500));
}

} // namespace
} // namespace morvellian
