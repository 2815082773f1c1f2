# Helper programs and libraries of the distributed area's tests, built next
# to the test program so that a test finds them from its own path.

# A stand-in MPI library for the binding's reference and adapter tests.
add_library(zelmo_fake_mpi SHARED ${CMAKE_CURRENT_LIST_DIR}/fake_mpi.c)
set_target_properties(zelmo_fake_mpi PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                      OUTPUT_NAME zelmo_fake_mpi C_VISIBILITY_PRESET default)
target_compile_options(zelmo_fake_mpi PRIVATE -Wno-unused-parameter)

# The child of the process transport's tests.
add_executable(zelmo_frame_echo ${CMAKE_CURRENT_LIST_DIR}/frame_echo.c)
set_target_properties(zelmo_frame_echo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
# A worker process stopped at a chosen request of the master's.
add_executable(zelmo_stop_at_call ${CMAKE_CURRENT_LIST_DIR}/stop_at_call.c)
set_target_properties(zelmo_stop_at_call PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
target_link_libraries(zelmo_stop_at_call PRIVATE Threads::Threads)
add_dependencies(zelmo_tests zelmo_fake_mpi zelmo_frame_echo zelmo_stop_at_call)

# The three-rank MPI job: only this program links MPI, never the library.
pkg_check_modules(ZELMO_TEST_OMPI QUIET ompi-c)
if(ZELMO_TEST_OMPI_FOUND AND NOT ZELMO_FUZZ)
  add_executable(zelmo_mpi_driver ${CMAKE_CURRENT_LIST_DIR}/mpi_driver.cc)
  target_include_directories(zelmo_mpi_driver PRIVATE ${ZELMO_TEST_OMPI_INCLUDE_DIRS})
  target_link_libraries(zelmo_mpi_driver PRIVATE zelmo_objects ${ZELMO_TEST_OMPI_LINK_LIBRARIES})
  add_test(NAME distmip_mpi_three_ranks
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_mpi.sh $<TARGET_FILE:zelmo_mpi_driver>)
  # The ranks read the MPI libraries' LeakSanitizer suppressions as the
  # test program's own jobs do (ZELMO_TEST_LSAN, set in tests/).
  set_tests_properties(distmip_mpi_three_ranks PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180 ${ZELMO_TEST_LSAN})
  # The same job with rank 2 stopped before rank 0 sends it a large frame:
  # rank 0 leaves the job without finalizing, so the launcher's exit code
  # says nothing; rank 0's line does.
  add_test(NAME distmip_mpi_large_send_to_a_stopped_rank
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_mpi.sh $<TARGET_FILE:zelmo_mpi_driver> stopped)
  set_tests_properties(distmip_mpi_large_send_to_a_stopped_rank PROPERTIES TIMEOUT 180
                       PASS_REGULAR_EXPRESSION "large send held" SKIP_REGULAR_EXPRESSION "^needs " ${ZELMO_TEST_LSAN})

  # The remote layer over MPI: this driver as rank 0, two zelmo-worker -mpi
  # programs as ranks 1 and 2, in one mpirun command.
  add_executable(zelmo_mpi_remote_driver ${CMAKE_CURRENT_LIST_DIR}/mpi_remote_driver.cc)
  target_include_directories(zelmo_mpi_remote_driver PRIVATE ${ZELMO_TEST_OMPI_INCLUDE_DIRS}
                             ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(zelmo_mpi_remote_driver PRIVATE zelmo_objects ${ZELMO_TEST_OMPI_LINK_LIBRARIES})
  # The loader finds ZLMopenZELMOremote in the program, as in a master
  # linked with the library.
  target_link_options(zelmo_mpi_remote_driver PRIVATE -rdynamic)
  add_dependencies(zelmo_tests zelmo_mpi_remote_driver)
  add_test(NAME distmip_mpi_remote_three_ranks
           COMMAND env MPI_WORKER=$<TARGET_FILE:zelmo-worker> ${CMAKE_CURRENT_LIST_DIR}/run_mpi.sh
                   $<TARGET_FILE:zelmo_mpi_remote_driver> ${CMAKE_SOURCE_DIR}/../shared/data/miplib3)
  set_tests_properties(distmip_mpi_remote_three_ranks PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180 ${ZELMO_TEST_LSAN})
endif()

# The remote layer's tests find ZLMopenZELMOremote in the test program
# itself, as a master linked with the library finds it in the process.
target_link_options(zelmo_tests PRIVATE -rdynamic)
add_dependencies(zelmo_tests zelmo-worker)
