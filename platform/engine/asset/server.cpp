/*
 * Loads assets by path on io tasks and hands the results to the world's stores when
 * process_finished is called. A request reserves an index, records an entry in the shared state
 * and returns a strong handle at once; the spawned task reads and decodes without the lock and
 * queues its outcome. process_finished drains that queue, inserts the values, settles labeled
 * sub-assets and spreads completion or failure along the dependencies. An asset type must be
 * registered before it is requested, and a source or loader before the request that needs it.
 */
#include "engine/asset/server.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include <unistd.h>

#include "engine/tasks/tasks.hpp"
#include "files/beneath.hpp"

namespace engine::inline asset {

// The halves are cut into the usual 8-4-4-4-12 digits, zero-padded. With high 1 and low 2 the text
// is "00000000-0000-0001-0000-000000000002".
std::string Uuid::to_string() const {
  return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", high >> 32, (high >> 16) & 0xFFFF, high & 0xFFFF, low >> 48,
                     low & 0xFFFFFFFFFFFFull);
}

namespace detail {

std::string asset_id_debug(const AssetIdValue& v) {
  if (auto* i = std::get_if<AssetIndex>(&v))
    return fmt::format("AssetId<Index{{index: {}, generation: {}}}>", i->index, i->generation);
  return fmt::format("AssetId<Uuid{{{}}}>", std::get<Uuid>(v).to_string());
}

std::size_t asset_id_hash(const AssetIdValue& v) {
  if (auto* i = std::get_if<AssetIndex>(&v))
    return std::hash<std::uint64_t>()((std::uint64_t{i->generation} << 32) | i->index);
  const auto& u = std::get<Uuid>(v);
  // Multiplying one half first keeps ids whose halves are equal from all cancelling to zero in the
  // xor.
  return std::hash<std::uint64_t>()(u.high ^ (u.low * 0x9E3779B97F4A7C15ull)) ^ 0x5bd1e995u;
}

std::shared_ptr<StrongHandle> make_strong(const std::shared_ptr<HandleProvider>& provider, UntypedAssetId id,
                                          std::optional<AssetPath> path) {
  auto s = std::make_shared<StrongHandle>(id, std::move(path), provider);
  // The provider is given a weak reference, so remembering a handle does not keep the asset alive.
  // Uuid ids have no index to remember and skip this.
  if (auto* i = std::get_if<AssetIndex>(&id.value)) provider->remember(*i, std::weak_ptr<void>(s));
  return s;
}

// The server's record of one requested asset. It exists from the request until forget() removes
// it, whether the load succeeds or not.
struct AssetInfo {
  UntypedAssetId id;
  AssetPath path;
  // The state of the asset's own value. It can be Loaded while `recursive` is still Loading or has
  // Failed because of a dependency.
  LoadState state;
  LoadState recursive;
  // Weak, so that the record itself does not keep the asset alive; once it has expired, a new
  // request for the path starts a fresh load.
  std::weak_ptr<StrongHandle> handle;
  std::vector<UntypedAssetId> dependencies;
  // A labeled sub-asset asked for by path keeps the asset of its file alive and waits for it.
  std::optional<UntypedAssetId> root;
  std::shared_ptr<StrongHandle> root_handle;
};

// What a load task passes to process_finished. The labeled values travel with their file's result,
// so that both reach the stores in the same pass.
struct FinishedLoad {
  UntypedAssetId id;
  std::expected<std::unique_ptr<AssetBox>, std::string> result;
  std::vector<UntypedAssetId> dependencies;
  std::vector<std::pair<UntypedAssetId, std::unique_ptr<AssetBox>>> labeled;
};

// State shared by the server, its load contexts and the running tasks, each holding a shared
// pointer to it. Sources and loaders are held by shared pointer too, so a load can go on using one
// after it has been replaced in the table.
struct ServerState {
  mutable std::mutex mutex;
  std::unordered_map<UntypedAssetId, AssetInfo> infos;
  // Keyed by asset type and full path text, label included: one file requested as two types is two
  // assets.
  std::map<std::pair<const void*, std::string>, UntypedAssetId> by_path;
  std::map<std::string, std::shared_ptr<const AssetSource>, std::less<>> sources;
  std::vector<std::shared_ptr<const ErasedAssetLoader>> loaders;
  std::unordered_map<const void*, AssetTypeEntry> types;
  std::vector<FinishedLoad> finished;
  // Counts loads from spawning until process_finished takes their result, so results waiting in
  // `finished` are included.
  std::size_t pending = 0;
};

}  // namespace detail

