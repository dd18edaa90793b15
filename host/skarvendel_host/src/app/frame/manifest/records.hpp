#pragma once
// Typed manifest records: one reader and one canonical writer for every JSON manifest of the host.
// A record type lists its fields once, in declaration order; its member initialisers are the defaults:
//   template <> struct RecordInfo<EnvSocket> {
//     static constexpr std::string_view name = "EnvSocket";
//     static constexpr auto fields = std::tuple{field("name", &EnvSocket::name, Presence::Required), ...};
//   };
//   read_json<EnvFile>(text) -> std::expected<EnvFile, ReadError>;   to_canonical_json(record) -> text
// Value kinds follow the member's type: std::string (text), bool, float (f32), unsigned and signed
// integers (u8 ... i64), std::optional (the value or null), std::vector (a list), std::array (exactly N
// elements), std::map<std::string, T> (an object; a repeated name keeps the later value), records,
// enums with EnumInfo (a variant's text, or an object with that one name and a null value), and
// types with a CustomCodec.
// Reading rules:
//   - A record is an object of named members or an array of its fields in declaration order. Unknown
//     members are skipped whatever their value; a field given twice is refused; a missing required
//     field is refused naming the first one; others keep their defaults (also when an array ends early).
//     Presence::SequenceRequired fields may be left out of the object but not off the array.
//   - Integers only as plain JSON integers in range: no fraction, exponent, or sign for unsigned kinds.
//   - A float takes any JSON number; one beyond the 32-bit range reads as infinite, but a literal beyond
//     the 64-bit range is refused ("number out of range").
//   - Exactly one value followed only by whitespace; nesting up to 128 levels; every error names the
//     line and column where reading stopped; no partial record is returned.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/frame/manifest/json_reader.hpp"
#include "app/frame/manifest/json_writer.hpp"

namespace skarvendel_host::app::manifest {

enum class Presence : std::uint8_t {
  Default,           // a missing field keeps the record's default
  Required,          // the record cannot be read without it
  SequenceRequired,  // may be missing from the object form, but the array form must reach it
};

template <class T, class M>
struct Field {
  std::string_view name;
  M T::*member;
  Presence presence = Presence::Default;
};

template <class T, class M>
constexpr Field<T, M> field(std::string_view name, M T::*member, Presence presence = Presence::Default) {
  return {name, member, presence};
}

template <class T>
struct RecordInfo;
template <class T>
struct EnumInfo;  // static constexpr std::array<std::pair<std::string_view, T>, N> variants; name
template <class T>
struct CustomCodec;  // static void read(JsonReader&, T&); static void write(JsonWriter&, const T&); expectation()

template <class T>
concept Record = requires {
  RecordInfo<T>::name;
  RecordInfo<T>::fields;
};
template <class T>
concept TextEnum = requires {
  EnumInfo<T>::variants;
};
template <class T>
concept HasCustomCodec = requires(JsonReader& r, T& t) {
  CustomCodec<T>::read(r, t);
};

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsArray : std::false_type {};
template <class T, std::size_t N>
struct IsArray<std::array<T, N>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T, class C, class A>
struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};
template <class>
inline constexpr bool kAlwaysFalse = false;

template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_unsigned_v<T>) {
    if constexpr (sizeof(T) == 1)
      return "u8";
    else if constexpr (sizeof(T) == 2)
      return "u16";
    else if constexpr (sizeof(T) == 4)
      return "u32";
    else
      return "u64";
  } else {
    if constexpr (sizeof(T) == 1)
      return "i8";
    else if constexpr (sizeof(T) == 2)
      return "i16";
    else if constexpr (sizeof(T) == 4)
      return "i32";
    else
      return "i64";
  }
}

// Number readers shared by every integer and float field.
float read_f32(JsonReader& r);
std::uint64_t read_unsigned(JsonReader& r, std::uint64_t max, std::string_view name);
std::int64_t read_signed(JsonReader& r, std::int64_t min, std::int64_t max, std::string_view name);
[[noreturn]] void unknown_variant(JsonReader& r, std::string_view text, const std::string_view* names,
                                  std::size_t count);
// The variant name of an enum's object form: `{"torch": null}`.
std::string read_variant_object(JsonReader& r);
std::string record_length_text(std::string_view record, std::size_t count);

}  // namespace detail

