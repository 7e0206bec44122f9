# Fails when a hash table keyed by text is declared with a hash an outsider
# can predict: the standard library's or Abseil's own string hashes, or an
# Abseil table of strings, characters or code points left on its default
# hash. Such tables must take the keyed hashers of core/base/string_map.hpp.
#
#   cmake -DSOURCES=<src folder> -P keyed_tables.cmake
if(NOT SOURCES)
  message(FATAL_ERROR "SOURCES is not set")
endif()
file(GLOB_RECURSE files "${SOURCES}/*.cpp" "${SOURCES}/*.hpp" "${SOURCES}/*.h")

set(text_key "(const[ \t]+)?(std::)?(string|string_view|u32string|u32string_view|char|char16_t|char32_t)[ \t]*[,>]")
set(faults "")
foreach(file IN LISTS files)
  file(READ "${file}" content)
  # One statement per line, so that a declaration spread over lines is read whole.
  string(REPLACE "\n" " " content "${content}")
  string(REPLACE ";" "\n" content "${content}")
  string(REPLACE "[" "<" content "${content}")
  string(REPLACE "]" ">" content "${content}")
  string(REPLACE "\n" ";" statements "${content}")
  file(RELATIVE_PATH name "${SOURCES}" "${file}")
  foreach(statement IN LISTS statements)
    if(statement MATCHES "std::unordered_(multi)?(map|set)<|std::hash<|absl::Hash<")
      list(APPEND faults "${name}: ${CMAKE_MATCH_0}")
    elseif(statement MATCHES "(flat|node)_hash_(map|set)<[ \t]*${text_key}")
      set(table "${CMAKE_MATCH_0}")
      if(NOT statement MATCHES "StringHash|TextIntHash|CodePointHash|StringPairHash")
        list(APPEND faults "${name}: ${table}")
      endif()
    endif()
  endforeach()
endforeach()

list(LENGTH files count)
if(faults)
  list(JOIN faults "\n  " listed)
  message(FATAL_ERROR "tables keyed by text without the keyed hash:\n  ${listed}")
endif()
message(STATUS "${count} files: every table keyed by text hashes with the keyed hash")
