# Writes the completion script of one shell as the built program prints it:
#   cmake -DPROGRAM=<vemra-connect> -DSHELL_NAME=bash|zsh|fish -DOUTPUT=<file>
#         [-DEMULATOR="<qemu ...>"] -P GenerateCompletion.cmake
# A cross build runs the target program under its emulator. The script is
# written to a temporary file first so that a failed run never leaves a
# half-written script for the install step to pick up.
separate_arguments(_emulator UNIX_COMMAND "${EMULATOR}")
execute_process(
  COMMAND ${_emulator} ${PROGRAM} completion ${SHELL_NAME}
  OUTPUT_FILE ${OUTPUT}.tmp
  ERROR_VARIABLE _err
  RESULT_VARIABLE _rc)
file(SIZE ${OUTPUT}.tmp _size)
if(NOT _rc EQUAL 0 OR _size EQUAL 0)
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "'${PROGRAM} completion ${SHELL_NAME}' failed (${_rc}): ${_err}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
