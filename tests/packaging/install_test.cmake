# Installs the build into a temporary prefix, signs with the installed
# programs, and builds and runs small consumers against it. Run with cmake -P
# and:
#   -DSTEP=install|sign|cmake|pkgconfig  -DBUILD_DIR=  -DWORK_DIR=
#   -DCONSUMER_DIR=  -DCXX=  -DCXX_FLAGS=  -DGENERATOR=
# "install" makes WORK_DIR/prefix and a store with a test certificate; the
# other steps use them. "sign" signs a file with the installed programs and
# no component setting.
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${result}): ${command}\n${out}")
  endif()
  message("${out}")
endfunction()

# Runs a consumer program the way a plug-in runs: the installed broker, its
# installed component registration, the test store, no graphical session.
function(run_consumer program)
  run(${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QUILLSTROKE_SIGNER_CERT
      --unset=QUILLSTROKE_COMPONENT_CLSID
      QUILLSTROKE_STORE=${WORK_DIR}/store
      QUILLSTROKE_COMPONENTS=${prefix}/share/quillstroke/components
      QUILLSTROKE_PIPE_DIR=${WORK_DIR}/pipes
      QUILLSTROKE_SAMPLE_CONFIG=${WORK_DIR}/no-sample.conf
      ${program} ${prefix}/bin/quillstroke-broker)
endfunction()

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE ${WORK_DIR})
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
  foreach(file lib/libquillstroke-ipc.so lib/libquillstroke-ipc.so.0 include/quillstroke/broker_client.h
               lib/cmake/QuillstrokeIpc/QuillstrokeIpcConfig.cmake lib/pkgconfig/quillstroke-ipc.pc
               bin/quillstroke-broker bin/quillstroke-sign bin/quillstroke-store
               lib/quillstroke/libquillstroke-sample-component.so share/man/man1/quillstroke-sign.1)
    if(NOT EXISTS ${prefix}/${file})
      message(FATAL_ERROR "not installed: ${file}")
    endif()
  endforeach()
  # No static library: it would carry the library's inside into a plug-in.
  file(GLOB_RECURSE archives ${prefix}/*.a)
  if(archives)
    message(FATAL_ERROR "a static library is installed: ${archives}")
  endif()
  # The pkg-config file names the prefix it was installed into, whole.
  file(STRINGS ${prefix}/lib/pkgconfig/quillstroke-ipc.pc pc_prefix REGEX "^prefix=")
  if(NOT pc_prefix STREQUAL "prefix=${prefix}")
    message(FATAL_ERROR "quillstroke-ipc.pc has ${pc_prefix}, not prefix=${prefix}")
  endif()
  find_program(READELF readelf REQUIRED)
  execute_process(COMMAND ${READELF} -d ${prefix}/lib/libquillstroke-ipc.so OUTPUT_VARIABLE dynamic)
  if(NOT dynamic MATCHES "Library soname: \\[libquillstroke-ipc\\.so\\.0\\]")
    message(FATAL_ERROR "the shared library's SONAME is not libquillstroke-ipc.so.0:\n${dynamic}")
  endif()
  # The headers are the client's public ones and nothing else.
  file(GLOB_RECURSE headers RELATIVE ${prefix}/include/quillstroke ${prefix}/include/quillstroke/*)
  list(SORT headers)
  set(client_headers broker_client.h broker_error.h export.h sign_data_fields.h)
  if(NOT headers STREQUAL client_headers)
    message(FATAL_ERROR "installed headers: ${headers}\nexpected: ${client_headers}")
  endif()
  # The shared library exports the client's API alone: names of namespace
  # quillstroke, and nothing of its inside (quillstroke::detail), each under
  # the version node QUILLSTROKE_0.
  find_program(NM nm REQUIRED)
  execute_process(COMMAND ${NM} -D --defined-only -C --with-symbol-versions ${prefix}/lib/libquillstroke-ipc.so
                  RESULT_VARIABLE result OUTPUT_VARIABLE symbols ERROR_VARIABLE symbols)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm failed: ${symbols}")
  endif()
  string(REGEX REPLACE "\n$" "" symbols "${symbols}")
  string(REPLACE "\n" ";" symbols "${symbols}")
  set(foreign)
  foreach(symbol IN LISTS symbols)
    if(symbol MATCHES " QUILLSTROKE_0$")  # the node itself
      continue()
    endif()
    if(NOT symbol MATCHES "^[0-9a-f]+ [A-Za-z] ((typeinfo|typeinfo name|vtable) for )?quillstroke::"
       OR symbol MATCHES "quillstroke::detail::" OR NOT symbol MATCHES "@@QUILLSTROKE_0$")
      string(APPEND foreign "\n  ${symbol}")
    endif()
  endforeach()
  if(foreign)
    message(FATAL_ERROR "the shared library exports more than the client's API, or without its version:${foreign}")
  endif()
  run(${prefix}/bin/quillstroke-store --store ${WORK_DIR}/store create-test-cert --key ec)
elseif(STEP STREQUAL "cmake")
  set(build ${WORK_DIR}/consumer-cmake)
  file(REMOVE_RECURSE ${build})
  run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${build} -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix}
      -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
  run(${CMAKE_COMMAND} --build ${build})
  run_consumer(${build}/consumer)
elseif(STEP STREQUAL "pkgconfig")
  find_program(PKG_CONFIG pkg-config)
  if(NOT PKG_CONFIG)
    message("SKIPPED: pkg-config is missing (install the Debian package pkg-config)")
    return()
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/lib/pkgconfig ${PKG_CONFIG} --cflags --libs quillstroke-ipc
    RESULT_VARIABLE result OUTPUT_VARIABLE flags ERROR_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "pkg-config does not know quillstroke-ipc:\n${flags}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  separate_arguments(extra UNIX_COMMAND "${CXX_FLAGS}")
  # No standard of the consumer's own: pkg-config's flags carry the one the
  # headers need.
  set(program ${WORK_DIR}/consumer-pkgconfig)
  run(${CXX} ${extra} ${CONSUMER_DIR}/main.cpp ${flags} -Wl,-rpath,${prefix}/lib -o ${program})
  run_consumer(${program})
  # Below C++20 the headers stop at once and say what to do.
  execute_process(COMMAND ${CXX} -std=c++17 -fsyntax-only -I${prefix}/include ${CONSUMER_DIR}/main.cpp
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(result EQUAL 0 OR NOT out MATCHES "Quillstroke's client headers need C\\+\\+20: compile with -std=c\\+\\+20")
    message(FATAL_ERROR "compiled below C++20 without the headers' own error (${result}):\n${out}")
  endif()
elseif(STEP STREQUAL "sign")
  # As a person would after installing: quillstroke-sign with no component
  # setting finds the component installed with it; a copy of the
  # registration in the user's own folder works as well.
  set(document ${WORK_DIR}/document.txt)
  file(WRITE ${document} "installed and signed\n")
  set(data_home ${WORK_DIR}/data-home)
  file(REMOVE_RECURSE ${data_home})
  file(MAKE_DIRECTORY ${data_home})
  set(sign ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QUILLSTROKE_SIGNER_CERT
      --unset=QUILLSTROKE_COMPONENT_CLSID --unset=QUILLSTROKE_COMPONENTS
      XDG_DATA_HOME=${data_home} XDG_DATA_DIRS=${WORK_DIR}/no-data-dirs
      QUILLSTROKE_STORE=${WORK_DIR}/store QUILLSTROKE_PIPE_DIR=${WORK_DIR}/pipes
      QUILLSTROKE_SAMPLE_CONFIG=${WORK_DIR}/no-sample.conf
      ${prefix}/bin/quillstroke-sign --quiet --force ${document})
  file(GLOB certificate ${WORK_DIR}/store/*.pem)
  set(verify openssl cms -verify -binary -inform DER -in ${document}.p7s -content ${document}
      -CAfile ${certificate} -purpose any -out ${WORK_DIR}/verified.txt)
  run(${sign})
  run(${verify})
  file(GLOB registration ${prefix}/share/quillstroke/components/*.component)
  get_filename_component(name ${registration} NAME)
  file(MAKE_DIRECTORY ${data_home}/quillstroke/components)
  file(RENAME ${registration} ${data_home}/quillstroke/components/${name})
  file(REMOVE ${document}.p7s)
  execute_process(COMMAND ${sign} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  file(RENAME ${data_home}/quillstroke/components/${name} ${registration})
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "signing with the registration copied to ${data_home} failed:\n${out}")
  endif()
  run(${verify})
else()
  message(FATAL_ERROR "unknown STEP '${STEP}'")
endif()
