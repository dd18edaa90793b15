#pragma once
// Canonical JSON text of manifest records: two-space indentation, members in the order they are
// written, strings escaped (UTF-8 kept), 32-bit floats in the shortest form that reads back to the same
// value. An infinite float, which JSON cannot hold, is written as 1e39 or -1e39: beyond the 32-bit
// range, so that the record readers read it back as infinite. NaN is written as null.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace skarvendel_host::app::manifest {

class JsonWriter {
 public:
  void begin_object();
  void key(std::string_view name);
  void end_object();
  void begin_array();
  void end_array();

  void null();
  void boolean(bool v);
  void number(float v);
  void number(std::uint64_t v);
  void number(std::int64_t v);
  void string(std::string_view v);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void newline();
  void quoted(std::string_view v);
  void open(char bracket);
  void close(char bracket);
  std::string out_;
  // Per open container: whether it holds a member or element yet.
  std::vector<bool> filled_;
  bool after_key_ = false;
};

// The writer's form of a float on its own ("0.75", "4", "1e39").
std::string format_f32(float v);

}  // namespace skarvendel_host::app::manifest
