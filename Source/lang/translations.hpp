#pragma once
// The translation catalogues: gettext's binary message catalogues (MO files, either byte order) read
// into a catalogue that `TranslateText` and its kin look up (text/translate.hpp), with messages in a
// context ("context" 0x04 "message"), plural forms and the header's plural rule
// ("Plural-Forms: nplurals=N; plural=EXPR;", a C expression over n). A catalogue is found through the
// asset lookup as CODE.mo, else CODE.gmo. Catalogues once installed are kept until the process ends, so
// that every translation handed out stays valid.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text/translate.hpp"

namespace morvellian {

/// A plural rule compiled from its C expression: the index of the plural form for a count.
class PluralRule {
public:
	/// The rule of "EXPR"; none when the expression does not parse (or nests deeper than 64).
	static std::optional<PluralRule> Parse(std::string_view expression);
	/// The rule of languages without a header: form 0 for 1, form 1 otherwise.
	static PluralRule Default();

	[[nodiscard]] unsigned long Evaluate(unsigned long n) const;

	/// One step of the expression: a number, n, or an operator over the nodes it names.
	struct Node {
		enum class Op : uint8_t {
			Number,
			N,
			Not,
			Negate,
			Multiply,
			Divide,
			Modulo,
			Add,
			Subtract,
			Less,
			LessEqual,
			Greater,
			GreaterEqual,
			Equal,
			NotEqual,
			And,
			Or,
			Choose,
		};
		Op op = Op::Number;
		unsigned long value = 0;
		std::size_t a = 0, b = 0, c = 0;
	};

private:
	std::vector<Node> nodes_;
	std::size_t root_ = 0;
};

class MoCatalogue final : public TranslationCatalogue {
public:
	std::optional<std::string_view> Find(std::string_view context, std::string_view message) const override;
	std::optional<std::string_view> FindPlural(std::string_view singular, std::string_view plural, long long count) const override;

	/// The number of translated messages.
	[[nodiscard]] std::size_t Size() const { return entries_.size(); }
	[[nodiscard]] std::size_t PluralForms() const { return pluralForms_; }

private:
	friend std::expected<std::unique_ptr<MoCatalogue>, std::string> ParseMoCatalogue(std::span<const std::byte> data);

	/// The translation's forms (one without a plural).
	struct Entry {
		std::vector<std::string_view> forms;
	};
	std::optional<std::string_view> FindForm(std::string_view key, std::size_t form) const;

	std::vector<char> text_;
	/// Keyed by the message (with its context), viewing `text_`.
	std::unordered_map<std::string_view, Entry> entries_;
	PluralRule plural_ = PluralRule::Default();
	std::size_t pluralForms_ = 2;
};

/// The catalogue of an MO file's bytes, or why it is refused: a wrong magic number or revision, a table
/// or a string outside the file.
std::expected<std::unique_ptr<MoCatalogue>, std::string> ParseMoCatalogue(std::span<const std::byte> data);

/// MO files larger than this are refused.
inline constexpr std::size_t MoFileCap = 32 * 1024 * 1024;

/// Installs the catalogue of the language (CODE.mo, else CODE.gmo, through the asset lookup); without
/// one, or with one that cannot be read (logged), the built-in texts stay. True when one was installed.
bool LoadTranslations(std::string_view code);

/// The languages whose texts need the extra fonts of fonts.mpq (the Chinese, Japanese and Korean ones).
[[nodiscard]] bool LanguageNeedsExtraFonts(std::string_view code);

} // namespace morvellian
