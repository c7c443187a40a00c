# Checks that the system's code cannot reach the stand-in's control API: with the include
# directories a system target compiles with, a file that includes a platform header compiles and a
# file that includes a control header does not.
#
#   cmake -DCOMPILER=<c++> -DINCLUDES_FILE=<file, one directory a line> -DWORK_DIR=<dir> -P <this>
foreach(variable COMPILER INCLUDES_FILE WORK_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

file(STRINGS "${INCLUDES_FILE}" include_directories)
set(include_flags "")
foreach(directory ${include_directories})
  # The compiler's own system folders stay where it keeps them.
  if(NOT directory MATCHES "^/usr(/local)?/include/?$")
    list(APPEND include_flags "-I${directory}")
  endif()
endforeach()
file(MAKE_DIRECTORY "${WORK_DIR}")

# Compiles one line; sets `<result>` to the compiler's exit status and `<result>_output` to what it
# said.
function(compile_line line result)
  string(MAKE_C_IDENTIFIER "${line}" name)
  set(source "${WORK_DIR}/${name}.cc")
  file(WRITE "${source}" "${line}\n")
  execute_process(COMMAND "${COMPILER}" -std=c++20 -fsyntax-only ${include_flags} "${source}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${result} "${status}" PARENT_SCOPE)
  set(${result}_output "${out}" PARENT_SCOPE)
endfunction()

foreach(header "AppKit/AppKit.h" "Foundation/Foundation.h" "dispatch/dispatch.h" "malloc/malloc.h")
  compile_line("#include <${header}>" platform)
  if(NOT platform EQUAL 0)
    message(FATAL_ERROR "the platform's own ${header} does not compile here:\n${platform_output}")
  endif()
endforeach()

foreach(header "simulated_desktop/desktop.h" "standin/simulated_platform.h" "standin/faults.h"
               "crash_reporter/crash_reports.h")
  compile_line("#include \"${header}\"" control)
  if(control EQUAL 0)
    message(FATAL_ERROR "the control header ${header} is reachable from the system's code")
  endif()
  # GCC says "No such file or directory", clang "'...' file not found".
  if(NOT control_output MATCHES "${header}: No such file" AND NOT control_output MATCHES "${header}' file not found")
    message(FATAL_ERROR "${header} failed for another reason than being out of reach:\n"
                        "${control_output}")
  endif()
endforeach()
