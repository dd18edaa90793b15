/*
 * Answers the usage statistics' questions from the live game and writes their settings back to the
 * Network options. One host object serves the whole run and keeps no data of its own beyond the
 * decision whether statistics may run.
 */
#include "game/usage_host.hpp"

#include <optional>
#include <string>

#include "engine/lifecycle.hpp"
#include "engine/gameplay_services.hpp"
#include "game/usage_report_services.hpp"
#include "host_interface/graphics_report.hpp"
#include "lobby/usage_statistics.hpp"
#include "menus/dialogs.hpp"
#include "options/options.hpp"
#include "options/settings_file.hpp"
#include "players/companion_party.hpp"
#include "players/player.hpp"
#include "survivors/survivors_services.hpp"
#include "text/translate.hpp"

namespace morvellian {

namespace {

class GameUsageHost final : public UsageHost {
public:
	bool MayRun() override
	{
		// Decided once: a demo played or recorded keeps the statistics off for the whole run.
		static const bool mayRun = !GetGameplayServices().IsDemoActive() && !GetGameplayServices().IsDemoRecording();
		// The answer is fixed at the first call, so the demo switches must be set before then.
		return mayRun;
	}

	UsageSettings ReadSettings() override
	{
		const NetworkOptions &network = OptionsInstance().Network;
		return { *network.shareUsageStatistics, *network.usageStatisticsAsked, *network.usageStatisticsConsentVersion, network.szUsageInstallId };
	}

	void WriteSettings(const UsageSettings &settings) override
	{
		NetworkOptions &network = OptionsInstance().Network;
		network.shareUsageStatistics.SetValue(settings.share);
		network.usageStatisticsAsked.SetValue(settings.asked);
		network.usageStatisticsConsentVersion.SetValue(settings.consentVersion);
		// Cuts the id to leave one byte for the closing zero, which copy does not write: an array
		// of 8 bytes would keep 7 characters. The options are saved only after every field is in
		// place.
		const std::string id = settings.installId.substr(0, sizeof(network.szUsageInstallId) - 1);
		id.copy(network.szUsageInstallId, id.size());
		network.szUsageInstallId[id.size()] = '\0';
		SaveOptions();
	}

	void ForceShareOn(const char *reason) override
	{
		OptionsInstance().Network.shareUsageStatistics.LockValue(true, reason);
	}

	std::optional<bool> AskYesNo(std::string_view title, std::string_view text) override
	{
		return ShowYesNoDialog(TranslateText(title), TranslateText(text));
	}

	UsageGameState GameState() override
	{
		SurvivorsServices &survivors = GetSurvivorsServices();
		UsageGameState state;
		state.survivorsCamp = survivors.IsSurvivorsCampMode();
		state.survivors = survivors.IsSurvivorsMode();
		state.multiplayer = MultiplayerFlag;
		// Must come last, since IsAllyActive reads the survivors and multiplayer fields filled
		// above.
		state.ally = IsAllyActive(state);
		return state;
	}

	std::string GraphicsJson() override
	{
		return BuildGraphicsJson(GetGraphicsReport());
	}

private:
	static bool IsAllyActive(const UsageGameState &state)
	{
		// In an ordinary single-player game the companion slots 1 and 2 decide. Otherwise the
		// party must be active and the table must hold at least three entries before players 1 and
		// 2 are read.
		if (!state.multiplayer && !state.survivors)
			return IsCompanionSlotActive(1) || IsCompanionSlotActive(2);
		if (!IsCompanionPartyActive() || PlayerTable.size() < 3)
			return false;
		return IsCompanionPlayer(PlayerTable[1]) || IsCompanionPlayer(PlayerTable[2]);
	}
};

} // namespace

void InstallUsageHost()
{
	// The object is static because only its address is handed over, which must stay valid after
	// this function returns.
	static GameUsageHost host;
	SetUsageHost(&host);
}

} // namespace morvellian
