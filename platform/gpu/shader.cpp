/*
 * Turns GLSL text into SPIR-V and remembers the result. ShaderCache::get() hashes a source into a
 * key, returns the stored entry while its includes still hash the same in the registry, and
 * otherwise runs compile_glsl(), whose includer reads from that registry and records a hash for
 * each file it hands over. Registry and cache guard their maps with separate mutexes; a cache
 * look-up takes the registry's while holding its own, so registry code must not call back into a
 * cache. serialize() and load() share one byte layout and must change together.
 */
#include "gpu/shader.hpp"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <cstring>
#include <memory>

namespace gpu {

namespace detail {
void register_gpu_shaders(ShaderRegistry& registry);  // generated from shaders/ by the build
}

// The static's initialiser runs once even when several threads arrive together, and the embedded
// sources are in before anyone gets the reference. The object is never deleted, so it stays usable
// while other statics are destroyed at exit. register_gpu_shaders() must use the reference it is
// given, since calling global() from there would re-enter the initialisation.
ShaderRegistry& ShaderRegistry::global() {
  static ShaderRegistry* r = [] {
    auto* reg = new ShaderRegistry();
    detail::register_gpu_shaders(*reg);
    return reg;
  }();
  return *r;
}

void ShaderRegistry::insert(std::string path, std::string source) {
  std::lock_guard lock(mutex_);
  // Assignment, not emplace, so a later insert under the same path replaces the earlier text.
  sources_[std::move(path)] = std::move(source);
}

std::optional<std::string> ShaderRegistry::get(std::string_view path) const {
  std::lock_guard lock(mutex_);
  auto it = sources_.find(path);
  if (it == sources_.end()) return std::nullopt;
  // Returns a copy, so the caller's text stays valid if another thread replaces the source after
  // the lock is released.
  return it->second;
}

std::vector<std::string> ShaderRegistry::paths() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (auto& [k, v] : sources_) out.push_back(k);
  return out;
}

