/*
 * Loads a language's message catalogue and answers lookups in it. LoadTranslations reads the asset
 * into memory and passes it to ParseMoCatalogue, which copies the bytes and indexes them with
 * views into that copy. The header's plural expression is compiled by PluralParser into a vector
 * of nodes, which EvaluateNode walks for each count to choose a form. A parsed catalogue goes into
 * a static list before it is installed, since both the installed pointer and the texts handed out
 * depend on it staying alive.
 */
#include "lang/translations.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include <SDL.h>

#include "engine/assets.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

using Op = PluralRule::Node::Op;

constexpr uint32_t MoMagic = 0x950412DE;
constexpr uint32_t MoMagicSwapped = 0xDE120495;
constexpr std::size_t MoHeaderSize = 28;
// Caps the parser's recursion. Ternary and Unary each count one level, so a parenthesis costs two:
// "n" inside 31 pairs parses, inside 32 it does not. A chain such as "n+n+n" adds no level here
// but still builds a deep tree, which only the length limit below bounds.
constexpr int MostNesting = 64;
/// Plural rules are short; a longer one is refused, which also bounds the depth of its evaluation.
constexpr std::size_t LongestPluralRule = 512;
constexpr char ContextSeparator = '\x04';

/// A recursive-descent parser of the C expressions of plural rules.
class PluralParser {
public:
	PluralParser(std::string_view text, std::vector<PluralRule::Node> &nodes)
	    : text_(text)
	    , nodes_(nodes)
	{
	}

	std::optional<std::size_t> Parse()
	{
		const std::optional<std::size_t> root = Ternary();
		Skip();
		// Text left over after a complete expression refuses the whole rule, as in "n != 1 2".
		if (!root || at_ != text_.size())
			return std::nullopt;
		return root;
	}

private:
	void Skip()
	{
		while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
			++at_;
	}

	/// Takes the token when it comes next.
	bool Take(std::string_view token)
	{
		Skip();
		// at_ never passes the end of the text, which substr requires; at the end it yields an
		// empty view that matches no token.
		if (text_.substr(at_, token.size()) != token)
			return false;
		at_ += token.size();
		return true;
	}

	// Returns an index rather than a pointer because the vector may move its nodes as it grows.
	// Operands are added before their operator, so a node refers only to earlier ones and
	// evaluation cannot loop.
	std::size_t Add(Op op, std::size_t a = 0, std::size_t b = 0, std::size_t c = 0, unsigned long value = 0)
	{
		nodes_.push_back({ op, value, a, b, c });
		return nodes_.size() - 1;
	}

	std::optional<std::size_t> Ternary()
	{
		// The early failure returns leave depth_ raised. That does no harm, because a failure is
		// passed up through every caller and ends the parse.
		if (++depth_ > MostNesting)
			return std::nullopt;
		std::optional<std::size_t> condition = Binary(0);
		if (condition && Take("?")) {
			const std::optional<std::size_t> yes = Ternary();
			if (!yes || !Take(":"))
				return std::nullopt;
			// Recursing here makes the operator group to the right: "n==1 ? 0 : n<5 ? 1 : 2" reads
			// its second choice as the "no" branch of the first.
			const std::optional<std::size_t> no = Ternary();
			if (!no)
				return std::nullopt;
			condition = Add(Op::Choose, *condition, *yes, *no);
		}
		--depth_;
		return condition;
	}

	/// The binary operators with their levels, loosest first; longer tokens before their prefixes.
	struct BinaryOperator {
		std::string_view token;
		Op op;
		std::size_t level;
	};
	// With "<" ahead of "<=", "n<=1" would take "<" and then fail on "=".
	static constexpr std::array<BinaryOperator, 13> Operators { {
		{ "||", Op::Or, 0 },
		{ "&&", Op::And, 1 },
		{ "==", Op::Equal, 2 },
		{ "!=", Op::NotEqual, 2 },
		{ "<=", Op::LessEqual, 3 },
		{ ">=", Op::GreaterEqual, 3 },
		{ "<", Op::Less, 3 },
		{ ">", Op::Greater, 3 },
		{ "+", Op::Add, 4 },
		{ "-", Op::Subtract, 4 },
		{ "*", Op::Multiply, 5 },
		{ "/", Op::Divide, 5 },
		{ "%", Op::Modulo, 5 },
	} };
	// One more than the highest level in the table; Binary passes to Unary on reaching it, so a
	// new level must raise it too.
	static constexpr std::size_t Levels = 6;

