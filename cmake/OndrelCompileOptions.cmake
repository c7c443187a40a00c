# Warning flags for the project's own targets (not for generated message code or third-party code).
function(ondrel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                         $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual>)
  # Clang checks the lock rules written as thread-safety annotations (ABSL_GUARDED_BY,
  # ABSL_LOCKS_EXCLUDED, ...); GCC ignores them.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wthread-safety>)
  endif()
  if(ONDREL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
    # GCC 12 at -O3 (the release preset) takes copies inside std::string's own assignments for
    # overlapping ones (GCC bug 105329): a warning there, not a failed build.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-error=restrict>)
    endif()
  endif()
endfunction()

# Sanitizers apply to every target of a sanitizer build, so that instrumented and uninstrumented code
# never mix inside the project.
if(ONDREL_SANITIZE)
  add_compile_options(-fsanitize=${ONDREL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${ONDREL_SANITIZE})
endif()
