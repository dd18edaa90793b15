#include "command/conversions.hpp"

namespace v2a_convert::command {
namespace {

std::unexpected<Error> not_built(std::string_view what) {
  return std::unexpected(Error(std::string(what) + " is not built yet"));
}

}  // namespace

Conversions built_conversions() {
  Conversions c;
  c.unit_model = [](storage::AssetAccess&, std::string_view, const ModelOptions&, std::uint32_t) -> Result<ModelOutput> {
    return not_built("The unit model conversion");
  };
  c.environment = [](storage::AssetAccess&, std::string_view, std::string_view, std::uint32_t,
                     const std::filesystem::path&) -> Result<value::Value> {
    return not_built("The environment conversion");
  };
  c.ui = [](storage::AssetAccess&, std::string_view) -> Result<FileSet> { return not_built("The interface conversion"); };
  c.portal = [](storage::AssetAccess&, std::string_view) -> Result<PortalOutput> {
    return not_built("The town-portal export");
  };
  c.mapping_all = [](storage::ToolAccess&, const std::filesystem::path&, const std::filesystem::path&) -> Result<void> {
    return not_built("The all-models conversion");
  };
  return c;
}

}  // namespace v2a_convert::command
