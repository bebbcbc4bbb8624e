# Fault-injection and bad-input suites: they run the built programs as
# child processes, so each is added once its program is part of the build.
if(TARGET MAILCONV)
  mailconv_add_test(fault_converter_test SOURCES fault_converter_test.cc)
  target_include_directories(fault_converter_test PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(fault_converter_test PRIVATE
                             MAILCONV_PATH="$<TARGET_FILE:MAILCONV>"
                             MAILCONV_PACED_PATH="$<TARGET_FILE:mailconv_paced>")
  add_dependencies(fault_converter_test MAILCONV mailconv_paced)
endif()

# Captures that grow or are rewritten between and during runs.
if(TARGET MAILCONV)
  mailconv_add_test(changing_capture_test SOURCES changing_capture_test.cc)
  target_include_directories(changing_capture_test PRIVATE
                             ${PROJECT_SOURCE_DIR})
  target_compile_definitions(changing_capture_test PRIVATE
                             MAILCONV_PACED_PATH="$<TARGET_FILE:mailconv_paced>")
  add_dependencies(changing_capture_test mailconv_paced)
endif()

if(TARGET MCV_INST)
  mailconv_add_test(fault_installer_test SOURCES fault_installer_test.cc
                    LIBS installer)
  target_include_directories(fault_installer_test PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(fault_installer_test PRIVATE
    MAILCONV_DATA_DIR="${PROJECT_SOURCE_DIR}/installer/data"
    MCV_UNDO_PATH="$<TARGET_FILE:MCV_UNDO>")
  add_dependencies(fault_installer_test MCV_UNDO)
endif()

if(TARGET MAILCONV)
  mailconv_add_test(bad_input_converter_test
                    SOURCES bad_input_converter_test.cc)
  target_include_directories(bad_input_converter_test PRIVATE
                             ${PROJECT_SOURCE_DIR})
  target_compile_definitions(bad_input_converter_test PRIVATE
                             MAILCONV_PATH="$<TARGET_FILE:MAILCONV>")
  add_dependencies(bad_input_converter_test MAILCONV)
endif()

if(TARGET MCV_INST)
  mailconv_add_test(bad_input_installer_test
                    SOURCES bad_input_installer_test.cc LIBS installer)
  target_include_directories(bad_input_installer_test PRIVATE
                             ${PROJECT_SOURCE_DIR})
  target_compile_definitions(bad_input_installer_test PRIVATE
    MAILCONV_DATA_DIR="${PROJECT_SOURCE_DIR}/installer/data")
endif()

if(TARGET MCV_INST)
  add_test(NAME fault_installer_tmux
           COMMAND ${MAILCONV_SCRIPT_ENV} ${CMAKE_CURRENT_SOURCE_DIR}/fault_installer_tmux.sh
                   ${CMAKE_CURRENT_BINARY_DIR}/fault_installer_tmux
                   $<TARGET_FILE:MCV_INST> $<TARGET_FILE:MCV_UNDO>
                   ${PROJECT_SOURCE_DIR}/installer/data)
  set_tests_properties(fault_installer_tmux PROPERTIES TIMEOUT 180
                       SKIP_RETURN_CODE 77)
endif()

# Names that are not regular files (FIFOs, devices) where each program
# expects a file.
if(TARGET MAILCONV AND TARGET MCV_INST AND TARGET TPKDUMP)
  mailconv_add_test(special_files_test SOURCES special_files_test.cc
                    LIBS installer)
  target_include_directories(special_files_test PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(special_files_test PRIVATE
    MAILCONV_PATH="$<TARGET_FILE:MAILCONV>"
    TPKDUMP_PATH="$<TARGET_FILE:TPKDUMP>"
    MAILCONV_DATA_DIR="${PROJECT_SOURCE_DIR}/installer/data")
  add_dependencies(special_files_test MAILCONV TPKDUMP)
endif()