namespace {

std::expected<std::vector<std::uint8_t>, std::string> read_file(const std::filesystem::path& p) {
  std::error_code ec;
  if (!std::filesystem::exists(p, ec)) return std::unexpected(fmt::format("file not found: {}", p.string()));
  // Opening a directory as a stream can succeed on some platforms, so it is ruled out first to
  // give a clear message.
  if (std::filesystem::is_directory(p, ec)) return std::unexpected(fmt::format("not a file: {}", p.string()));
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("cannot open {}: {}", p.string(), std::strerror(errno)));
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(fmt::format("cannot read {}", p.string()));
  return bytes;
}

// Reads until read() returns 0, since a short count does not mean the end of the file. A call
// interrupted by a signal is repeated. The descriptor stays the caller's to close.
std::expected<std::vector<std::uint8_t>, std::string> read_descriptor(int fd, const std::string& shown) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(fmt::format("cannot read {}: {}", shown, std::strerror(errno)));
    if (n == 0) return bytes;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
}

LoadState failed(std::string path, std::string reason) {
  return LoadState{LoadState::Kind::Failed,
                   std::make_shared<AssetLoadError>(AssetLoadError{std::move(path), std::move(reason)})};
}

bool extension_matches(const ErasedAssetLoader& l, const std::string& ext) {
  for (auto& e : l.extensions)
    if (e == ext) return true;
  return false;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> LoadContext::read_bytes(const AssetPath& path) const {
  std::shared_ptr<const AssetSource> source;
  {
    // The lock covers the lookup only. The shared pointer keeps the source alive during the read,
    // which may be slow and would otherwise block every other user of the server.
    std::lock_guard lock(server_->mutex);
    auto it = server_->sources.find(path.source().value_or(""));
    if (it == server_->sources.end())
      return std::unexpected(fmt::format("unknown asset source \"{}\"", path.source().value_or("")));
    source = it->second;
  }
  return source->read(path.path());
}

AssetSource AssetSource::folder(std::string root) {
  return AssetSource{[root = std::filesystem::path(std::move(root))](
                         std::string_view path) -> std::expected<std::vector<std::uint8_t>, std::string> {
    if (!is_contained_path(path)) return std::unexpected(fmt::format("unsafe asset path \"{}\"", path));
    // Names come from data and mods: resolved beneath the folder, never through a link out of it.
    auto file = files::open_file_beneath(root, path);
    if (!file) return std::unexpected(std::move(file.error()));
    // The joined path is only for error messages. The bytes come from the descriptor already open,
    // so the name is not resolved a second time.
    return read_descriptor(file->get(), (root / std::string(path)).string());
  }};
}

AssetSource AssetSource::file_system_root() {
  return AssetSource{[](std::string_view path) -> std::expected<std::vector<std::uint8_t>, std::string> {
    if (path.empty()) return std::unexpected(std::string("empty path"));
    const bool drive = path.size() >= 2 && path[1] == ':';
    return read_file(drive ? std::filesystem::path(std::string(path)) : std::filesystem::path("/" + std::string(path)));
  }};
}

AssetSource AssetSource::embedded(EmbeddedAssets registry) {
  return AssetSource{[registry](std::string_view path) -> std::expected<std::vector<std::uint8_t>, std::string> {
    if (auto b = registry.read(path)) return std::move(*b);
    return std::unexpected(fmt::format("no embedded asset at {}", path));
  }};
}

AssetServer::AssetServer() : state_(std::make_shared<detail::ServerState>()) {}

void AssetServer::register_source(std::string name, AssetSource source) const {
  std::lock_guard lock(state_->mutex);
  // Registering a name again replaces its source for later requests.
  state_->sources[std::move(name)] = std::make_shared<const AssetSource>(std::move(source));
}

bool AssetServer::has_source(std::string_view name) const {
  std::lock_guard lock(state_->mutex);
  return state_->sources.find(name) != state_->sources.end();
}

void AssetServer::register_loader(ErasedAssetLoader loader) const {
  std::lock_guard lock(state_->mutex);
  state_->loaders.push_back(std::make_shared<const ErasedAssetLoader>(std::move(loader)));
}

void AssetServer::register_type(detail::AssetTypeKey type, AssetTypeEntry entry) const {
  std::lock_guard lock(state_->mutex);
  state_->types[type] = std::move(entry);
}

bool AssetServer::has_type(detail::AssetTypeKey type) const {
  std::lock_guard lock(state_->mutex);
  return state_->types.count(type) != 0;
}

std::shared_ptr<detail::StrongHandle> AssetServer::load_erased(detail::AssetTypeKey type, AssetPath path,
                                                               const std::function<void(void*)>* edit,
                                                               detail::AssetTypeKey settings_type) const {
  return load_in(state_, type, std::move(path), edit, settings_type);
}

// Never starts a load. The result is null when the path was not requested as this type, when its
// record was forgotten, or when the last strong handle is gone.
std::shared_ptr<detail::StrongHandle> AssetServer::find_strong(detail::AssetTypeKey type, const AssetPath& path) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->by_path.find({type, path.to_string()});
  if (it == state_->by_path.end()) return nullptr;
  auto info = state_->infos.find(it->second);
  return info == state_->infos.end() ? nullptr : info->second.handle.lock();
}