	// Parses operands one level tighter, then joins them in a loop, which groups to the left:
	// "n-2-1" becomes (n-2)-1.
	std::optional<std::size_t> Binary(std::size_t level)
	{
		if (level == Levels)
			return Unary();
		std::optional<std::size_t> left = Binary(level + 1);
		while (left) {
			// Take consumes what it matches, so the level must be compared first; otherwise an
			// operator of another level would be swallowed here.
			const auto found = std::find_if(Operators.begin(), Operators.end(),
			    [&](const BinaryOperator &entry) { return entry.level == level && Take(entry.token); });
			if (found == Operators.end())
				break;
			const std::optional<std::size_t> right = Binary(level + 1);
			if (!right)
				return std::nullopt;
			left = Add(found->op, *left, *right);
		}
		return left;
	}

	std::optional<std::size_t> Unary()
	{
		if (++depth_ > MostNesting)
			return std::nullopt;
		std::optional<std::size_t> result;
		if (Take("!")) {
			if (const std::optional<std::size_t> operand = Unary())
				result = Add(Op::Not, *operand);
		} else if (Take("-")) {
			if (const std::optional<std::size_t> operand = Unary())
				result = Add(Op::Negate, *operand);
		} else {
			result = Primary();
		}
		--depth_;
		return result;
	}

	std::optional<std::size_t> Primary()
	{
		if (Take("(")) {
			const std::optional<std::size_t> inner = Ternary();
			if (!inner || !Take(")"))
				return std::nullopt;
			return inner;
		}
		if (Take("n"))
			return Add(Op::N);
		Skip();
		if (at_ >= text_.size() || text_[at_] < '0' || text_[at_] > '9')
			return std::nullopt;
		unsigned long value = 0;
		while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9')
			value = value * 10 + static_cast<unsigned long>(text_[at_++] - '0');
		return Add(Op::Number, 0, 0, 0, value);
	}

	std::string_view text_;
	std::vector<PluralRule::Node> &nodes_;
	std::size_t at_ = 0;
	int depth_ = 0;
};

// Computes a node from its operands as C would, in unsigned arithmetic. For "n%10==1 &&
// n%100!=11", 21 gives 1 and 11 gives 0.
unsigned long EvaluateNode(const std::vector<PluralRule::Node> &nodes, std::size_t index, unsigned long n)
{
	const PluralRule::Node &node = nodes[index];
	const auto at = [&](std::size_t child) { return EvaluateNode(nodes, child, n); };
	switch (node.op) {
	case Op::Number: return node.value;
	case Op::N: return n;
	case Op::Not: return at(node.a) == 0 ? 1 : 0;
	// Wraps around: negating 1 gives the largest unsigned long, which FindPlural then treats as
	// out of range.
	case Op::Negate: return 0 - at(node.a);
	case Op::Multiply: return at(node.a) * at(node.b);
	case Op::Divide: {
		const unsigned long divisor = at(node.b);
		// A zero divisor gives 0 instead of undefined behaviour, so a rule taken from a file
		// cannot stop the program here.
		return divisor == 0 ? 0 : at(node.a) / divisor;
	}
	case Op::Modulo: {
		const unsigned long divisor = at(node.b);
		return divisor == 0 ? 0 : at(node.a) % divisor;
	}
	case Op::Add: return at(node.a) + at(node.b);
	case Op::Subtract: return at(node.a) - at(node.b);
	case Op::Less: return at(node.a) < at(node.b) ? 1 : 0;
	case Op::LessEqual: return at(node.a) <= at(node.b) ? 1 : 0;
	case Op::Greater: return at(node.a) > at(node.b) ? 1 : 0;
	case Op::GreaterEqual: return at(node.a) >= at(node.b) ? 1 : 0;
	case Op::Equal: return at(node.a) == at(node.b) ? 1 : 0;
	case Op::NotEqual: return at(node.a) != at(node.b) ? 1 : 0;
	case Op::And: return at(node.a) != 0 && at(node.b) != 0 ? 1 : 0;
	case Op::Or: return at(node.a) != 0 || at(node.b) != 0 ? 1 : 0;
	case Op::Choose: return at(node.a) != 0 ? at(node.b) : at(node.c);
	}
	return 0;
}

