# The end-to-end tests of the Windows build (included by the top
# CMakeLists.txt): the same test sources as the Linux build's (tests/),
# run under wine on the .exe programs. Suites and
# sources that stay Linux-only are named in MAILCONV_LINUX_ONLY_TESTS
# (the top CMakeLists.txt) with the reason.
set(T ${PROJECT_SOURCE_DIR}/tests)
# Not unit tests (mailconv_add_test labels those of folders outside tests/).
set(MAILCONV_END_TO_END ON)
set(T_OUT ${CMAKE_BINARY_DIR}/tests/windows)

# The test build of MAILCONV (paced_mailconv.cc), as in tests/.
add_executable(mailconv_paced ${T}/paced_mailconv.cc)
target_link_libraries(mailconv_paced PRIVATE converter)
set_target_properties(mailconv_paced PROPERTIES OUTPUT_NAME MAILCONV
  RUNTIME_OUTPUT_DIRECTORY ${T_OUT}/paced)

mailconv_add_test(converter_e2e_test
  SOURCES ${T}/converter_run_test.cc ${T}/converter_errors_test.cc
          ${T}/converter_rescan_test.cc ${T}/converter_threads_test.cc
  LIBS platform)
target_compile_definitions(converter_e2e_test PRIVATE
                           MAILCONV_BINARY="$<TARGET_FILE:MAILCONV>"
                           MAILCONV_PACED_BINARY="$<TARGET_FILE:mailconv_paced>")
target_include_directories(converter_e2e_test PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(converter_e2e_test MAILCONV mailconv_paced)

mailconv_add_test(new_mail_test SOURCES ${T}/new_mail_test.cc)
target_include_directories(new_mail_test PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(new_mail_test PRIVATE
                           MAILCONV_BINARY="$<TARGET_FILE:MAILCONV>"
                           TPKDUMP_BINARY="$<TARGET_FILE:TPKDUMP>")
add_dependencies(new_mail_test MAILCONV TPKDUMP)

# The run lock (a second run while one holds it), runs killed at the test
# build's kill points and at random moments, and their roll-back by the
# next run.
foreach(suite kill_converter_test concurrent_runs_test)
  mailconv_add_test(${suite} SOURCES ${T}/${suite}.cc)
  target_include_directories(${suite} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${suite} PRIVATE
                             MAILCONV_TEST_PATH="$<TARGET_FILE:mailconv_paced>")
  add_dependencies(${suite} mailconv_paced)
endforeach()

# TPKDUMP on fixture folders.
mailconv_add_test(viewer_tpkdump_test
  SOURCES ${T}/viewer_tpkdump_test.cc
  LIBS viewer)
target_compile_definitions(viewer_tpkdump_test PRIVATE
  TPKDUMP_PATH="$<TARGET_FILE:TPKDUMP>")
add_dependencies(viewer_tpkdump_test TPKDUMP)

# MCV_UNDO after installations by installer_headless (the installer's
# main sequence on the headless screen).
mailconv_add_test(undo_last_run_test SOURCES ${T}/undo_last_run_test.cc
                  LIBS platform)
target_include_directories(undo_last_run_test PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(undo_last_run_test PRIVATE
  MAILCONV_DATA_DIR="${PROJECT_SOURCE_DIR}/installer/data"
  INSTALLER_HEADLESS_PATH="$<TARGET_FILE:installer_headless>"
  MCV_UNDO_PATH="$<TARGET_FILE:MCV_UNDO>")
add_dependencies(undo_last_run_test MCV_UNDO installer_headless)

unset(MAILCONV_END_TO_END)
