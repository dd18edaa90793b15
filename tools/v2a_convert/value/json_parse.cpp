/*
 * Parses JSON text in one pass, without building the library's own tree. The parser reports events
 * to Builder, which places each value in the innermost open container; an event that returns false
 * stops the parse. The byte overloads end in the text one.
 */
#include "value/json_parse.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace v2a_convert::value {
namespace {

// Builds the tree from the parser's events: a stack of open containers and the key of the next member.
class Builder : public nlohmann::json_sax<nlohmann::json> {
 public:
  Value root;
  std::string failure;

  bool null() override { return put(Value()); }
  bool boolean(bool v) override { return put(Value(v)); }
  bool number_integer(number_integer_t v) override { return put(Value(static_cast<long long>(v))); }
  bool number_unsigned(number_unsigned_t v) override { return put(Value(static_cast<unsigned long long>(v))); }
  bool number_float(number_float_t v, const string_t&) override { return put(Value(v)); }
  bool string(string_t& v) override { return put(Value(std::move(v))); }
  // The interface demands this event, though JSON text never raises it.
  bool binary(binary_t&) override { return put(Value()); }
  bool start_object(std::size_t) override { return open(Value::object()); }
  bool key(string_t& k) override {
    key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Value::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    failure = e.what();
    return false;
  }

 private:
  // Returns the value's address inside the tree. Addresses on the stack stay valid because only
  // the innermost container grows: an array gets its next element after the container in its last
  // one has closed.
  Value* place(Value v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    Value& top = *stack_.back();
    if (top.is_array()) return &top.push(std::move(v));
    return &top.set(key_, std::move(v));
  }
  bool put(Value v) {
    place(std::move(v));
    return true;
  }
  bool open(Value container) {
    // Checked before placing: 512 containers may be open at once, and the 513th is refused.
    if (stack_.size() >= MAX_JSON_DEPTH) {
      failure = "JSON nesting deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels";
      return false;
    }
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::vector<Value*> stack_;
  std::string key_;
};

}  // namespace

std::expected<Value, Error> parse_json(std::string_view text) {
  Builder builder;
  // The last argument makes the parser refuse anything but white space after the value.
  const bool ok = nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true);
  if (!ok) return std::unexpected(Error(builder.failure.empty() ? "invalid JSON" : builder.failure));
  return std::move(builder.root);
}

std::expected<Value, Error> parse_json(std::span<const std::uint8_t> bytes) {
  return parse_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::expected<Value, Error> parse_json_skipping_bom(std::span<const std::uint8_t> bytes) {
  // Only the view moves, so byte positions in an error count from after the mark.
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes = bytes.subspan(3);
  return parse_json(bytes);
}

}  // namespace v2a_convert::value