// The caller must have checked that four bytes exist at the offset. Copying them avoids an
// unaligned read, and "swapped" is relative to the byte order of the machine.
uint32_t ReadWord(std::span<const std::byte> data, std::size_t offset, bool swapped)
{
	uint32_t word;
	std::memcpy(&word, data.data() + offset, sizeof(word));
	if (swapped)
		word = SDL_Swap32(word);
	return word;
}

/// The value after "name=" in a header field's text, up to the next ";".
std::optional<std::string_view> HeaderValue(std::string_view field, std::string_view name)
{
	// The name must stand at the start or after a separator. Looking for "plural" in "nplurals=2;
	// plural=n != 1;" therefore skips the match inside "nplurals" and yields "n != 1".
	std::size_t at = field.find(name);
	while (at != std::string_view::npos && at > 0 && field[at - 1] != ' ' && field[at - 1] != ';' && field[at - 1] != ':')
		at = field.find(name, at + 1);
	if (at == std::string_view::npos)
		return std::nullopt;
	at += name.size();
	while (at < field.size() && field[at] == ' ')
		++at;
	if (at >= field.size() || field[at] != '=')
		return std::nullopt;
	const std::size_t end = field.find(';', at + 1);
	return field.substr(at + 1, end == std::string_view::npos ? std::string_view::npos : end - at - 1);
}

/// The plural rule and form count of the catalogue's header ("Plural-Forms:" line), when it has one.
void ReadPluralForms(std::string_view header, PluralRule &rule, std::size_t &forms)
{
	std::size_t start = 0;
	while (start < header.size()) {
		std::size_t end = header.find('\n', start);
		if (end == std::string_view::npos)
			end = header.size();
		const std::string_view line = header.substr(start, end - start);
		start = end + 1;
		constexpr std::string_view Field = "Plural-Forms:";
		if (line.substr(0, Field.size()) != Field)
			continue;
		const std::optional<std::string_view> count = HeaderValue(line, "nplurals");
		const std::optional<std::string_view> expression = HeaderValue(line, "plural");
		if (!count || !expression)
			return;
		std::size_t parsed = 0;
		for (const char c : *count) {
			// The limit is tested before another digit is added, so the number cannot exceed 1009
			// or overflow.
			if (c < '0' || c > '9' || parsed > 100)
				return;
			parsed = parsed * 10 + static_cast<std::size_t>(c - '0');
		}
		std::optional<PluralRule> compiled = PluralRule::Parse(*expression);
		// An empty count also ends up as 0 and is refused here.
		if (parsed == 0 || !compiled)
			return;
		// The rule and the form count change together; every earlier return leaves both at their
		// defaults, "n != 1" with two forms.
		rule = std::move(*compiled);
		forms = parsed;
		return;
	}
}

// Growing the list moves only the owning pointers, not the catalogues, so an installed pointer
// stays valid.
std::vector<std::unique_ptr<MoCatalogue>> &KeptCatalogues()
{
	static std::vector<std::unique_ptr<MoCatalogue>> kept;
	return kept;
}

} // namespace

