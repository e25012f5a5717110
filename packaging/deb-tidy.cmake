# Run by CPack on the package's staged files before it builds the .deb:
# the layout Debian's policy asks for. The changelog is added; it and the
# manual pages are compressed with gzip -9n (no name or time stamp, so the
# same sources give the same package), and the other programs' pages
# become links.
file(GLOB_RECURSE staged_pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man1/*.1")
foreach(page ${staged_pages})
  file(READ "${page}" text)
  if(text MATCHES "^\\.so ")
    get_filename_component(folder "${page}" DIRECTORY)
    get_filename_component(name "${page}" NAME)
    file(REMOVE "${page}")
    file(CREATE_LINK mirano.1.gz "${folder}/${name}.gz" SYMBOLIC)
  else()
    execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "gzip ${page} failed")
    endif()
  endif()
endforeach()
# The Debian changelog belongs to the package alone, not to an install
# (cmake/package.cmake).
set(staged_doc "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/mirano")
file(COPY "${CPACK_MIRANO_CHANGELOG}" DESTINATION "${staged_doc}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
execute_process(COMMAND gzip -9nf "${staged_doc}/changelog.Debian" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip ${staged_doc}/changelog.Debian failed")
endif()
# CPack strips the programs; the .comment and .note sections go as well, as
# Debian's own packages are stripped.
file(GLOB staged_programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
foreach(program ${staged_programs})
  if(NOT IS_SYMLINK "${program}")
    execute_process(COMMAND strip --remove-section=.comment --remove-section=.note "${program}" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "strip ${program} failed")
    endif()
  endif()
endforeach()
