# Installs one file whose template names installed paths, with the absolute
# paths of the prefix being installed into (DESTDIR, when set, is only where
# the file is put, not part of what it says). Included by install(CODE) with:
#   qs_template     the template, with %PREFIX%, %LIBDIR%, %INCLUDEDIR% and
#                   %MODULEDIR% where those paths go
#   qs_directory    where the file goes, relative to the prefix or absolute
#   qs_name         its name there
#   qs_libdir, qs_includedir, qs_moduledir   those folders, as configured
get_filename_component(qs_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
foreach(qs_dir qs_directory qs_libdir qs_includedir qs_moduledir)
  if(NOT IS_ABSOLUTE "${${qs_dir}}")
    set(${qs_dir} "${qs_prefix}/${${qs_dir}}")
  endif()
endforeach()
file(READ "${qs_template}" qs_text)
foreach(qs_pair "PREFIX;${qs_prefix}" "LIBDIR;${qs_libdir}" "INCLUDEDIR;${qs_includedir}"
                "MODULEDIR;${qs_moduledir}")
  list(GET qs_pair 0 qs_key)
  list(GET qs_pair 1 qs_value)
  string(REPLACE "%${qs_key}%" "${qs_value}" qs_text "${qs_text}")
endforeach()
set(qs_file "$ENV{DESTDIR}${qs_directory}/${qs_name}")
message(STATUS "Installing: ${qs_file}")
file(WRITE "${qs_file}" "${qs_text}")
file(CHMOD "${qs_file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${qs_file}")
