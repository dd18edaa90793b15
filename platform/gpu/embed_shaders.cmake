# Shader sources embedded as text, and checked by glslangValidator at build time.
#   sk_embed_shaders(<target> FUNCTION <c++ name> PREFIX <embedded:// prefix> FILES <paths...>
#                    [CHECK_DEFINES <names...>])
# generates a source defining `void <name>(gpu::ShaderRegistry&)` that inserts every file under
# PREFIX + its file name, adds it to <target>, and makes <target> depend on a check of every stage file
# (.vert .frag .comp) so that a broken shader fails the build: once as it is, and once more with every
# name of CHECK_DEFINES defined, so that the optional paths are checked too. EMBEDDED_INCLUDES lists
# <path>=<folder> pairs by which the check finds what the shaders include as "embedded://<path>/...".
#   sk_embed_shaders(... EMBEDDED_INCLUDES engine/pbr/shaders=${PROJECT_SOURCE_DIR}/platform/engine/pbr/shaders)
# INCLUDE_DIRS adds folders in which the check looks for relative includes not found beside the file (a
# copy of another module's shader that includes that module's files by their plain names).
# In script mode (-P) it writes the generated source: OUT, FUNCTION, PREFIX, FILES (|-separated).

if(CMAKE_SCRIPT_MODE_FILE)
  string(REPLACE "|" ";" FILES "${FILES}")
  set(body "")
  foreach(f IN LISTS FILES)
    get_filename_component(name ${f} NAME)
    file(READ ${f} text)
    string(APPEND body "  registry.insert(\"${PREFIX}${name}\", R\"SKSHADER(${text})SKSHADER\");\n")
  endforeach()
  set(ns "")
  set(fn ${FUNCTION})
  string(FIND "${FUNCTION}" "::" pos REVERSE)
  if(pos GREATER -1)
    string(SUBSTRING "${FUNCTION}" 0 ${pos} ns)
    math(EXPR start "${pos} + 2")
    string(SUBSTRING "${FUNCTION}" ${start} -1 fn)
  endif()
  set(content "// Generated from shader sources by embed_shaders.cmake; do not edit.\n#include \"gpu/shader.hpp\"\n\n")
  if(ns)
    string(APPEND content "namespace ${ns} {\n")
  endif()
  string(APPEND content "void ${fn}(gpu::ShaderRegistry& registry) {\n${body}}\n")
  if(ns)
    string(APPEND content "}\n")
  endif()
  file(WRITE ${OUT}.tmp "${content}")
  file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
  file(REMOVE ${OUT}.tmp)
  return()
endif()

set(SK_EMBED_SHADERS_SCRIPT ${CMAKE_CURRENT_LIST_FILE})
find_program(SK_GLSLANG_VALIDATOR glslangValidator REQUIRED)

function(sk_embed_shaders target)
  cmake_parse_arguments(E "" "FUNCTION;PREFIX" "FILES;CHECK_DEFINES;EMBEDDED_INCLUDES;INCLUDE_DIRS" ${ARGN})
  set(include_flags "")
  if(E_EMBEDDED_INCLUDES)
    # The check resolves "embedded://a/b/c.glsl" against <root>: <root>/embedded:/a/b is a link to the folder.
    set(root ${CMAKE_CURRENT_BINARY_DIR}/shader_includes)
    foreach(pair IN LISTS E_EMBEDDED_INCLUDES)
      string(FIND "${pair}" "=" eq)
      string(SUBSTRING "${pair}" 0 ${eq} inc_path)
      math(EXPR after "${eq} + 1")
      string(SUBSTRING "${pair}" ${after} -1 inc_dir)
      get_filename_component(parent "${root}/embedded:/${inc_path}" DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      if(NOT EXISTS "${root}/embedded:/${inc_path}")
        file(CREATE_LINK ${inc_dir} "${root}/embedded:/${inc_path}" SYMBOLIC)
      endif()
    endforeach()
    set(include_flags -I${root})
  endif()
  foreach(d IN LISTS E_INCLUDE_DIRS)
    list(APPEND include_flags -I${d})
  endforeach()
  set(define_flags "")
  foreach(d IN LISTS E_CHECK_DEFINES)
    list(APPEND define_flags -D${d}=1)
  endforeach()
  set(abs "")
  foreach(f IN LISTS E_FILES)
    get_filename_component(p ${f} ABSOLUTE)
    list(APPEND abs ${p})
  endforeach()
  string(MAKE_C_IDENTIFIER "${E_FUNCTION}" id)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${id}_embedded.cpp)
  string(REPLACE ";" "|" files_arg "${abs}")
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DFUNCTION=${E_FUNCTION} -DPREFIX=${E_PREFIX} "-DFILES=${files_arg}"
            -P ${SK_EMBED_SHADERS_SCRIPT}
    DEPENDS ${abs} ${SK_EMBED_SHADERS_SCRIPT}
    COMMENT "Embedding shaders for ${target}" VERBATIM)
  target_sources(${target} PRIVATE ${out})
  set(stamps "")
  foreach(p IN LISTS abs)
    get_filename_component(ext ${p} LAST_EXT)
    if(ext STREQUAL ".vert" OR ext STREQUAL ".frag" OR ext STREQUAL ".comp")
      get_filename_component(name ${p} NAME)
      set(spv ${CMAKE_CURRENT_BINARY_DIR}/shader_check/${name}.spv)
      add_custom_command(OUTPUT ${spv}
        COMMAND ${SK_GLSLANG_VALIDATOR} -V --target-env vulkan1.3 ${include_flags} -o ${spv} ${p}
        DEPENDS ${abs}
        COMMENT "Checking shader ${name}" VERBATIM)
      list(APPEND stamps ${spv})
      if(define_flags)
        set(spv_defined ${CMAKE_CURRENT_BINARY_DIR}/shader_check/${name}.defined.spv)
        add_custom_command(OUTPUT ${spv_defined}
          COMMAND ${SK_GLSLANG_VALIDATOR} -V --target-env vulkan1.3 ${include_flags} ${define_flags} -o ${spv_defined} ${p}
          DEPENDS ${abs}
          COMMENT "Checking shader ${name} with its optional paths" VERBATIM)
        list(APPEND stamps ${spv_defined})
      endif()
    endif()
  endforeach()
  # One check target per embedding, so that a target may embed several sets.
  set(check ${target}_shader_check)
  if(TARGET ${check})
    set(check ${target}_${id}_shader_check)
  endif()
  add_custom_target(${check} DEPENDS ${stamps})
  add_dependencies(${target} ${check})
endfunction()
