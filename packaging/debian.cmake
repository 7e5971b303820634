# Debian packages, made with CPack from the install components
# (scripts/package.sh configures with QS_DEBIAN_PACKAGE and the settings
# below, builds, and runs cpack):
#   quillstroke              programs, manual pages, the sample component and
#                            its registration
#   libquillstroke-ipc0      the shared client library (a package named after
#                            its SONAME, as Debian's library packages are)
#   libquillstroke-ipc-dev   headers, link name, CMake package, pkg-config file
# Settings: QS_DEBIAN_MAINTAINER ("Name <address>", required) and
# QS_DEBIAN_DATE (the changelog entry's date, RFC 5322 form; default now).
if(NOT QS_DEBIAN_MAINTAINER)
  message(FATAL_ERROR "QS_DEBIAN_PACKAGE needs QS_DEBIAN_MAINTAINER (\"Name <address>\"), "
                      "e.g. from DEBFULLNAME and DEBEMAIL; scripts/package.sh sets it")
endif()
if(NOT QS_DEBIAN_DATE)
  string(TIMESTAMP QS_DEBIAN_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
find_program(QS_GZIP gzip REQUIRED)

# What Debian wants in /usr/share/doc/<package>/ of each package: the
# copyright file, and the changelog, compressed without a time stamp (so the
# same source makes the same package).
set(QS_DEBIAN_DIR ${CMAKE_CURRENT_SOURCE_DIR}/debian)
configure_file(${QS_DEBIAN_DIR}/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  COMMAND ${QS_GZIP} -9 -n -f -k ${CMAKE_CURRENT_BINARY_DIR}/changelog
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog VERBATIM)
add_custom_target(qs_debian_changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
foreach(package_and_component "quillstroke;programs" "libquillstroke-ipc0;library" "libquillstroke-ipc-dev;devel")
  list(GET package_and_component 0 package)
  list(GET package_and_component 1 component)
  install(FILES ${QS_DEBIAN_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillstroke)
set(CPACK_PACKAGE_VENDOR "Quillstroke")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QS_DEBIAN_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 2)

# One package per group of install components.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs library devel)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENT_PROGRAMS_GROUP quillstroke)
set(CPACK_COMPONENT_LIBRARY_GROUP lib)
set(CPACK_COMPONENT_DEVEL_GROUP dev)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends of the programs and the library: what dpkg-shlibdeps finds they
# link (the programs hold the client's code themselves).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_QUILLSTROKE_PACKAGE_NAME quillstroke)
set(CPACK_DEBIAN_QUILLSTROKE_PACKAGE_SHLIBDEPS ON)
# The shlibs file, through which other packages' builds depend on the
# library, and the ldconfig trigger that updates the loader's cache when it
# is installed or removed. Written here rather than by CPack, which calls
# ldconfig from maintainer scripts instead of the trigger.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian/shlibs
  "libquillstroke-ipc ${PROJECT_VERSION_MAJOR} libquillstroke-ipc0 (>= ${PROJECT_VERSION})\n")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_BINARY_DIR}/debian/shlibs ${CMAKE_CURRENT_BINARY_DIR}/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/debian_ldconfig_trigger.cmake)
# Loaded at first use, so no scan sees them: NSS for an NSS database, p11-kit
# for tokens (the broker passes a source over, saying which library is
# missing, when it is not there), and zenity for the dialogs of a desktop.
set(CPACK_DEBIAN_QUILLSTROKE_PACKAGE_RECOMMENDS "libnss3, libp11-kit0, zenity")
# p11-kit's tool lists the token modules the broker sees; OpenSC's module
# reaches smart cards and eID cards.
set(CPACK_DEBIAN_QUILLSTROKE_PACKAGE_SUGGESTS "p11-kit, opensc-pkcs11")
set(CPACK_DEBIAN_QUILLSTROKE_DESCRIPTION "signing broker for the signing plug-ins of document viewers
Quillstroke is a small process that a document-signing plug-in, running inside
a sandboxed document viewer, starts and talks to over a local socket. It drives
a signing component, finds the user's certificate in a folder of certificate
files, an NSS database or a PKCS #11 token, and makes detached PKCS #7
signatures.

This package holds the broker (quillstroke-broker), quillstroke-sign, which
signs files and PDF documents through it, quillstroke-store, which manages the
folder of certificates, and the sample signing component.")

# The library starts the broker, so it needs the programs of its own version.
set(CPACK_DEBIAN_LIB_PACKAGE_NAME libquillstroke-ipc0)
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIB_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_LIB_PACKAGE_DEPENDS "quillstroke (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_LIB_DESCRIPTION "client library for Quillstroke signing plug-ins
Quillstroke is a small process that a document-signing plug-in, running inside
a sandboxed document viewer, starts and talks to over a local socket, to make
detached PKCS #7 signatures with the user's certificates.

This package holds the shared library that such plug-ins link
(libquillstroke-ipc.so.0): it starts the broker, asks it for SignData and
SignCert, and ends it.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libquillstroke-ipc-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libquillstroke-ipc0 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_DESCRIPTION "client library for Quillstroke signing plug-ins - development files
The headers (<quillstroke/broker_client.h> and its siblings, C++20), the link
name, the CMake package (find_package(QuillstrokeIpc), target Quillstroke::ipc)
and the pkg-config file (quillstroke-ipc) for building a document viewer's
signing plug-in against libquillstroke-ipc.so.0, which starts the Quillstroke
broker, asks it for SignData and SignCert, and ends it.")

# Stripped as dh_strip strips: CPack's strip leaves the compilers' notes.
function(qs_strip_notes component)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(qs_file ${ARGN})
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${qs_file}\" COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
    endif()
  " COMPONENT ${component})
endfunction()
qs_strip_notes(programs ${CMAKE_INSTALL_BINDIR}/quillstroke-broker ${CMAKE_INSTALL_BINDIR}/quillstroke-sign
               ${CMAKE_INSTALL_BINDIR}/quillstroke-store
               ${QS_COMPONENT_DIR}/$<TARGET_FILE_NAME:quillstroke-sample-component>)
qs_strip_notes(library ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:quillstroke_ipc>)

include(CPack)