std::optional<PluralRule> PluralRule::Parse(std::string_view expression)
{
	if (expression.size() > LongestPluralRule)
		return std::nullopt;
	PluralRule rule;
	const std::optional<std::size_t> root = PluralParser(expression, rule.nodes_).Parse();
	if (!root)
		return std::nullopt;
	rule.root_ = *root;
	return rule;
}

PluralRule PluralRule::Default()
{
	// Dereferenced without a check because this fixed expression is known to parse.
	return *Parse("n != 1");
}

unsigned long PluralRule::Evaluate(unsigned long n) const
{
	return EvaluateNode(nodes_, root_, n);
}

std::optional<std::string_view> MoCatalogue::FindForm(std::string_view key, std::size_t form) const
{
	const auto found = entries_.find(key);
	if (found == entries_.end())
		return std::nullopt;
	const std::vector<std::string_view> &forms = found->second.forms;
	// A form the entry lacks falls back to the first. The list is never empty, since the parser
	// stores at least one form per entry, but a single form may be blank, and that is reported
	// like a missing message.
	const std::string_view text = forms[form < forms.size() ? form : 0];
	if (text.empty())
		return std::nullopt;
	return text;
}

std::optional<std::string_view> MoCatalogue::Find(std::string_view context, std::string_view message) const
{
	if (context.empty())
		return FindForm(message, 0);
	// Rebuilds the key as the file stores it, such as "menu", 0x04, "Open". The local key may be
	// destroyed on return because the result views the catalogue's text.
	std::string key;
	key.reserve(context.size() + 1 + message.size());
	key.append(context).push_back(ContextSeparator);
	key.append(message);
	return FindForm(key, 0);
}

std::optional<std::string_view> MoCatalogue::FindPlural(std::string_view singular, std::string_view /*plural*/, long long count) const
{
	// Takes the magnitude without negating the lowest long long, which would overflow: -5 becomes
	// 4, then 5.
	const unsigned long n = count < 0 ? static_cast<unsigned long>(-(count + 1)) + 1 : static_cast<unsigned long>(count);
	const unsigned long form = plural_.Evaluate(n);
	return FindForm(singular, form < pluralForms_ ? static_cast<std::size_t>(form) : 0);
}

