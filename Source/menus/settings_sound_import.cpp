/*
 * Runs one sound import from start to finish: the progress dialog drives the run, a message box
 * reports its outcome, and only a complete import touches the sound pack option.
 */
#include "menus/settings_sound_import.hpp"

#include <string>

#include "VhorakUI/error_dialog.hpp"
#include "menus/progress_dialog.hpp"
#include "options/options.hpp"
#include "text/translate.hpp"

namespace morvellian {

V2SoundImportResult ImportSoundsFromSettings(int variant)
{
	SoundImportRun &run = StartSoundImportRun(variant);
	if (!RunProgressDialog([&run] { return StepImportTask(run, SettingsImportBudgetNs); }))
		CancelImportTask(run);
	// Taken after the dialog has ended and any cancel has been passed on, so the message and the
	// success check see the same final state.
	const V2SoundImportResult result = run.result;
	const bool imported = result.status == 0 && !result.cancelled;
	const std::string caption { TranslateText(variant == 1 ? "Import Vhorak II Ascendant sounds" : "Import Vhorak II sounds") };
	UiErrorOkDialog(caption, FormatImportResultMessage(result), imported ? 0 : 1);
	if (imported) {
		auto &pack = OptionsInstance().Audio.soundPack;
		if (variant == 0)
			pack.SetValue(SoundPack::Vhorak2);
		else if (*pack != SoundPack::Vhorak2AscendantClassic)
			pack.SetValue(SoundPack::Vhorak2AscendantAdvanced);
	}
	return result;
}

} // namespace morvellian