// Folds the text into the seed byte by byte. Passing an earlier result as the seed chains several
// texts into one hash, and an empty text returns the seed unchanged. These values are stored in
// serialized caches, so changing the arithmetic makes entries saved before miss.
std::uint64_t hash_text(std::string_view text, std::uint64_t seed) {
  std::uint64_t h = seed;
  // Unsigned, so a byte such as 0xE9 is mixed in as 233 and not sign-extended over the upper bits.
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

namespace {

std::once_flag g_init;

std::string folder_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Resolves "a/../b" style paths that stay inside the registry.
std::string normalise(const std::string& path) {
  std::string prefix;
  std::string rest = path;
  if (auto p = path.find("://"); p != std::string::npos) {
    prefix = path.substr(0, p + 3);
    rest = path.substr(p + 3);
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The last part ends at rest.size(), which moves start one past it and ends the loop.
  while (start <= rest.size()) {
    auto end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    auto part = rest.substr(start, end - start);
    if (part == "..") {
      // A ".." with nothing left to remove is dropped, so a path cannot climb above the scheme.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out = prefix;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  return out;
}

class RegistryIncluder : public glslang::TShader::Includer {
 public:
  RegistryIncluder(const ShaderRegistry& r, std::string root) : registry_(r), root_(std::move(root)) {}
  IncludeResult* includeLocal(const char* name, const char* includer, size_t) override {
    // A null or empty includer name means the top-level source, so its own path serves as the
    // base.
    std::string base = includer && *includer ? includer : root_;
    return resolve(std::string(name).find("://") != std::string::npos ? std::string(name) : folder_of(base) + name);
  }
  IncludeResult* includeSystem(const char* name, const char*, size_t) override { return resolve(name); }
  void releaseInclude(IncludeResult* r) override {
    if (!r) return;
    // Frees the text allocated in resolve() before the result that points at it.
    delete static_cast<std::string*>(r->userData);
    delete r;
  }
  std::vector<std::pair<std::string, std::uint64_t>> seen;

 private:
  IncludeResult* resolve(const std::string& raw) {
    const auto path = normalise(raw);
    // Look-ups use the normalised path, so different spellings of one file find the same source
    // and are recorded alike.
    auto text = registry_.get(path);
    if (!text) return nullptr;
    seen.emplace_back(path, hash_text(*text));
    // IncludeResult holds a bare pointer to the text, so the string lives on the heap and travels
    // as userData until releaseInclude().
    auto* keep = new std::string(std::move(*text));
    return new IncludeResult(path, keep->data(), keep->size(), keep);
  }
  const ShaderRegistry& registry_;
  std::string root_;
};

EShLanguage language(ShaderStage s) {
  switch (s) {
    case ShaderStage::Fragment: return EShLangFragment;
    case ShaderStage::Compute: return EShLangCompute;
    default: return EShLangVertex;
  }
}

}  // namespace

std::expected<CompiledShader, std::string> compile_glsl(const ShaderSource& source, const ShaderRegistry& registry) {
  // glslang needs its process-wide set-up before any other use, and call_once makes concurrent
  // first compilations wait for it.
  std::call_once(g_init, [] { glslang::InitializeProcess(); });
  const auto lang = language(source.stage);
  auto shader = std::make_unique<glslang::TShader>(lang);
  // glslang keeps the pointers given to it here and for the preamble, so text, name and preamble
  // must stay alive until parse() has run.
  const char* text = source.text.c_str();
  const char* name = source.path.c_str();
  shader->setStringsWithLengthsAndNames(&text, nullptr, &name, 1);
  std::string preamble;
  // A define ("N", "4") becomes the line "#define N 4", seen ahead of the source text.
  for (auto& [k, v] : source.defines) preamble += "#define " + k + " " + v + "\n";
  shader->setPreamble(preamble.c_str());
  shader->setEnvInput(glslang::EShSourceGlsl, lang, glslang::EShClientVulkan, 100);
  shader->setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_3);
  shader->setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_6);
  RegistryIncluder includer(registry, source.path);
  const auto messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules);
  // 450 applies to sources without a #version line; the false after ENoProfile leaves a declared
  // version in force.
  if (!shader->parse(GetDefaultResources(), 450, ENoProfile, false, false, messages, includer))
    return std::unexpected(source.path + ": " + shader->getInfoLog());
  // Declared after shader so that it is destroyed first, because the program refers to the shader
  // without owning it.
  glslang::TProgram program;
  program.addShader(shader.get());
  if (!program.link(messages)) return std::unexpected(source.path + ": " + program.getInfoLog());
  CompiledShader out;
  spv::SpvBuildLogger logger;
  glslang::SpvOptions options;
  glslang::GlslangToSpv(*program.getIntermediate(lang), out.spirv, &logger, &options);
  if (out.spirv.empty()) return std::unexpected(source.path + ": SPIR-V generation failed: " + logger.getAllMessages());
  out.includes = std::move(includer.seen);
  return out;
}

std::expected<std::vector<std::uint32_t>, std::string> ShaderCache::get(const ShaderSource& source,
                                                                        bool* compiled_now) {
  if (compiled_now) *compiled_now = false;
  // Text, path, stage and then each define go into the key in turn, so the same defines in another
  // order make a different entry. The path counts because relative includes resolve against it.
  std::uint64_t key = hash_text(source.text);
  key = hash_text(source.path, key);
  key ^= static_cast<std::uint64_t>(source.stage) * 0x9E3779B97F4A7C15ull;
  for (auto& [k, v] : source.defines) key = hash_text(v, hash_text(k, key));
  {
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(key); it != entries_.end()) {
      // The key does not cover included files, so each recorded hash is compared with the
      // registry's present text. A changed or vanished include falls through to a new compilation.
      bool fresh = true;
      for (auto& [path, h] : it->second.includes) {
        auto text = registry_.get(path);
        if (!text || hash_text(*text) != h) fresh = false;
      }
      if (fresh) return it->second.spirv;
    }
    // Counted before compiling, so failed compilations count too.
    ++compilations_;
  }
  if (compiled_now) *compiled_now = true;
  // Compiled outside the lock, so that other threads' look-ups are not held up by it.
  auto compiled = compile_glsl(source, registry_);
  // Failures are not stored; asking again compiles again.
  if (!compiled) return std::unexpected(compiled.error());
  auto spirv = compiled->spirv;
  std::lock_guard lock(mutex_);
  // Replaces an outdated entry under the same key. Two threads that miss together both compile,
  // and the later one's result stays.
  entries_[key] = std::move(*compiled);
  return spirv;
}

