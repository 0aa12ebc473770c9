# Both programs' end-to-end runs under valgrind memcheck: a few cases of their
# tests with the program started through TALVIK_PROGRAM_WRAPPER. Any invalid
# read or write, use of an uninitialised value or definite leak makes the
# program end with 99, which its test then reports. Not in the sanitizer build.
if(NOT TALVIK_SANITIZE)
  find_program(VALGRIND_PROGRAM valgrind)
  if(VALGRIND_PROGRAM)
    set(VALGRIND_LOGS ${CMAKE_BINARY_DIR}/valgrind)
    file(MAKE_DIRECTORY ${VALGRIND_LOGS})
    set(VALGRIND_WRAPPER "${VALGRIND_PROGRAM} --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite --log-file=${VALGRIND_LOGS}/%p.log")
    # test program, filter: the EXIT path, the window closed, a whole calibration, and the start-overs after a hang-up.
    set(VALGRIND_CASES
      "test_drivetune|Drivetune.ExitStopsWritesAndEndsWith255:Drivetune.ClosingTheWindowStopsTheRobotAndKeepsTheSettings"
      "test_rangecal|Rangecal.AcceptRejectPreviousFinishAndThePastedTable:Rangecal.FailedWriteIsReported"
      "test_faults_board|BoardFaults.HangUpInTheMiddleOfAManoeuvre:BoardFaults.HangUpInTheMiddleOfACalibrationStep"
      "test_faults_display|DisplayFaults.XServerEndsUnderDrivetune")
    foreach(entry ${VALGRIND_CASES})
      string(REPLACE "|" ";" parts "${entry}")
      list(GET parts 0 program)
      list(GET parts 1 filter)
      add_test(NAME valgrind.${program} COMMAND ${program} --gtest_filter=${filter})
      set_tests_properties(valgrind.${program} PROPERTIES
        LABELS nosan TIMEOUT 300
        ENVIRONMENT "TALVIK_PROGRAM_WRAPPER=${VALGRIND_WRAPPER};TALVIK_TEST_SLOWDOWN=5")
    endforeach()
  endif()
endif()