// Returns before the file's bytes are read. The caller must not hold the mutex, which is locked
// here and is not recursive. An unregistered type throws, as there is no provider to reserve an
// index from; the later checks report through a Failed state on a valid handle.
std::shared_ptr<detail::StrongHandle> AssetServer::load_in(const std::shared_ptr<detail::ServerState>& s,
                                                           detail::AssetTypeKey type, AssetPath path,
                                                           const std::function<void(void*)>* edit,
                                                           detail::AssetTypeKey settings_type) {
  std::unique_lock lock(s->mutex);
  auto entry = s->types.find(type);
  if (entry == s->types.end())
    throw std::logic_error("asset type not initialised (init_asset) for " + path.to_string());
  const auto text = path.to_string();
  // A record whose handle has expired does not count. The path then gets a new id, and by_path is
  // pointed at it below while the old record waits for forget().
  if (auto it = s->by_path.find({type, text}); it != s->by_path.end()) {
    if (auto info = s->infos.find(it->second); info != s->infos.end())
      if (auto h = info->second.handle.lock()) return h;
  }

  const auto index = entry->second.provider->reserve();
  const UntypedAssetId id{type, index};
  auto strong = detail::make_strong(entry->second.provider, id, path);
  // References to unordered_map elements survive rehashing, so `info` stays usable while the lock
  // is held and the record exists. The record is made before source and loader are looked up, so
  // that a failure there can be queried by id.
  auto& info = s->infos[id];
  info = detail::AssetInfo{id,
                           path,
                           LoadState{LoadState::Kind::Loading, nullptr},
                           LoadState{LoadState::Kind::Loading, nullptr},
                           strong,
                           {},
                           std::nullopt,
                           nullptr};
  s->by_path[{type, text}] = id;

  // Must be called with the lock held, as it writes to the record.
  auto fail = [&](std::string reason) {
    spdlog::warn("engine::asset: failed to load {}: {}", text, reason);
    info.state = failed(text, std::move(reason));
    info.recursive = info.state;
    return strong;
  };
  const std::string source_name = path.source().value_or("");
  auto source = s->sources.find(source_name);
  if (source == s->sources.end()) return fail(fmt::format("unknown asset source \"{}\"", source_name));
  std::shared_ptr<const ErasedAssetLoader> loader;
  // The full extension is tried against all loaders before the last one: for "a.tar.gz" a loader
  // of "tar.gz" is preferred to one of "gz", whatever their order of registration.
  const auto full = path.full_extension(), last = path.extension();
  // Later registrations win, so that a module can replace a loader. A labeled path takes the loader of
  // its file, whatever asset type that loader makes.
  auto fits = [&](const ErasedAssetLoader& l) { return path.label() || l.asset_type == type; };
  for (auto it = s->loaders.rbegin(); it != s->loaders.rend() && !loader; ++it)
    if (fits(**it) && extension_matches(**it, full)) loader = *it;
  for (auto it = s->loaders.rbegin(); it != s->loaders.rend() && !loader; ++it)
    if (fits(**it) && extension_matches(**it, last)) loader = *it;
  if (!loader) return fail(fmt::format("no {} loader for the extension \"{}\"", entry->second.name, last));

  if (path.label()) {
    const auto label = *path.label();
    const auto root_path = path.without_label();
    // The nested call locks the same mutex, so it must be released here. The file is requested as
    // the loader's own asset type, so several labels of one file share a single load of it.
    lock.unlock();
    auto root = load_in(s, loader->asset_type, root_path, nullptr, nullptr);
    lock.lock();
    // The record may have been forgotten while the lock was released, so it is looked up again
    // instead of using `info`.
    auto mine = s->infos.find(id);
    if (mine == s->infos.end()) return strong;
    mine->second.root = root->id;
    mine->second.root_handle = root;
    // If the file is still loading nothing is decided here: process_finished finds this record
    // through `root`. A state settled while the lock was released is left alone.
    if (auto r = s->infos.find(root->id); r != s->infos.end() && mine->second.state.is_loading()) {
      if (r->second.state.is_failed()) {
        mine->second.state = mine->second.recursive = r->second.state;
      } else if (r->second.state.is_loaded()) {
        // The file was stored before and did not give this label (or it is gone again).
        mine->second.state = mine->second.recursive =
            failed(text, fmt::format("no labeled asset \"{}\" in {}", label, root_path.to_string()));
      }
    }
    return strong;
  }

  auto settings = loader->default_settings();
  if (edit) {
    // The edit function casts the pointer to its own settings type, so the types must agree before
    // it is called. It runs with the lock held and must not call back into the server.
    if (settings_type != loader->settings_type)
      return fail(fmt::format("the settings given are not those of the loader {}", loader->name));
    (*edit)(settings.get());
  }
  // Counted before the lock is released, so that has_pending() reports this load from the moment
  // others can see its record. process_finished counts it down.
  ++s->pending;
  lock.unlock();

  // The task carries the id and not the strong handle, so a running load does not keep its asset
  // alive. If the record is gone by the end, process_finished discards the result.
  TaskPools::io().spawn([s, src = source->second, loader, settings, id, path]() {
    detail::FinishedLoad f{id, std::unexpected(std::string()), {}, {}};
    auto bytes = src->read(path.path());
    if (!bytes) {
      f.result = std::unexpected(std::move(bytes.error()));
    } else {
      LoadContext ctx(s, path);
      // An exception from a loader becomes an ordinary failed result, so the load is still queued
      // and counted down.
      try {
        f.result = loader->load(*bytes, settings.get(), ctx);
      } catch (const std::exception& e) {
        f.result = std::unexpected(fmt::format("loader {} failed: {}", loader->name, e.what()));
      }
      // Collected after a failed load too, but process_finished uses them only when the result has
      // a value.
      f.dependencies = ctx.dependencies();
      f.labeled = ctx.take_labeled();
    }
    std::lock_guard l(s->mutex);
    s->finished.push_back(std::move(f));
  });
  return strong;
}

