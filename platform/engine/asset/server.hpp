#pragma once
// The asset server: loads assets from sources by path on the io task pool and puts them into their
// stores at the start of a frame.
//   Sources: the default source (a folder, "assets" unless AssetPlugin says otherwise), "embedded"
//   (EmbeddedAssets), "abs" (absolute file-system paths: "abs://home/u/x.png" is /home/u/x.png) and any
//   folder registered with register_asset_source(app, name, folder). Folder sources refuse paths that
//   are absolute or climb out of the folder with "..".
//   Loaders are chosen by asset type and file extension; load_with_settings passes the loader's
//   settings through a function that edits its defaults.
//   load() of a path already loading or loaded gives the same asset while a strong handle to it lives.
//   A labeled path ("file.glb#Scene0") loads its file with the loader of its extension and takes the
//   sub-asset of that label from it; the sub-asset keeps its file's asset alive.
// Load states: NotLoaded, Loading, Loaded, Failed (with the path and the reason). An asset is loaded
// with its dependencies when it and every asset its loader asked for are so; its store then reports
// LoadedWithDependencies.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "ecs/fwd.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/embedded.hpp"
#include "engine/asset/path.hpp"

namespace engine::inline asset {

struct AssetLoadError {
  std::string path;
  std::string reason;
  std::string message() const { return path + ": " + reason; }
};

struct LoadState {
  enum class Kind : std::uint8_t { NotLoaded, Loading, Loaded, Failed };
  Kind kind = Kind::NotLoaded;
  std::shared_ptr<const AssetLoadError> error;  // set when Failed
  bool is_loaded() const { return kind == Kind::Loaded; }
  bool is_loading() const { return kind == Kind::Loading; }
  bool is_failed() const { return kind == Kind::Failed; }
};

// Reads the bytes at a path inside a source, or says why it cannot.
struct AssetSource {
  std::function<std::expected<std::vector<std::uint8_t>, std::string>(std::string_view path)> read;
  static AssetSource folder(std::string root);
  static AssetSource file_system_root();
  static AssetSource embedded(EmbeddedAssets registry);
};

namespace detail {
struct AssetBox {
  virtual ~AssetBox() = default;
};
template <class T>
struct TypedAssetBox final : AssetBox {
  explicit TypedAssetBox(T v) : value(std::move(v)) {}
  T value;
};
struct ServerState;
template <class M>
struct FirstArg;
template <class C, class R, class A>
struct FirstArg<R (C::*)(A) const> {
  using type = A;
};
template <class C, class R, class A>
struct FirstArg<R (C::*)(A)> {
  using type = A;
};
}  // namespace detail

class AssetServer;

// What a loader may do besides decoding: ask for other assets, which become its dependencies, and
// produce labeled sub-assets ("file.glb#Scene0"), stored with the asset itself.
class LoadContext {
 public:
  LoadContext(std::shared_ptr<detail::ServerState> s, AssetPath p) : server_(std::move(s)), path_(std::move(p)) {}
  const AssetPath& path() const { return path_; }
  template <class U>
  Handle<U> load(AssetPath path);
  template <class U>
  Handle<U> add_labeled_asset(std::string_view label, U value);
  // The handle the labeled sub-asset will have, before its value is added with add_labeled_asset (for
  // sub-assets that refer to each other); a label asked for here must be added before the load ends.
  template <class U>
  Handle<U> labeled_handle(std::string_view label);
  // The bytes of another file of a source, read now (a loader's neighbouring files: a glTF file's
  // buffers), through the source's own rules (a folder source stays beneath its folder).
  std::expected<std::vector<std::uint8_t>, std::string> read_bytes(const AssetPath& path) const;
  const std::vector<UntypedAssetId>& dependencies() const { return dependencies_; }
  std::vector<std::pair<UntypedAssetId, std::unique_ptr<detail::AssetBox>>> take_labeled() {
    return std::move(labeled_);
  }

