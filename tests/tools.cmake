# The simulated device, and the command-line tools run as a user runs them.

# The device's side of every exchange, misbehaving clients, and the library against the device.
kevu_test(test_simulator test_simulator.cpp)
target_link_libraries(test_simulator PRIVATE kevu_simulator)
kevu_test(test_simulator_robustness test_simulator_robustness.cpp)
target_link_libraries(test_simulator_robustness PRIVATE kevu_simulator)
kevu_test(test_simulator_backlog test_simulator_backlog.cpp)
target_link_libraries(test_simulator_backlog PRIVATE kevu_simulator)
kevu_test(test_end_to_end ALSO_WHOLE test_end_to_end.cpp device_direct.cpp)
# The pictures' encoder writes the picture file that the camera is given.
target_link_libraries(test_end_to_end PRIVATE kevu_simulator kevu_pictures)
# The same tests with kevu serve's front for programs standing in for the simulated device (Linux,
# where kevu serve is built): their results are the same.
if(NOT WIN32)
  kevu_test(test_end_to_end_through_serve ALSO_WHOLE test_end_to_end.cpp device_through_serve.cpp)
  target_link_libraries(test_end_to_end_through_serve PRIVATE kevu_serve_core kevu_simulator kevu_pictures)
endif()
# kevu.h's handles against the simulated device, as a program links the library; again through
# kevu serve's front.
kevu_test(test_kevu_end_to_end test_kevu_end_to_end.cpp device_direct.cpp)
target_link_libraries(test_kevu_end_to_end PRIVATE kevu_library kevu_scene_pictures)
if(NOT WIN32)
  kevu_test(test_kevu_end_to_end_through_serve test_kevu_end_to_end.cpp device_through_serve.cpp)
  target_link_libraries(test_kevu_end_to_end_through_serve PRIVATE kevu_library kevu_serve_core kevu_scene_pictures)
endif()

# Devices the tools cannot use (too old, no interpreter), played exactly by the scripted peer.
add_executable(scripted_device scripted_device.cpp)
target_link_libraries(scripted_device PRIVATE kevu_peer)
kevu_target(scripted_device)

# Each case of run_tools.sh is one test; programs of the Windows targets run under the emulator.
set(KEVU_TOOL_CASES usage pictures start every-interface no-device old-version no-interpreter with-kevusim shell
                    late-answer record-replay names idle restart full-disk)
if(WIN32)
  list(APPEND KEVU_TOOL_CASES c-pictures)
else()
  # Ctrl-C, as a signal from the terminal (Linux).
  list(APPEND KEVU_TOOL_CASES interrupt)
endif()
foreach(tool_case ${KEVU_TOOL_CASES})
  add_test(NAME tools_${tool_case}
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/run_tools.sh ${tool_case} $<TARGET_FILE_DIR:kevu>
                   "${CMAKE_EXECUTABLE_SUFFIX}" ${CMAKE_CROSSCOMPILING_EMULATOR})
  # 77: the case cannot run here (the names case without namespaces of its own).
  set_tests_properties(tools_${tool_case} PROPERTIES TIMEOUT 180 ENVIRONMENT KEVU_VERSION=${PROJECT_VERSION}
                                                     SKIP_RETURN_CODE 77 ${KEVU_TEST_FIXTURES})
endforeach()

# The pictures the tools save, read back, and their legend in the colours kevu.h paints.
kevu_test(test_tool_pictures test_tool_pictures.cpp)
target_link_libraries(test_tool_pictures PRIVATE kevu_tool_pictures kevu_picture_reading)

# kevuarray's declaration of an array, refused in the interpreter's words.
kevu_test(test_array_definition test_array_definition.cpp)
target_link_libraries(test_array_definition PRIVATE kevu_simulator kevu_tool_connect)

# kevu shell at a terminal: its line editing (Linux, where it edits with libedit).
if(NOT WIN32)
  add_test(NAME tools_shell-terminal
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/shell_terminal.py $<TARGET_FILE_DIR:kevu>)
  set_tests_properties(tools_shell-terminal PROPERTIES TIMEOUT 120)
endif()

# The quick start and the README that shows it (Linux, where the quick start runs).
if(NOT WIN32)
  add_test(NAME quickstart COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/check_quickstart.py ${CMAKE_SOURCE_DIR})
  set_tests_properties(quickstart PROPERTIES TIMEOUT 600)
  # The loopback addresses each test, script and benchmark serves at keep to their own ranges.
  add_test(NAME loopback_addresses COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/check_addresses.py ${CMAKE_SOURCE_DIR})
  # Under Wine only the tests that Wine failed to start are run once more (scripts/wine_ctest.py).
  add_test(NAME wine_retry COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/check_wine_retry.py ${CMAKE_SOURCE_DIR})
  # The README and the guides: where their links lead, and their examples the samples' own text.
  add_test(NAME docs COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/check_docs.py ${CMAKE_SOURCE_DIR})
  # The sizes and ports the tools, the page and the Python package write are the headers' own.
  add_test(NAME header_copies COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/check_header_copies.py ${CMAKE_SOURCE_DIR})
endif()

# kevuview on a virtual X display against the simulated device (Windows).
if(WIN32)
  add_executable(test_kevuview test_kevuview.cpp)
  target_link_libraries(test_kevuview PRIVATE kevu_simulator kevu_window_capture kevu_tool_pictures kevu_core kevu_peer
                                              GTest::gtest_main)
  add_dependencies(test_kevuview kevuview)
  kevu_target(test_kevuview)
  find_program(XVFB_RUN xvfb-run)
  if(XVFB_RUN)
    # 24 bits a pixel, so that the window shows the library's colours unchanged.
    add_test(NAME kevuview
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24" ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:test_kevuview>)
    set_tests_properties(kevuview PROPERTIES TIMEOUT 300 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} ${KEVU_TEST_FIXTURES})
  endif()
endif()