// Finds or makes the record as load_in does, but starts no load, since the value comes from the
// file being loaded. If "file.glb#Scene0" was requested earlier as the same type, that record is
// reused, so the value arrives at the handle already given out.
std::shared_ptr<detail::StrongHandle> AssetServer::reserve_labeled(const std::shared_ptr<detail::ServerState>& s,
                                                                   detail::AssetTypeKey type, const AssetPath& path) {
  std::lock_guard lock(s->mutex);
  auto entry = s->types.find(type);
  if (entry == s->types.end())
    throw std::logic_error("asset type not initialised (init_asset) for " + path.to_string());
  const auto text = path.to_string();
  if (auto it = s->by_path.find({type, text}); it != s->by_path.end())
    if (auto info = s->infos.find(it->second); info != s->infos.end())
      if (auto h = info->second.handle.lock()) return h;
  const UntypedAssetId id{type, entry->second.provider->reserve()};
  auto strong = detail::make_strong(entry->second.provider, id, path);
  s->infos[id] = detail::AssetInfo{id,
                                   path,
                                   LoadState{LoadState::Kind::Loading, nullptr},
                                   LoadState{LoadState::Kind::Loading, nullptr},
                                   strong,
                                   {},
                                   std::nullopt,
                                   nullptr};
  s->by_path[{type, text}] = id;
  return strong;
}

// An id without a record, such as one already forgotten, reads as NotLoaded.
LoadState AssetServer::load_state(UntypedAssetId id) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->infos.find(id);
  return it == state_->infos.end() ? LoadState{} : it->second.state;
}

LoadState AssetServer::recursive_dependency_load_state(UntypedAssetId id) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->infos.find(id);
  return it == state_->infos.end() ? LoadState{} : it->second.recursive;
}

std::optional<AssetPath> AssetServer::get_path(UntypedAssetId id) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->infos.find(id);
  if (it == state_->infos.end()) return std::nullopt;
  return it->second.path;
}

bool AssetServer::has_pending() const {
  std::lock_guard lock(state_->mutex);
  return state_->pending > 0;
}

void AssetServer::forget(std::span<const UntypedAssetId> ids) const {
  std::lock_guard lock(state_->mutex);
  for (auto& id : ids) {
    auto it = state_->infos.find(id);
    if (it == state_->infos.end()) continue;
    auto p = state_->by_path.find({id.type, it->second.path.to_string()});
    // The path may have been requested again since. If id 7 was dropped and the path is now held
    // by id 9, forgetting 7 must leave the entry for 9 in place.
    if (p != state_->by_path.end() && p->second == id) state_->by_path.erase(p);
    state_->infos.erase(it);
  }
}

