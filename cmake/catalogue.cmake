# SPDX-License-Identifier: MIT
# The catalogue's effect names, in catalogue order, for what the build makes
# per effect (the frei0r plug-ins, the package texts, the expected count of a
# host test). Read from the sources, so that the catalogue line in
# interface/catalogue.cpp stays the only place an effect is listed:
#   BANDFX_CATALOGUE(X) X(Id) ...        interface/catalogue.cpp
#   inline constexpr char kIdName[] = "Name";   the effect's header in effects/
# Sets BANDFX_EFFECT_NAMES (a list) and BANDFX_EFFECT_COUNT.
set(_catalogue ${PROJECT_SOURCE_DIR}/interface/catalogue.cpp)
file(GLOB _effect_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/effects/*/*.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_catalogue} ${_effect_headers})

file(READ ${_catalogue} _text)
# The macro's lines: from its #define to the next #define.
string(FIND "${_text}" "#define BANDFX_CATALOGUE(X)" _begin)
string(SUBSTRING "${_text}" ${_begin} -1 _list)
string(FIND "${_list}" "\n#define" _end)
string(SUBSTRING "${_list}" 0 ${_end} _list)
string(REPLACE "#define BANDFX_CATALOGUE(X)" "" _list "${_list}")
string(REGEX MATCHALL "X\\(([A-Za-z0-9]+)\\)" _entries "${_list}")
if(NOT _entries)
  message(FATAL_ERROR "interface/catalogue.cpp: no BANDFX_CATALOGUE entries found")
endif()

set(_names_text "")
foreach(header ${_effect_headers})
  file(READ ${header} _header)
  string(REGEX MATCHALL "k[A-Za-z0-9]+Name\\[\\] = \"[^\"]+\"" _found "${_header}")
  list(APPEND _names_text ${_found})
endforeach()

set(BANDFX_EFFECT_NAMES "")
foreach(entry ${_entries})
  string(REGEX REPLACE "X\\(([A-Za-z0-9]+)\\)" "\\1" id "${entry}")
  set(name "")
  foreach(line ${_names_text})
    if(line MATCHES "k${id}Name\\[\\] = \"([^\"]+)\"")
      set(name "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(name STREQUAL "")
    message(FATAL_ERROR "no header in effects/ defines k${id}Name for the catalogue entry ${id}")
  endif()
  list(APPEND BANDFX_EFFECT_NAMES "${name}")
endforeach()
list(LENGTH BANDFX_EFFECT_NAMES BANDFX_EFFECT_COUNT)
