# Static analysis over this build's compile database (so over exactly what
# this build compiles: the tests with KV_BUILD_TESTS, fuzz/ with
# KV_BUILD_FUZZERS, bench/ with KV_BUILD_BENCHMARKS):
#   cmake --build <build dir> --target clang-tidy   (checks in .clang-tidy)
#   cmake --build <build dir> --target cppcheck
# Both fail on any finding. A target is only defined when its tool is found.
find_program(KV_RUN_CLANG_TIDY NAMES run-clang-tidy-14 run-clang-tidy)
find_program(KV_CPPCHECK NAMES cppcheck)
cmake_host_system_information(RESULT _kv_cores QUERY NUMBER_OF_LOGICAL_CORES)

if(KV_RUN_CLANG_TIDY)
  # The file argument is a regular expression over the database's paths.
  add_custom_target(clang-tidy
    COMMAND ${KV_RUN_CLANG_TIDY} -quiet -p ${PROJECT_BINARY_DIR} -j ${_kv_cores}
            "^${PROJECT_SOURCE_DIR}/(src|fuzz|bench|packaging|sample)/"
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "clang-tidy over ${PROJECT_BINARY_DIR}/compile_commands.json"
    USES_TERMINAL VERBATIM)
endif()

if(KV_CPPCHECK)
  # The gtest and POSIX library descriptions let it parse TEST() and know
  # which calls allocate or return results; no finding is suppressed.
  add_custom_target(cppcheck
    COMMAND ${KV_CPPCHECK} --project=${PROJECT_BINARY_DIR}/compile_commands.json
            --enable=warning,performance,portability --library=googletest --library=posix
            --inline-suppr --error-exitcode=1 --quiet -j ${_kv_cores}
            -i${PROJECT_BINARY_DIR}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "cppcheck over ${PROJECT_BINARY_DIR}/compile_commands.json"
    USES_TERMINAL VERBATIM)
endif()
