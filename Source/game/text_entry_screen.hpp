#pragma once
// A front-end screen that edits one line of text: its title, the field and, once Return or a click was
// refused, the reason under it. The field is the screen's one entry, with its caret, so that the host can
// draw it as it is (the screen is published as a text entry, which the host cannot drive); the reason is a
// text of the screen.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "menus/frontend_screen.hpp"

namespace morvellian {

struct TextEntryScreen {
	std::string_view title;
	/// The field's first text, all of it selected so that typing replaces it.
	std::string_view initial;
	/// The field's room in bytes.
	std::size_t maxLength = 0;
	/// Why the text cannot be taken; none when it can.
	std::function<std::optional<std::string>(std::string_view)> problemOf;
	/// A star for each character typed in place of the text.
	bool hidden = false;
	FrontendScreenKind kind = FrontendScreenKind::List;
};

/// Runs the screen: the text once Return or a click takes it, none when the player backs out.
std::optional<std::string> RunTextEntryScreen(const TextEntryScreen &entry);

} // namespace morvellian
