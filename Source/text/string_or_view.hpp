#pragma once
// A text that is either owned (built at run time) or a view of text that lives elsewhere (a translation or
// a literal).
#include <string>
#include <string_view>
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

	[[nodiscard]] std::string_view str() const
	{
		return std::holds_alternative<std::string>(text_) ? std::string_view(std::get<std::string>(text_)) : std::get<std::string_view>(text_);
	}
	[[nodiscard]] bool empty() const { return str().empty(); }
	[[nodiscard]] bool isOwned() const { return std::holds_alternative<std::string>(text_); }

private:
	std::variant<std::string_view, std::string> text_;
};

} // namespace morvellian
