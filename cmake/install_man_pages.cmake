# Run when installing (kavex_install_man_pages in cmake/install.cmake): gzips
# the man pages KAVEX_MAN_FILES names and those found below KAVEX_MAN_DIRS
# into KAVEX_MAN_STAGE, then installs each into KAVEX_MAN_DEST/manN.
# A page is a file NAME.N (N 1 to 9) whose first line is a roff request or
# comment; build folders of CMake's own are skipped. gzip -n keeps no name or
# time stamp, so the same page gives the same bytes.
set(pages ${KAVEX_MAN_FILES})
foreach(dir IN LISTS KAVEX_MAN_DIRS)
  file(GLOB_RECURSE found LIST_DIRECTORIES false "${dir}/*.[1-9]")
  foreach(f IN LISTS found)
    if(f MATCHES "/CMakeFiles/")
      continue()
    endif()
    file(STRINGS "${f}" first LIMIT_COUNT 1 LIMIT_INPUT 200)
    if(first MATCHES "^[.'][A-Za-z\\\\]")
      list(APPEND pages "${f}")
    endif()
  endforeach()
endforeach()

file(REMOVE_RECURSE "${KAVEX_MAN_STAGE}")
foreach(page IN LISTS pages)
  if(NOT EXISTS "${page}")
    message(FATAL_ERROR "man page ${page} not found (build the project first)")
  endif()
  get_filename_component(name "${page}" NAME)
  string(REGEX MATCH "[1-9]$" section "${name}")
  file(MAKE_DIRECTORY "${KAVEX_MAN_STAGE}/man${section}")
  set(gz "${KAVEX_MAN_STAGE}/man${section}/${name}.gz")
  execute_process(COMMAND "${KAVEX_GZIP}" -9nc "${page}" OUTPUT_FILE "${gz}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip of ${page} failed: ${rc}")
  endif()
  file(INSTALL DESTINATION "${KAVEX_MAN_DEST}/man${section}" TYPE FILE FILES "${gz}")
endforeach()
