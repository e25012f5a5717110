# Read after project() in a cross build (cmake/cross-common.cmake): the
# target's programs link static libraries only.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
# glibc's iconv loads its conversions as shared modules, which a static
# program cannot take safely (EUC-JP's, loading one more library, crashes
# it): the report's text module converts to UTF-8 alone there.
add_compile_definitions(MIRANO_STATIC_PROGRAMS)
