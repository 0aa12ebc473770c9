# The installed tree used from other projects: install_stage installs the
# build into a temporary DESTDIR and builds examples/ against it (fixture
# `installed`); the tests of tests/external/consumers.cpp run those programs
# against boardsim under Xvfb. Not under the sanitizers: the examples are
# built without them.
include(GNUInstallDirs)
list(JOIN TALVIK_PUBLIC_HEADERS "," _stage_headers)
set(TALVIK_STAGE_DIR ${CMAKE_BINARY_DIR}/install-stage)
add_test(NAME install_stage
         COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DSOURCE=${PROJECT_SOURCE_DIR}
                 -DSTAGE=${TALVIK_STAGE_DIR} -DPREFIX=${CMAKE_INSTALL_PREFIX}
                 -DROBOT_BIN=${TALVIK_ROBOT_BIN_DIR} -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
                 -DHEADERS=${_stage_headers}
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/external/stage.cmake)
set_tests_properties(install_stage PROPERTIES FIXTURES_SETUP installed LABELS "install;nosan" TIMEOUT 300)

add_executable(install_consumers ${CMAKE_CURRENT_SOURCE_DIR}/external/consumers.cpp)
target_compile_options(install_consumers PRIVATE ${TALVIK_WARNINGS} -Wno-missing-declarations)
target_compile_definitions(install_consumers PRIVATE
  STAGE_DIR="${TALVIK_STAGE_DIR}" STAGE_LIBDIR="${TALVIK_STAGE_DIR}/root${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}")
target_link_libraries(install_consumers PRIVATE testkit GTest::gtest_main)
add_dependencies(install_consumers boardsim)
gtest_discover_tests(install_consumers DISCOVERY_TIMEOUT 30
                     PROPERTIES TIMEOUT 120 FIXTURES_REQUIRED installed LABELS nosan)