// Works in three steps: store the finished results, settle `recursive` for every record, then
// report the completed assets once the lock is released.
void AssetServer::process_finished(ecs::World& world) const {
  auto& s = *state_;
  std::vector<detail::FinishedLoad> done;
  std::vector<std::pair<void (*)(ecs::World&, AssetIndex), AssetIndex>> complete;
  {
    std::lock_guard lock(s.mutex);
    done.swap(s.finished);
    for (auto& f : done) {
      // Comes before the check for a missing record, or a load whose handles were dropped would
      // leave has_pending() true for good.
      --s.pending;
      auto it = s.infos.find(f.id);
      if (it == s.infos.end()) continue;  // every strong handle was dropped while it loaded
      auto& info = it->second;
      const auto index = std::get<AssetIndex>(f.id.value);
      if (!f.result) {
        spdlog::warn("engine::asset: failed to load {}: {}", info.path.to_string(), f.result.error());
        info.state = failed(info.path.to_string(), std::move(f.result.error()));
        info.recursive = info.state;
      } else {
        // Labeled sub-assets first: the asset itself may refer to them. They are parts of the file, so
        // they are complete only once what the file loaded (its textures, say) is.
        for (auto& [lid, box] : f.labeled) {
          // For a file that loads texture T and adds sub-asset S, the file depends on T and S,
          // while S is given T alone. They can then complete in the order T, S, file.
          auto l = s.infos.find(lid);
          if (l == s.infos.end()) continue;
          // The file lists its own sub-assets among its dependencies; those are left out, or they would wait
          // on each other.
          for (auto& d : f.dependencies)
            if (std::none_of(f.labeled.begin(), f.labeled.end(), [&](auto& other) { return other.first == d; }))
              l->second.dependencies.push_back(d);
          // The state becomes Loaded only if the store accepted the value. The insert function
          // runs with the lock held, so it must not call into the server.
          if (s.types.at(lid.type).insert(world, std::get<AssetIndex>(lid.value), std::move(*box)))
            l->second.state = LoadState{LoadState::Kind::Loaded, nullptr};
        }
        info.dependencies = std::move(f.dependencies);
        if (s.types.at(f.id.type).insert(world, index, std::move(**f.result)))
          info.state = LoadState{LoadState::Kind::Loaded, nullptr};
      }
      // Labeled paths asked for before the file was stored that it did not give, or whose file failed.
      const auto& root_state = info.state;
      for (auto& [lid, l] : s.infos) {
        // Sub-assets stored just above are Loaded by now and are passed over. If the file gave
        // "Scene0" but not "Scene9", only a waiting request for "Scene9" fails here.
        if (!l.root || *l.root != f.id || !l.state.is_loading()) continue;
        l.state =
            root_state.is_failed()
                ? root_state
                : failed(l.path.to_string(), fmt::format("no labeled asset \"{}\" in {}", l.path.label().value_or(""),
                                                         l.path.without_label().to_string()));
        l.recursive = l.state;
      }
    }
    // An asset is complete once it and all its dependencies are; failures spread to dependants.
    for (bool changed = true; changed;) {
      changed = false;
      for (auto& [id, info] : s.infos) {
        if (info.recursive.kind != LoadState::Kind::Loading || info.state.kind != LoadState::Kind::Loaded) continue;
        bool all = true;
        std::shared_ptr<const AssetLoadError> error;
        for (auto& d : info.dependencies) {
          auto dep = s.infos.find(d);
          // A dependency that has been forgotten neither fails the asset nor holds it up.
          if (dep == s.infos.end()) continue;
          if (dep->second.recursive.is_failed())
            error = dep->second.recursive.error;
          else if (!dep->second.recursive.is_loaded())
            all = false;
        }
        // A failure counts at once, even while other dependencies are loading. The dependant
        // shares the error object, so its message names the asset that failed, and its own `state`
        // stays Loaded.
        if (error) {
          info.recursive = LoadState{LoadState::Kind::Failed, error};
          changed = true;
        } else if (all) {
          info.recursive = LoadState{LoadState::Kind::Loaded, nullptr};
          complete.emplace_back(s.types.at(id.type).loaded_with_dependencies, std::get<AssetIndex>(id.value));
          changed = true;
        }
      }
    }
  }
  // Runs after the lock is released, so a report that queries the server does not deadlock.
  for (auto& [report, index] : complete) report(world, index);
}

}  // namespace engine::inline asset
