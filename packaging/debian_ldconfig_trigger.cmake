# Run by CPack after it has made the Debian packages (CPACK_POST_BUILD_SCRIPTS):
# CPack gives a package with a shared library postinst and postrm scripts
# that call ldconfig; the package's ldconfig trigger (debian.cmake) does that
# work, and Debian wants no such scripts beside it. This takes them out of
# each package and builds it again with dpkg-deb.
find_program(QS_DPKG_DEB dpkg-deb REQUIRED)
foreach(qs_package IN LISTS CPACK_PACKAGE_FILES)
  set(qs_tree "${qs_package}.tree")
  file(REMOVE_RECURSE "${qs_tree}")
  execute_process(COMMAND "${QS_DPKG_DEB}" --raw-extract "${qs_package}" "${qs_tree}" COMMAND_ERROR_IS_FATAL ANY)
  set(qs_changed FALSE)
  foreach(qs_script postinst postrm)
    set(qs_path "${qs_tree}/DEBIAN/${qs_script}")
    if(EXISTS "${qs_path}")
      file(READ "${qs_path}" qs_text)
      # Only the ldconfig call that CPack writes, and nothing else.
      string(REGEX REPLACE "#![^\n]*\n|set -e\n|if \\[ \"\\$1\" = \"[a-z]+\" \\]; then\n|\tldconfig\n|fi\n|\n" ""
             qs_rest "${qs_text}")
      if(qs_rest STREQUAL "" AND qs_text MATCHES "ldconfig")
        file(REMOVE "${qs_path}")
        set(qs_changed TRUE)
      endif()
    endif()
  endforeach()
  if(qs_changed)
    execute_process(COMMAND "${QS_DPKG_DEB}" --root-owner-group --build "${qs_tree}" "${qs_package}"
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE "${qs_tree}")
endforeach()