std::expected<std::vector<std::uint32_t>, std::string> ShaderCache::get(
    std::string_view path, ShaderStage stage, std::vector<std::pair<std::string, std::string>> defines,
    bool* compiled) {
  if (compiled) *compiled = false;
  auto text = registry_.get(path);
  if (!text) return std::unexpected("no shader source at " + std::string(path));
  return get(ShaderSource{std::string(path), std::move(*text), stage, std::move(defines)}, compiled);
}

}  // namespace gpu

namespace gpu {

std::size_t ShaderCache::compilations() const {
  std::lock_guard lock(mutex_);
  return compilations_;
}

std::size_t ShaderCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

namespace {
template <class T>
void put(std::vector<std::uint8_t>& out, T v) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
  out.insert(out.end(), p, p + sizeof v);
}
struct Reader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  template <class T>
  bool get(T& v) {
    // at never exceeds the size, so the subtraction cannot wrap, whereas at + sizeof v could for a
    // huge length.
    if (bytes.size() - at < sizeof v) return false;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    at += sizeof v;
    return true;
  }
  bool get_text(std::string& s, std::uint32_t n) {
    if (bytes.size() - at < n) return false;
    s.assign(reinterpret_cast<const char*>(bytes.data() + at), n);
    at += n;
    return true;
  }
};
}  // namespace

// Layout: entry count, then per entry the key, include count, each include's path length, path and
// hash, the word count and the words. Counts and lengths take 4 bytes, keys and hashes 8, all in
// the machine's byte order. One entry without includes and with 5 words takes 4 + 8 + 4 + 4 + 20 =
// 40 bytes.
std::vector<std::uint8_t> ShaderCache::serialize() const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint8_t> out;
  put(out, static_cast<std::uint32_t>(entries_.size()));
  for (auto& [key, e] : entries_) {
    put(out, key);
    put(out, static_cast<std::uint32_t>(e.includes.size()));
    for (auto& [path, h] : e.includes) {
      put(out, static_cast<std::uint32_t>(path.size()));
      out.insert(out.end(), path.begin(), path.end());
      put(out, h);
    }
    put(out, static_cast<std::uint32_t>(e.spirv.size()));
    const auto* p = reinterpret_cast<const std::uint8_t*>(e.spirv.data());
    out.insert(out.end(), p, p + e.spirv.size() * 4);
  }
  return out;
}

bool ShaderCache::load(std::span<const std::uint8_t> bytes) {
  Reader r{bytes};
  std::uint32_t count = 0;
  if (!r.get(count)) return false;
  // Entries collect here first, so a failure halfway leaves the cache untouched.
  std::map<std::uint64_t, CompiledShader> read;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint64_t key = 0;
    std::uint32_t includes = 0;
    // Each include takes at least 12 bytes, so a count above the buffer size cannot be genuine.
    if (!r.get(key) || !r.get(includes) || includes > bytes.size()) return false;
    CompiledShader c;
    for (std::uint32_t k = 0; k < includes; ++k) {
      std::uint32_t len = 0;
      std::string path;
      std::uint64_t h = 0;
      if (!r.get(len) || !r.get_text(path, len) || !r.get(h)) return false;
      c.includes.emplace_back(std::move(path), h);
    }
    std::uint32_t words = 0;
    // Widened before multiplying: 0x40000000 words times 4 would wrap to 0 in 32 bits. The check
    // also comes before resize(), so a false count cannot cause a huge allocation.
    if (!r.get(words) || std::size_t{words} * 4 > bytes.size() - r.at) return false;
    c.spirv.resize(words);
    std::memcpy(c.spirv.data(), bytes.data() + r.at, std::size_t{words} * 4);
    r.at += std::size_t{words} * 4;
    read.emplace(key, std::move(c));
  }
  // Left-over bytes mean another layout, so the whole input is refused.
  if (r.at != bytes.size()) return false;
  std::lock_guard lock(mutex_);
  // Entries already in the cache win over loaded ones. Outdated includes are not looked for here;
  // get() does that on look-up.
  for (auto& [k, v] : read) entries_.try_emplace(k, std::move(v));
  return true;
}

}  // namespace gpu
