# Speaks every line of SENTENCES with flite's voice VOICE into OUT_DIR/VOICE/NN.wav (01.wav for the
# first line), then touches STAMP. Run as cmake -DSENTENCES=... -DVOICE=... -DOUT_DIR=... -DSTAMP=...
# -DFLITE=... -P synthesize.cmake.
file(STRINGS ${SENTENCES} lines)
file(MAKE_DIRECTORY ${OUT_DIR}/${VOICE})
set(number 0)
foreach(line ${lines})
  math(EXPR number "${number} + 1")
  string(LENGTH "${number}" digits)
  if(digits EQUAL 1)
    set(name "0${number}")
  else()
    set(name "${number}")
  endif()
  execute_process(COMMAND ${FLITE} -voice ${VOICE} -t "${line}" -o ${OUT_DIR}/${VOICE}/${name}.wav
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "flite could not speak line ${number} with the voice ${VOICE}")
  endif()
endforeach()
file(TOUCH ${STAMP})
