# Read after project() in a cross build (cmake/cross-common.cmake): the
# target's programs link static libraries only.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
