# kavex help --man into OUT (run by the kavex_man target).
execute_process(COMMAND ${KAVEX} help --man OUTPUT_FILE ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "kavex help --man failed: ${status}")
endif()
