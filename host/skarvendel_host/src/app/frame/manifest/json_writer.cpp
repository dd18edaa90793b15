/*
 * Appends indented JSON straight to out_ as the calls come in. filled_ is a stack with one flag
 * per open container, and it decides commas, indentation and how a bracket closes. Calls must be
 * balanced: key() and the end_* methods use the top of that stack, so a container has to be open.
 */
#include "app/frame/manifest/json_writer.hpp"

#include <fmt/format.h>

#include <cmath>

namespace skarvendel_host::app::manifest {

std::string format_f32(float v) {
  if (std::isnan(v)) return "null";
  if (std::isinf(v)) return v > 0 ? "1e39" : "-1e39";
  return fmt::format("{}", v);
}

void JsonWriter::newline() {
  out_.push_back('\n');
  out_.append(2 * filled_.size(), ' ');
}

// A value after a key stays on the key's line, since key() has already placed the comma and
// indentation. A top-level value needs neither; what remains is an array element.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (filled_.empty()) return;
  if (filled_.back()) out_.push_back(',');
  filled_.back() = true;
  newline();
}

void JsonWriter::open(char bracket) {
  before_value();
  out_.push_back(bracket);
  filled_.push_back(false);
}

// Popping before newline() puts the bracket at the parent's indentation. An empty container closes
// on the same line, as `[]`.
void JsonWriter::close(char bracket) {
  const bool filled = filled_.back();
  filled_.pop_back();
  if (filled) newline();
  out_.push_back(bracket);
}

void JsonWriter::begin_object() { open('{'); }
void JsonWriter::end_object() { close('}'); }
void JsonWriter::begin_array() { open('['); }
void JsonWriter::end_array() { close(']'); }

void JsonWriter::key(std::string_view name) {
  if (filled_.back()) out_.push_back(',');
  filled_.back() = true;
  newline();
  quoted(name);
  out_.append(": ");
  after_key_ = true;
}

void JsonWriter::null() {
  before_value();
  out_.append("null");
}

void JsonWriter::boolean(bool v) {
  before_value();
  out_.append(v ? "true" : "false");
}

void JsonWriter::number(float v) {
  before_value();
  out_.append(format_f32(v));
}

void JsonWriter::number(std::uint64_t v) {
  before_value();
  fmt::format_to(std::back_inserter(out_), "{}", v);
}

void JsonWriter::number(std::int64_t v) {
  before_value();
  fmt::format_to(std::back_inserter(out_), "{}", v);
}

void JsonWriter::string(std::string_view v) {
  before_value();
  quoted(v);
}

void JsonWriter::quoted(std::string_view v) {
  out_.push_back('"');
  for (char ch : v) {
    // Unsigned, so that UTF-8 bytes do not compare below 0x20 and are copied unchanged.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out_.append("\\\""); break;
      case '\\': out_.append("\\\\"); break;
      case '\n': out_.append("\\n"); break;
      case '\r': out_.append("\\r"); break;
      case '\t': out_.append("\\t"); break;
      case '\b': out_.append("\\b"); break;
      case '\f': out_.append("\\f"); break;
      default:
        if (c < 0x20)
          fmt::format_to(std::back_inserter(out_), "\\u{:04x}", c);
        else
          out_.push_back(ch);
    }
  }
  out_.push_back('"');
}

}  // namespace skarvendel_host::app::manifest
