#pragma once
// A text held either as an owned string or as a view of text that outlives it (a constant, a stored
// name): composed texts own their bytes, fixed ones are passed on without a copy.
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace morvellian {

class StringOrView {
public:
	StringOrView() = default;
	StringOrView(std::string text)
	    : text_(std::move(text))
	{
	}
	StringOrView(std::string_view text)
	    : text_(text)
	{
	}
	StringOrView(const char *text)
	    : text_(std::string_view { text })
	{
	}

	[[nodiscard]] std::string_view str() const
	{
		if (const std::string *owned = std::get_if<std::string>(&text_))
			return *owned;
		return std::get<std::string_view>(text_);
	}
	operator std::string_view() const { return str(); }
	[[nodiscard]] bool empty() const { return str().empty(); }
	[[nodiscard]] bool isView() const { return std::holds_alternative<std::string_view>(text_); }
	bool operator==(std::string_view other) const { return str() == other; }

private:
	std::variant<std::string_view, std::string> text_;
};

} // namespace morvellian
