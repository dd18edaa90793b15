// The quest text box: opening it plays the text's speech, the box and its gold text are drawn over the
// view, and closing it (Escape) takes the box away and stops the speech.
#include "game/quest_text.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include "engine/assets.hpp"
#include "fixtures/datatables/data_tables.hpp"
#include "fixtures/fonts/font_folder.hpp"
#include "fonts/fonts.hpp"
#include "game/game_interface.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "render/paletted_surface.hpp"
#include "sound/effects.hpp"
#include "sound/sound_sink.hpp"
#include "world/text_data.hpp"

namespace morvellian {
namespace {

// Both lists sit at namespace scope because the sink's lambdas capture nothing. They outlive a
// single test, so SetUp empties them before the sink is installed.
std::vector<int16_t> played;
std::vector<int16_t> stopped;

/// An effect table whose effect 81 is a streamed speech.
std::string EffectsTable()
{
	std::string text = "name\tflags\tpath\n";
	// The rows carry no id column: an effect's id is its position below the header, counted from
	// 0. The loop therefore writes 82 rows, and the last one is effect 81.
	for (int id = 0; id < 82; ++id)
		text += id == 81 ? "BookSpeech\tStream\tsfx\\towners\\book.wav\n" : "Effect" + std::to_string(id) + "\tMisc\tsfx\\misc\\e.wav\n";
	return text;
}

class QuestTextTest : public ::testing::Test {
protected:
	static void SetUpTestSuite() { test::FontFolder::Write("quest"); }
	static void TearDownTestSuite() { test::FontFolder::Remove(); }
	void SetUp() override
	{
		fonts_.Use();
		SetScreenSize(640, 480);
		OpenPanels = {};
		previousTexts_ = TextDataTable;
		// Three blank entries make index 2 valid; only that one gets a text. Its last field, 81,
		// has to match the speech row of EffectsTable.
		TextDataTable.assign(3, {});
		TextDataTable[2] = { "The book speaks of a chamber of bone beneath the cathedral.", false, 81 };
		// The table must be in place before LoadSoundEffectsTsv reads it.
		files_.Set("txtdata\\sound\\effects.tsv", EffectsTable());
		LoadSoundEffectsTsv();
		played.clear();
		stopped.clear();
		SoundEventSink sink;
		sink.effect = [](int16_t id, bool, int32_t, int32_t) { played.push_back(id); };
		sink.stopVoiceLine = [](int16_t id) { stopped.push_back(id); };
		previousSink_ = SetSoundEventSink(sink);
		previousStarter_ = SetQuestTextStarter(BeginQuestText);
	}
	void TearDown() override
	{
		SetQuestTextStarter(previousStarter_);
		SetSoundEventSink(previousSink_);
		TextDataTable = previousTexts_;
		OpenPanels = {};
		UnloadFonts();
		fonts_.Restore();
	}

	test::InMemoryDataFiles files_;
	test::FontFolder fonts_;
	std::vector<TextData> previousTexts_;
	SoundEventSink previousSink_;
	QuestTextStarter previousStarter_ = nullptr;
};

TEST_F(QuestTextTest, ABookOpensItsTextWithSpeechAndEscapeClosesIt)
{
	StartQuestTextBox(2);
	EXPECT_TRUE(QuestTextActive());
	EXPECT_EQ(played, (std::vector<int16_t> { 81 })) << "the text's speech";

	// The box darkens the view; its text shows as the pixels that differ from the box of an empty text.
	const auto drawn = [](const TextData &text) {
		// The text goes into slot 2, the one the box was opened with, and stays there after the
		// call, so the caller has to put the book's text back.
		TextDataTable[2] = text;
		SdlSurfaceUniquePtr surface = CreatePalettedSurface(640, 480);
		// A uniform background of index 7 lets a changed pixel be told from an untouched one.
		SDL_FillRect(surface.get(), nullptr, 7);
		DrawQuestTextBox(Surface(surface.get()));
		const Surface out(surface.get());
		std::vector<uint8_t> pixels;
		// Rows are copied one at a time, since a surface's pitch may be wider than its 640 pixels.
		for (int y = 0; y < 480; ++y)
			pixels.insert(pixels.end(), out.at(0, y), out.at(0, y) + 640);
		return pixels;
	};
	const TextData book = TextDataTable[2];
	const std::vector<uint8_t> withText = drawn(book);
	// The speech id stays 81, so the two drawings differ only in their text.
	const std::vector<uint8_t> empty = drawn({ "", false, 81 });
	TextDataTable[2] = book;
	int dark = 0;
	int letters = 0;
	for (size_t i = 0; i < withText.size(); ++i) {
		// A pixel the empty box changed from 7 counts as dark; one that differs between the two
		// drawings counts as part of a letter.
		dark += empty[i] != 7 ? 1 : 0;
		letters += withText[i] != empty[i] ? 1 : 0;
	}
	EXPECT_GT(dark, 50000) << "the box darkens the view";
	EXPECT_GT(letters, 100) << "the text is drawn";

	CloseQuestText();
	EXPECT_FALSE(QuestTextActive());
	EXPECT_EQ(stopped, (std::vector<int16_t> { 81 })) << "and its speech stops";
	// With the book's text back in the table, an untouched picture (all 307200 pixels still 7) can
	// only come from the box being closed.
	const std::vector<uint8_t> closed = drawn(book);
	EXPECT_EQ(std::count(closed.begin(), closed.end(), 7), 640 * 480) << "nothing is drawn once it is closed";
}

} // namespace
} // namespace morvellian
