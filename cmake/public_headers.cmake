# Every public header compiles on its own with only the public include folder
# on the path, as a user's program sees it: a public header that includes an
# internal one (or forgets one of its own includes) fails the build.
file(GLOB KAVEX_PUBLIC_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/kavex/*.h)
set(KAVEX_HEADER_CHECK_SOURCES)
foreach(h ${KAVEX_PUBLIC_HEADERS})
  get_filename_component(name ${h} NAME_WE)
  set(src ${PROJECT_BINARY_DIR}/public_headers/${name}.cpp)
  file(CONFIGURE OUTPUT ${src} CONTENT "#include <kavex/${name}.h>\n#include <kavex/${name}.h>\n")
  list(APPEND KAVEX_HEADER_CHECK_SOURCES ${src})
endforeach()
add_library(kavex_public_headers_check OBJECT ${KAVEX_HEADER_CHECK_SOURCES})
target_include_directories(kavex_public_headers_check PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_compile_options(kavex_public_headers_check PRIVATE -Wall -Wextra -Wpedantic)
