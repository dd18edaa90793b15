# Writes OUT, the table of module source digests: for each module of MODULES, the SHA-256 of its
# folder's .hpp and .cpp files below ROOT, joined in ascending order of their names.
set(body "")
foreach(module IN LISTS MODULES)
  file(GLOB files "${ROOT}/${module}/*.hpp" "${ROOT}/${module}/*.cpp")
  list(SORT files)
  set(text "")
  foreach(f IN LISTS files)
    file(READ "${f}" content)
    string(APPEND text "${content}")
  endforeach()
  string(SHA256 digest "${text}")
  string(APPEND body "    {\"${module}.cpp\", \"${digest}\"},\n")
endforeach()
set(code "// Written by vfx/module_sources.cmake when the converter is built.
#include \"vfx/module_sources.hpp\"

namespace v2a_convert::vfx {

std::span<const ModuleSource> module_sources() {
  static constexpr ModuleSource table[] = {
${body}  };
  return table;
}

}  // namespace v2a_convert::vfx
")
file(WRITE "${OUT}.new" "${code}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
