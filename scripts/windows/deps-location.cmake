# Where scripts/windows/deps.sh puts the Windows libraries: a folder named by a hash of the recipe
# (deps.sh, the list of source package versions, the toolchain file and this file), so that a
# changed recipe builds anew and an unchanged one finds what was built before. The folder holding
# these caches is $WINDOWS_DEPS_CACHE, else ~/.cache/image-compressor.
# `cmake -P deps-location.cmake` prints the folder.
set(windows_recipe "")
foreach(recipe_file deps.sh sources.txt mingw-w64-x86_64.cmake deps-location.cmake)
  file(SHA256 ${CMAKE_CURRENT_LIST_DIR}/${recipe_file} recipe_sum)
  string(APPEND windows_recipe "${recipe_sum}  ${recipe_file}\n")
endforeach()
string(SHA256 recipe_hash "${windows_recipe}")
string(SUBSTRING ${recipe_hash} 0 12 recipe_hash)
if(DEFINED ENV{WINDOWS_DEPS_CACHE} AND NOT "$ENV{WINDOWS_DEPS_CACHE}" STREQUAL "")
  set(windows_deps_cache "$ENV{WINDOWS_DEPS_CACHE}")
else()
  set(windows_deps_cache "$ENV{HOME}/.cache/image-compressor")
endif()
set(WINDOWS_DEPS_PREFIX "${windows_deps_cache}/windows-deps-${recipe_hash}")
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${WINDOWS_DEPS_PREFIX}")
endif()
