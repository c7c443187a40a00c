# cmake -DGOLDEN_DIR=<dir> -DGENERATED_DIR=<dir> -DFILES=<name;...> -P compare_golden.cmake
#
# Fails, showing the differences, when any of FILES in GENERATED_DIR differs from its golden copy in
# GOLDEN_DIR.
set(mismatches)
foreach(name ${FILES})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E compare_files ${GOLDEN_DIR}/${name} ${GENERATED_DIR}/${name}
    RESULT_VARIABLE differs)
  if(differs)
    list(APPEND mismatches ${name})
    execute_process(COMMAND diff -u ${GOLDEN_DIR}/${name} ${GENERATED_DIR}/${name})
  endif()
endforeach()
if(mismatches)
  list(JOIN mismatches ", " mismatches)
  message(FATAL_ERROR
    "The plugin's output differs from the golden files: ${mismatches}.\n"
    "If the change is meant, run scripts/regenerate-golden and review the diff.")
endif()
