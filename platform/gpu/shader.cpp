#include "gpu/shader.hpp"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <memory>

namespace gpu {

namespace detail {
void register_gpu_shaders(ShaderRegistry& registry);  // generated from shaders/ by the build
}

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
  sources_[std::move(path)] = std::move(source);
}

std::optional<std::string> ShaderRegistry::get(std::string_view path) const {
  std::lock_guard lock(mutex_);
  auto it = sources_.find(path);
  if (it == sources_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> ShaderRegistry::paths() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (auto& [k, v] : sources_) out.push_back(k);
  return out;
}

std::uint64_t hash_text(std::string_view text, std::uint64_t seed) {
  std::uint64_t h = seed;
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
  while (start <= rest.size()) {
    auto end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    auto part = rest.substr(start, end - start);
    if (part == "..") {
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
    std::string base = includer && *includer ? includer : root_;
    return resolve(std::string(name).find("://") != std::string::npos ? std::string(name) : folder_of(base) + name);
  }
  IncludeResult* includeSystem(const char* name, const char*, size_t) override { return resolve(name); }
  void releaseInclude(IncludeResult* r) override {
    if (!r) return;
    delete static_cast<std::string*>(r->userData);
    delete r;
  }
  std::vector<std::pair<std::string, std::uint64_t>> seen;

 private:
  IncludeResult* resolve(const std::string& raw) {
    const auto path = normalise(raw);
    auto text = registry_.get(path);
    if (!text) return nullptr;
    seen.emplace_back(path, hash_text(*text));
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
  std::call_once(g_init, [] { glslang::InitializeProcess(); });
  const auto lang = language(source.stage);
  auto shader = std::make_unique<glslang::TShader>(lang);
  const char* text = source.text.c_str();
  const char* name = source.path.c_str();
  shader->setStringsWithLengthsAndNames(&text, nullptr, &name, 1);
  std::string preamble;
  for (auto& [k, v] : source.defines) preamble += "#define " + k + " " + v + "\n";
  shader->setPreamble(preamble.c_str());
  shader->setEnvInput(glslang::EShSourceGlsl, lang, glslang::EShClientVulkan, 100);
  shader->setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_3);
  shader->setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_6);
  RegistryIncluder includer(registry, source.path);
  const auto messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules);
  if (!shader->parse(GetDefaultResources(), 450, ENoProfile, false, false, messages, includer))
    return std::unexpected(source.path + ": " + shader->getInfoLog());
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

std::expected<std::vector<std::uint32_t>, std::string> ShaderCache::get(const ShaderSource& source) {
  std::uint64_t key = hash_text(source.text);
  key = hash_text(source.path, key);
  key ^= static_cast<std::uint64_t>(source.stage) * 0x9E3779B97F4A7C15ull;
  for (auto& [k, v] : source.defines) key = hash_text(v, hash_text(k, key));
  std::lock_guard lock(mutex_);
  if (auto it = entries_.find(key); it != entries_.end()) {
    bool fresh = true;
    for (auto& [path, h] : it->second.includes) {
      auto text = registry_.get(path);
      if (!text || hash_text(*text) != h) fresh = false;
    }
    if (fresh) return it->second.spirv;
  }
  auto compiled = compile_glsl(source, registry_);
  ++compilations_;
  if (!compiled) return std::unexpected(compiled.error());
  auto spirv = compiled->spirv;
  entries_[key] = std::move(*compiled);
  return spirv;
}

std::expected<std::vector<std::uint32_t>, std::string> ShaderCache::get(
    std::string_view path, ShaderStage stage, std::vector<std::pair<std::string, std::string>> defines) {
  auto text = registry_.get(path);
  if (!text) return std::unexpected("no shader source at " + std::string(path));
  return get(ShaderSource{std::string(path), std::move(*text), stage, std::move(defines)});
}

}  // namespace gpu
