# cmake --install into a scratch prefix: every program and both configurations
# land there, and the installed programs run.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P InstallCheck.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
foreach(file bin/skyrx bin/grabpcx bin/faxgen bin/grabslant share/skyrx/skyrx.cfg
             share/skyrx/skyrx-broadcast.cfg)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
execute_process(COMMAND ${PREFIX}/bin/grabslant --version OUTPUT_VARIABLE version
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT version STREQUAL "grabslant 2.0\n")
  message(FATAL_ERROR "installed grabslant --version: ${status} \"${version}\"")
endif()
execute_process(COMMAND ${PREFIX}/bin/faxgen --help RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "installed faxgen --help: ${status}")
endif()
file(REMOVE_RECURSE ${PREFIX})
