// The converter's value tree: null, boolean, number, string, array or object keyed by text.
// Objects keep their keys in ascending order of their UTF-8 bytes; numbers keep three distinct forms
// (non-negative integer, negative integer, finite float). Look-ups of absent keys, elements past the end
// or members of another kind give null, so chains of look-ups end in null instead of failing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace v2a_convert::value {

class Value;
using Array = std::vector<Value>;
// std::string compares as unsigned bytes, which is the byte-wise key order the tree promises.
using Object = std::map<std::string, Value, std::less<>>;

enum class Kind { Null, Bool, Uint, Int, Float, String, Array, Object };

class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  // Signed integers: a non-negative value takes the unsigned form, a negative one the signed form.
  Value(int i) { set_signed(i); }
  Value(long i) { set_signed(i); }
  Value(long long i) { set_signed(i); }
  Value(unsigned i) : v_(static_cast<std::uint64_t>(i)) {}
  Value(unsigned long i) : v_(static_cast<std::uint64_t>(i)) {}
  Value(unsigned long long i) : v_(static_cast<std::uint64_t>(i)) {}
  // A non-finite float cannot be held and becomes null.
  Value(double d);
  Value(float f) : Value(static_cast<double>(f)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  static Value array() { return Value(Array{}); }
  static Value object() { return Value(Object{}); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_number() const { return kind() == Kind::Uint || kind() == Kind::Int || kind() == Kind::Float; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  std::optional<bool> as_bool() const;
  // Only the non-negative integer form.
  std::optional<std::uint64_t> as_u64() const;
  // Both integer forms, when the value fits.
  std::optional<std::int64_t> as_i64() const;
  // Every number form.
  std::optional<double> as_f64() const;
  const std::string* as_string() const { return std::get_if<std::string>(&v_); }
  const Array* as_array() const { return std::get_if<Array>(&v_); }
  Array* as_array() { return std::get_if<Array>(&v_); }
  const Object* as_object() const { return std::get_if<Object>(&v_); }
  Object* as_object() { return std::get_if<Object>(&v_); }

  // Look-ups that give null on any miss.
  const Value& operator[](std::string_view key) const;
  const Value& operator[](std::size_t index) const;

  // Sets a key (replacing an existing one); a null value first becomes an empty object. Returns the slot.
  // Setting a key on a value of another kind turns it into an object holding only that key.
  Value& set(std::string_view key, Value v);
  // Appends to an array; a null value first becomes an empty array.
  Value& push(Value v);
  // Number of elements or members; 0 for other kinds.
  std::size_t size() const;

  bool operator==(const Value&) const = default;

 private:
  void set_signed(std::int64_t i) {
    if (i >= 0)
      v_ = static_cast<std::uint64_t>(i);
    else
      v_ = i;
  }

  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> v_;
};

}  // namespace v2a_convert::value