// What a type error says the reader expected: "a string", "u32", "struct EnvLod", "an array of length 3".
template <class T>
std::string expectation() {
  if constexpr (HasCustomCodec<T>)
    return std::string(CustomCodec<T>::expectation());
  else if constexpr (std::is_same_v<T, std::string>)
    return "a string";
  else if constexpr (std::is_same_v<T, bool>)
    return "a boolean";
  else if constexpr (std::is_same_v<T, float>)
    return "f32";
  else if constexpr (std::is_integral_v<T>)
    return std::string(detail::integer_name<T>());
  else if constexpr (detail::IsOptional<T>::value)
    return expectation<typename T::value_type>();
  else if constexpr (detail::IsVector<T>::value)
    return "a sequence";
  else if constexpr (detail::IsArray<T>::value)
    return fmt::format("an array of length {}", std::tuple_size_v<T>);
  else if constexpr (detail::IsStringMap<T>::value)
    return "a map";
  else if constexpr (Record<T>)
    return fmt::format("struct {}", RecordInfo<T>::name);
  else if constexpr (TextEnum<T>)
    return fmt::format("enum {}", EnumInfo<T>::name);
  else
    static_assert(detail::kAlwaysFalse<T>, "no JSON value kind for this type");
}

template <class T>
void read_value(JsonReader& r, T& out);

namespace detail {

// Reads the member named `key` into its field when `fields` has one (refusing a second occurrence);
// false for a name that is not a field.
template <class T, class Fields, std::size_t N>
bool read_named_field(JsonReader& r, T& out, const Fields& fields, std::string_view key, std::array<bool, N>& seen) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    auto one = [&]<std::size_t K>() {
      const auto& f = std::get<K>(fields);
      if (f.name != key) return false;
      if (seen[K]) r.fail(fmt::format("duplicate field `{}`", f.name));
      seen[K] = true;
      read_value(r, out.*(f.member));
      return true;
    };
    return (one.template operator()<I>() || ...);
  }
  (std::make_index_sequence<N>{});
}

// Refuses the first required field, in table order, that did not occur.
template <class Fields, std::size_t N>
void check_required_fields(JsonReader& r, const Fields& fields, const std::array<bool, N>& seen) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    auto one = [&]<std::size_t K>() {
      const auto& f = std::get<K>(fields);
      if (f.presence == Presence::Required && !seen[K]) r.fail(fmt::format("missing field `{}`", f.name));
    };
    (one.template operator()<I>(), ...);
  }
  (std::make_index_sequence<N>{});
}

template <class T, class Fields>
void write_fields(JsonWriter& w, const T& v, const Fields& fields);

template <class T>
void read_record(JsonReader& r, T& out) {
  constexpr auto& fields = RecordInfo<T>::fields;
  constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
  constexpr auto indices = std::make_index_sequence<count>{};
  switch (r.peek()) {
    case NextValue::Object: {
      r.begin_object("");
      std::array<bool, count> seen{};
      for (bool first = true; auto key = r.next_member(first);)
        if (!read_named_field(r, out, fields, *key, seen)) r.skip_value();
      check_required_fields(r, fields, seen);
      return;
    }
    case NextValue::Array: {
      r.begin_array("");
      bool first = true;
      bool ended = false;
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        auto one = [&]<std::size_t K>() {
          const auto& f = std::get<K>(fields);
          if (!ended && !r.next_element(first)) ended = true;
          if (!ended) {
            read_value(r, out.*(f.member));
          } else if (f.presence != Presence::Default) {
            r.fail(fmt::format("invalid length {}, expected {}", K, record_length_text(RecordInfo<T>::name, count)));
          }
        };
        (one.template operator()<I>(), ...);
      }
      (indices);
      if (!ended && r.next_element(first))
        r.fail(fmt::format("trailing element, expected {}", record_length_text(RecordInfo<T>::name, count)));
      return;
    }
    default: r.type_error(expectation<T>());
  }
}

template <class T>
void read_enum(JsonReader& r, T& out) {
  constexpr auto& variants = EnumInfo<T>::variants;
  auto lookup = [&](std::string_view text) {
    for (const auto& [name, value] : variants)
      if (name == text) {
        out = value;
        return;
      }
    std::array<std::string_view, variants.size()> names{};
    for (std::size_t i = 0; i < variants.size(); ++i) names[i] = variants[i].first;
    unknown_variant(r, text, names.data(), names.size());
  };
  switch (r.peek()) {
    case NextValue::String: lookup(r.read_string("")); return;
    case NextValue::Object: lookup(read_variant_object(r)); return;
    case NextValue::End: r.fail("EOF while parsing a value");
    default: r.fail_at(r.offset() + 1, "expected value");
  }
}

