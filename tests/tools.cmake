# The simulated device, and the command-line tools run as a user runs them.

# The device's side of every exchange, misbehaving clients, and the library against the device.
kevu_test(test_simulator test_simulator.cpp)
target_link_libraries(test_simulator PRIVATE kevu_simulator)
kevu_test(test_simulator_robustness test_simulator_robustness.cpp)
target_link_libraries(test_simulator_robustness PRIVATE kevu_simulator)
kevu_test(test_end_to_end test_end_to_end.cpp)
target_link_libraries(test_end_to_end PRIVATE kevu_simulator)
# stb writes the picture file that the camera is given; its own warnings stay out of ours.
target_include_directories(test_end_to_end SYSTEM PRIVATE /usr/include/stb)

# A device too old for the library, played exactly by the scripted peer.
add_executable(old_version_device old_version_device.cpp)
target_link_libraries(old_version_device PRIVATE kevu_peer)
kevu_warnings(old_version_device)

# Each case of run_tools.sh is one test; programs of the Windows targets run under the emulator.
set(KEVU_TOOL_CASES usage no-device old-version with-kevusim record-replay)
if(WIN32)
  list(APPEND KEVU_TOOL_CASES c-pictures)
endif()
foreach(tool_case ${KEVU_TOOL_CASES})
  add_test(NAME tools_${tool_case}
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/run_tools.sh ${tool_case} $<TARGET_FILE_DIR:kevu>
                   "${CMAKE_EXECUTABLE_SUFFIX}" ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(tools_${tool_case} PROPERTIES TIMEOUT 180 ${KEVU_TEST_FIXTURES})
endforeach()
