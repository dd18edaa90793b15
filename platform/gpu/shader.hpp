#pragma once
// GLSL shaders: the registry of embedded sources and the compiler to SPIR-V.
//   ShaderRegistry holds sources under "embedded://..." paths; the build embeds every file of a module's
//   shaders/ folder. A module may insert() its own text under a path before first use to replace it.
//   compile_glsl() compiles with glslang; #include "x.glsl" (GL_GOOGLE_include_directive) resolves
//   against the including file's folder in the registry, and an absolute "embedded://..." path as is.
//   ShaderCache keys the SPIR-V by a hash of the source, stage and defines, and checks that every file
//   the source included still has the text it was compiled with. Its entries can be written out and
//   read back (the renderer keeps them on disk between runs); an entry read back is used only while
//   the sources still hash the same.

#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gpu {

enum class ShaderStage : std::uint8_t { Vertex, Fragment, Compute };

class ShaderRegistry {
 public:
  // The process-wide registry the embedded sources are put into.
  static ShaderRegistry& global();
  void insert(std::string path, std::string source);
  std::optional<std::string> get(std::string_view path) const;
  bool contains(std::string_view path) const { return get(path).has_value(); }
  std::vector<std::string> paths() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> sources_;
};

std::uint64_t hash_text(std::string_view text, std::uint64_t seed = 0xcbf29ce484222325ull);

struct ShaderSource {
  std::string path;  // for messages and relative includes
  std::string text;
  ShaderStage stage = ShaderStage::Vertex;
  std::vector<std::pair<std::string, std::string>> defines;
};

struct CompiledShader {
  std::vector<std::uint32_t> spirv;
  // Every file the source included, with the hash of the text it had.
  std::vector<std::pair<std::string, std::uint64_t>> includes;
};

// The error text carries glslang's log with the file names.
std::expected<CompiledShader, std::string> compile_glsl(const ShaderSource& source, const ShaderRegistry& registry);

class ShaderCache {
 public:
  explicit ShaderCache(const ShaderRegistry& registry) : registry_(registry) {}
  // `compiled`, when given, is set to whether the source had to be compiled (not found cached).
  std::expected<std::vector<std::uint32_t>, std::string> get(const ShaderSource& source, bool* compiled = nullptr);
  // Loads the registry's source at `path` and compiles it.
  std::expected<std::vector<std::uint32_t>, std::string> get(
      std::string_view path, ShaderStage stage, std::vector<std::pair<std::string, std::string>> defines = {},
      bool* compiled = nullptr);
  // GLSL compilations so far (each a cache miss).
  std::size_t compilations() const;
  std::size_t size() const;
  // Every entry, in a form load() takes back.
  std::vector<std::uint8_t> serialize() const;
  // Adds the entries of serialize()'s output; false (and nothing added) when the bytes are not whole.
  bool load(std::span<const std::uint8_t> bytes);

 private:
  const ShaderRegistry& registry_;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, CompiledShader> entries_;
  std::size_t compilations_ = 0;
};

}  // namespace gpu