std::expected<std::unique_ptr<MoCatalogue>, std::string> ParseMoCatalogue(std::span<const std::byte> data)
{
	if (data.size() < MoHeaderSize)
		return std::unexpected("shorter than an MO header");
	if (data.size() > MoFileCap)
		return std::unexpected("larger than an MO catalogue may be");
	bool swapped;
	switch (ReadWord(data, 0, false)) {
	case MoMagic: swapped = false; break;
	case MoMagicSwapped: swapped = true; break;
	default: return std::unexpected("not an MO catalogue (wrong magic number)");
	}
	const uint32_t revision = ReadWord(data, 4, swapped);
	// The upper 16 bits hold the major revision, of which 0 and 1 are accepted; the minor one is
	// ignored.
	if ((revision >> 16) > 1)
		return std::unexpected("an MO revision this reader does not know");
	// Widened to 64 bits so that the range checks cannot wrap: in 32 bits a count of 0x20000000
	// times 8 would be 0 and pass.
	const uint64_t count = ReadWord(data, 8, swapped);
	const uint64_t originals = ReadWord(data, 12, swapped);
	const uint64_t translations = ReadWord(data, 16, swapped);
	if (originals + count * 8 > data.size() || translations + count * 8 > data.size())
		return std::unexpected("its string tables lie outside the file");

	auto catalogue = std::make_unique<MoCatalogue>();
	// The views made below point into this buffer, not into the caller's bytes, so it must not be
	// resized afterwards.
	catalogue->text_.resize(data.size());
	std::memcpy(catalogue->text_.data(), data.data(), data.size());
	const std::string_view text(catalogue->text_.data(), catalogue->text_.size());
	// Each table entry is a length followed by an offset: with a table at 28, entry 2 has its
	// length at 44 and its offset at 48. The table check above keeps both reads inside the data.
	const auto string = [&](uint64_t table, uint64_t index) -> std::optional<std::string_view> {
		const uint64_t length = ReadWord(data, static_cast<std::size_t>(table + index * 8), swapped);
		const uint64_t offset = ReadWord(data, static_cast<std::size_t>(table + index * 8 + 4), swapped);
		if (offset + length > data.size())
			return std::nullopt;
		return text.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
	};
	std::optional<std::string_view> header;
	// The table check also limits this reservation, to at most one entry per 8 bytes of the file.
	catalogue->entries_.reserve(static_cast<std::size_t>(count));
	for (uint64_t i = 0; i < count; ++i) {
		const std::optional<std::string_view> original = string(originals, i);
		const std::optional<std::string_view> translation = string(translations, i);
		if (!original || !translation)
			return std::unexpected("a string lies outside the file");
		// The message id ends at its first NUL; a plural id follows it.
		const std::string_view key = original->substr(0, original->find('\0'));
		// The empty message id carries the header, which is kept aside for the plural rule and
		// never becomes an entry.
		if (key.empty()) {
			header = *translation;
			continue;
		}
		MoCatalogue::Entry entry;
		std::size_t start = 0;
		while (true) {
			// Forms are separated by NULs, so "file", NUL, "files" gives two; without a NUL the
			// whole text is the single form.
			const std::size_t end = translation->find('\0', start);
			entry.forms.push_back(translation->substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
			if (end == std::string_view::npos)
				break;
			start = end + 1;
		}
		// An empty translation leaves the message untranslated.
		if (std::all_of(entry.forms.begin(), entry.forms.end(), [](std::string_view form) { return form.empty(); }))
			continue;
		// When a message occurs twice, the first translation is kept.
		catalogue->entries_.try_emplace(key, std::move(entry));
	}
	if (header)
		ReadPluralForms(*header, catalogue->plural_, catalogue->pluralForms_);
	return catalogue;
}

bool LoadTranslations(std::string_view code)
{
	// Uninstalled first, so that every failure below leaves the built-in texts in use.
	SetTranslationCatalogue(nullptr);
	if (code.empty())
		return false;
	for (const std::string_view suffix : { ".mo", ".gmo" }) {
		const std::string name = std::string(code) + std::string(suffix);
		std::size_t size = 0;
		const SdlRwopsUniquePtr stream { OpenAssetRwopsWithSize(name, size) };
		// Only a file that cannot be opened leads on to the next suffix; a ".mo" that opens but is
		// refused ends the search.
		if (stream == nullptr)
			continue;
		if (size > MoFileCap) {
			LogError("Translation {} refused: {} bytes, more than {}", name, size, MoFileCap);
			return false;
		}
		std::vector<std::byte> bytes(size);
		// Reads the file as one object, so a result of 1 means all of it arrived. An empty file
		// skips the read and is refused by the parser as too short.
		if (size != 0 && SDL_RWread(stream.get(), bytes.data(), size, 1) != 1) {
			LogError("Translation {} cannot be read: {}", name, SDL_GetError());
			return false;
		}
		std::expected<std::unique_ptr<MoCatalogue>, std::string> catalogue = ParseMoCatalogue(bytes);
		if (!catalogue) {
			LogError("Translation {} refused: {}", name, catalogue.error());
			return false;
		}
		LogVerbose("Translation {}: {} messages", name, (*catalogue)->Size());
		// Kept for good: the translations handed out view it.
		KeptCatalogues().push_back(std::move(*catalogue));
		SetTranslationCatalogue(KeptCatalogues().back().get());
		return true;
	}
	return false;
}

// Codes are compared whole, in the form NormalizeLanguageCode produces: "zh_TW" matches, "zh-TW"
// does not.
bool LanguageNeedsExtraFonts(std::string_view code)
{
	return code == "ja" || code == "ko" || code == "zh_CN" || code == "zh_TW";
}

} // namespace morvellian