 private:
  std::shared_ptr<detail::ServerState> server_;
  AssetPath path_;
  std::vector<UntypedAssetId> dependencies_;
  std::vector<std::pair<UntypedAssetId, std::unique_ptr<detail::AssetBox>>> labeled_;
};

// A loader of one asset type. L provides: using Asset, using Settings (default-constructible),
// std::vector<std::string> extensions() const, and
// std::expected<Asset, std::string> load(std::span<const std::uint8_t>, const Settings&, LoadContext&) const.
struct ErasedAssetLoader {
  std::string name;
  detail::AssetTypeKey asset_type = nullptr;
  detail::AssetTypeKey settings_type = nullptr;
  std::vector<std::string> extensions;
  std::function<std::shared_ptr<void>()> default_settings;
  std::function<std::expected<std::unique_ptr<detail::AssetBox>, std::string>(std::span<const std::uint8_t>,
                                                                              const void* settings, LoadContext&)>
      load;
};

template <class L>
ErasedAssetLoader erase_loader(L loader, std::string name) {
  using A = typename L::Asset;
  using S = typename L::Settings;
  ErasedAssetLoader e;
  e.name = std::move(name);
  e.asset_type = ecs::detail::type_key<A>();
  e.settings_type = ecs::detail::type_key<S>();
  e.extensions = loader.extensions();
  e.default_settings = [] { return std::shared_ptr<void>(std::make_shared<S>()); };
  e.load = [l = std::move(loader)](std::span<const std::uint8_t> bytes, const void* settings,
                                   LoadContext& ctx) -> std::expected<std::unique_ptr<detail::AssetBox>, std::string> {
    auto r = l.load(bytes, *static_cast<const S*>(settings), ctx);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::unique_ptr<detail::AssetBox>(std::make_unique<detail::TypedAssetBox<A>>(std::move(*r)));
  };
  return e;
}

// How the server reaches the store of one asset type in the world.
struct AssetTypeEntry {
  std::string name;
  std::shared_ptr<detail::HandleProvider> provider;
  bool (*insert)(ecs::World&, AssetIndex, detail::AssetBox&&) = nullptr;
  void (*loaded_with_dependencies)(ecs::World&, AssetIndex) = nullptr;
};

class AssetServer {
 public:
  AssetServer();
  template <class T>
  Handle<T> load(AssetPath path) const {
    return Handle<T>::from_strong(load_erased(ecs::detail::type_key<T>(), std::move(path), nullptr, nullptr));
  }
  // `edit` changes the loader's default settings; a loader whose settings are not S fails the load.
  template <class T, class S>
  Handle<T> load_with_settings(AssetPath path, std::function<void(S&)> edit) const {
    std::function<void(void*)> apply = [e = std::move(edit)](void* s) { e(*static_cast<S*>(s)); };
    return Handle<T>::from_strong(
        load_erased(ecs::detail::type_key<T>(), std::move(path), &apply, ecs::detail::type_key<S>()));
  }
  // The same, with the settings type taken from the function: load_with_settings<Image>(path, [](ImageLoaderSettings& s) {..}).
  template <class T, class F>
  requires requires { &std::remove_cvref_t<F>::operator(); }
  Handle<T> load_with_settings(AssetPath path, F&& edit) const {
    using S = std::remove_cvref_t<typename detail::FirstArg<decltype(&std::remove_cvref_t<F>::operator())>::type>;
    return load_with_settings<T, S>(std::move(path), std::function<void(S&)>(std::forward<F>(edit)));
  }
  // A strong handle to the asset at the path while one is alive.
  template <class T>
  std::optional<Handle<T>> get_handle(const AssetPath& path) const {
    auto s = find_strong(ecs::detail::type_key<T>(), path);
    if (!s) return std::nullopt;
    return Handle<T>::from_strong(std::move(s));
  }
  LoadState load_state(UntypedAssetId id) const;
  // Loaded when the asset and all its dependencies are; Failed when any of them failed.
  LoadState recursive_dependency_load_state(UntypedAssetId id) const;
  bool is_loaded(UntypedAssetId id) const { return load_state(id).is_loaded(); }
  bool is_loaded_with_dependencies(UntypedAssetId id) const { return recursive_dependency_load_state(id).is_loaded(); }
  std::optional<AssetPath> get_path(UntypedAssetId id) const;

  void register_source(std::string name, AssetSource source) const;
  bool has_source(std::string_view name) const;
  void register_loader(ErasedAssetLoader loader) const;
  void register_type(detail::AssetTypeKey type, AssetTypeEntry entry) const;
  bool has_type(detail::AssetTypeKey type) const;

  // Frame work of the asset plugin: stores finished loads and reports dependency completion.
  void process_finished(ecs::World& world) const;
  // Forgets assets whose store removed them after their last strong handle was dropped.
  void forget(std::span<const UntypedAssetId> ids) const;
  // True while any load has not been stored yet.
  bool has_pending() const;

  const std::shared_ptr<detail::ServerState>& state() const { return state_; }

 private:
  friend class LoadContext;
  std::shared_ptr<detail::StrongHandle> load_erased(detail::AssetTypeKey type, AssetPath path,
                                                    const std::function<void(void*)>* edit,
                                                    detail::AssetTypeKey settings_type) const;
  std::shared_ptr<detail::StrongHandle> find_strong(detail::AssetTypeKey type, const AssetPath& path) const;
  // The handle of a labeled sub-asset about to be stored: the one already asked for, or a new one.
  static std::shared_ptr<detail::StrongHandle> reserve_labeled(const std::shared_ptr<detail::ServerState>& s,
                                                               detail::AssetTypeKey type, const AssetPath& path);
  static std::shared_ptr<detail::StrongHandle> load_in(const std::shared_ptr<detail::ServerState>& s,
                                                       detail::AssetTypeKey type, AssetPath path,
                                                       const std::function<void(void*)>* edit,
                                                       detail::AssetTypeKey settings_type);
  std::shared_ptr<detail::ServerState> state_;
};

template <class U>
Handle<U> LoadContext::load(AssetPath path) {
  auto s = AssetServer::load_in(server_, ecs::detail::type_key<U>(), std::move(path), nullptr, nullptr);
  dependencies_.push_back(s->id);
  return Handle<U>::from_strong(std::move(s));
}

template <class U>
Handle<U> LoadContext::add_labeled_asset(std::string_view label, U value) {
  auto s = AssetServer::reserve_labeled(server_, ecs::detail::type_key<U>(), path_.without_label().with_label(label));
  dependencies_.push_back(s->id);
  labeled_.emplace_back(s->id, std::make_unique<detail::TypedAssetBox<U>>(std::move(value)));
  return Handle<U>::from_strong(std::move(s));
}

template <class U>
Handle<U> LoadContext::labeled_handle(std::string_view label) {
  return Handle<U>::from_strong(
      AssetServer::reserve_labeled(server_, ecs::detail::type_key<U>(), path_.without_label().with_label(label)));
}

}  // namespace engine::inline asset