template <class T, std::size_t N>
void read_fixed_array(JsonReader& r, std::array<T, N>& out) {
  r.begin_array(expectation<std::array<T, N>>());
  bool first = true;
  for (std::size_t i = 0; i < N; ++i) {
    if (!r.next_element(first)) r.fail(fmt::format("invalid length {}, expected an array of length {}", i, N));
    read_value(r, out[i]);
  }
  if (r.next_element(first)) r.fail(fmt::format("trailing element, expected an array of length {}", N));
}

}  // namespace detail

template <class T>
void read_value(JsonReader& r, T& out) {
  if constexpr (HasCustomCodec<T>) {
    CustomCodec<T>::read(r, out);
  } else if constexpr (std::is_same_v<T, std::string>) {
    out = r.read_string("a string");
  } else if constexpr (std::is_same_v<T, bool>) {
    out = r.read_bool("a boolean");
  } else if constexpr (std::is_same_v<T, float>) {
    out = detail::read_f32(r);
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    out = static_cast<T>(detail::read_unsigned(r, std::numeric_limits<T>::max(), detail::integer_name<T>()));
  } else if constexpr (std::is_integral_v<T>) {
    out = static_cast<T>(detail::read_signed(r, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                                             detail::integer_name<T>()));
  } else if constexpr (detail::IsOptional<T>::value) {
    if (r.peek() == NextValue::Null) {
      r.read_null("");
      out.reset();
    } else {
      read_value(r, out.emplace());
    }
  } else if constexpr (detail::IsVector<T>::value) {
    static_assert(!std::is_same_v<typename T::value_type, bool>, "lists of booleans are not supported");
    out.clear();
    r.begin_array("a sequence");
    for (bool first = true; r.next_element(first);) read_value(r, out.emplace_back());
  } else if constexpr (detail::IsArray<T>::value) {
    detail::read_fixed_array(r, out);
  } else if constexpr (detail::IsStringMap<T>::value) {
    out.clear();
    r.begin_object("a map");
    for (bool first = true; auto key = r.next_member(first);) {
      std::string name(*key);
      typename T::mapped_type value{};
      read_value(r, value);
      out.insert_or_assign(std::move(name), std::move(value));
    }
  } else if constexpr (Record<T>) {
    detail::read_record(r, out);
  } else if constexpr (TextEnum<T>) {
    detail::read_enum(r, out);
  } else {
    static_assert(detail::kAlwaysFalse<T>, "no JSON value kind for this type");
  }
}

// Reads a whole text as one T.
template <class T>
std::expected<T, ReadError> read_json(std::string_view text) {
  try {
    JsonReader r(text);
    T out{};
    read_value(r, out);
    r.finish();
    return out;
  } catch (ReadFailure& failure) {
    return std::unexpected(std::move(failure.error));
  }
}

template <class T>
void write_value(JsonWriter& w, const T& v) {
  if constexpr (HasCustomCodec<T>) {
    CustomCodec<T>::write(w, v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    w.string(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.boolean(v);
  } else if constexpr (std::is_same_v<T, float>) {
    w.number(v);
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    w.number(static_cast<std::uint64_t>(v));
  } else if constexpr (std::is_integral_v<T>) {
    w.number(static_cast<std::int64_t>(v));
  } else if constexpr (detail::IsOptional<T>::value) {
    if (v)
      write_value(w, *v);
    else
      w.null();
  } else if constexpr (detail::IsVector<T>::value || detail::IsArray<T>::value) {
    w.begin_array();
    for (const auto& e : v) write_value(w, e);
    w.end_array();
  } else if constexpr (detail::IsStringMap<T>::value) {
    w.begin_object();
    for (const auto& [name, value] : v) {
      w.key(name);
      write_value(w, value);
    }
    w.end_object();
  } else if constexpr (Record<T>) {
    w.begin_object();
    detail::write_fields(w, v, RecordInfo<T>::fields);
    w.end_object();
  } else if constexpr (TextEnum<T>) {
    for (const auto& [name, value] : EnumInfo<T>::variants)
      if (value == v) return w.string(name);
    w.null();
  } else {
    static_assert(detail::kAlwaysFalse<T>, "no JSON value kind for this type");
  }
}

namespace detail {
// Writes every field of `fields` as a member, in table order.
template <class T, class Fields>
void write_fields(JsonWriter& w, const T& v, const Fields& fields) {
  std::apply([&](const auto&... f) { ((w.key(f.name), write_value(w, v.*(f.member))), ...); }, fields);
}
}  // namespace detail

// The canonical text of a record with every field written (absent values as null), ending in a newline.
template <class T>
std::string to_canonical_json(const T& v) {
  JsonWriter w;
  write_value(w, v);
  return w.take() + "\n";
}

}  // namespace skarvendel_host::app::manifest
