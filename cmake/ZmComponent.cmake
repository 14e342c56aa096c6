# One component = one static library zm::<name> with its public headers under
# include/zm_<name>/ and its unit tests (one gtest binary) under tests/.

set(ZM_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ 12 reports Asio's coroutine frame allocator falsely.
    list(APPEND ZM_WARNINGS -Wno-mismatched-new-delete)
    # A unity build (CMAKE_UNITY_BUILD) compiles a component's files a batch at
    # a time, so file-local helpers of one component must not share a name. g++
    # wrongly reports types from a batched file's anonymous namespace as having
    # no linkage.
    if(CMAKE_UNITY_BUILD)
        list(APPEND ZM_WARNINGS -Wno-subobject-linkage)
    endif()
endif()

function(zm_apply_warnings target)
    target_compile_options(${target} PRIVATE ${ZM_WARNINGS})
    if(ZM_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            # g++ 12 raises false -Wrestrict positives inside libstdc++ string code.
            target_compile_options(${target} PRIVATE -Wno-error=restrict)
        endif()
    endif()
endfunction()

# Precompiled headers: the standard library, {fmt}, nlohmann JSON and Asio are
# parsed once instead of once per file (most of a cold build's time at -O0).
# Two holders build them, one for the components and one with GoogleTest for
# the test binaries, and every target reuses its holder's copy: a copy per
# target cost nearly as much as it saved. A target's own headers stay out, so a
# change to them rebuilds as before. A unity build (the sanitizer presets)
# parses them once per batch anyway and runs faster without the copies.
option(ZM_PCH "Precompile the common third-party headers once and reuse them" ON)
set(ZM_PCH_HEADERS
    <exception> <algorithm> <chrono> <cstdint> <expected> <filesystem> <functional> <map> <memory>
    <mutex> <optional> <string> <string_view> <utility> <variant> <vector>
    <fmt/format.h> <nlohmann/json.hpp>
    <asio/any_io_executor.hpp> <asio/awaitable.hpp> <asio/co_spawn.hpp> <asio/io_context.hpp>
    <asio/steady_timer.hpp> <asio/strand.hpp> <asio/use_awaitable.hpp>)
set(ZM_PCH_TEST_HEADERS <gtest/gtest.h> <gmock/gmock.h>)
# Asio's declarations must not depend on whether the precompiled copy or the
# core's own include came first. Asio 1.22 does not detect the coroutine
# support of the Mac's C++ library (libc++), so it is named for every build.
add_compile_definitions(ASIO_NO_DEPRECATED ASIO_HAS_CO_AWAIT=1 ASIO_HAS_STD_COROUTINE=1)

# The holders are built with the warning flags (-Wpedantic changes predefined
# macros) and link what defines macros the headers read ({fmt}'s FMT_SHARED,
# GoogleTest's settings); a reusing target does the same, or the compiler would
# refuse the precompiled copy and parse the headers again.
set(ZM_PCH_LINKS fmt::fmt)
set(ZM_PCH_TEST_LINKS fmt::fmt GTest::gtest GTest::gmock)
function(zm_pch_holder name)
    add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch_holder.cpp)
    target_link_libraries(${name} PRIVATE ${ARGN})
    zm_apply_warnings(${name})
endfunction()
if(ZM_PCH)
    zm_pch_holder(zm_pch_components ${ZM_PCH_LINKS})
    target_precompile_headers(zm_pch_components PRIVATE ${ZM_PCH_HEADERS})
    if(ZM_BUILD_TESTS)
        zm_pch_holder(zm_pch_tests ${ZM_PCH_TEST_LINKS})
        target_precompile_headers(zm_pch_tests PRIVATE ${ZM_PCH_HEADERS} ${ZM_PCH_TEST_HEADERS})
    endif()
endif()

# zm_precompile(<target> [TESTS] [HEADERS ...]): reuse the components'
# precompiled headers, or for a test target those with GoogleTest. A target
# that needs more (the interface's Qt headers, built position-independent)
# gives them and gets a copy of its own.
function(zm_precompile target)
    if(NOT ZM_PCH)
        return()
    endif()
    cmake_parse_arguments(ARG "TESTS" "" "HEADERS" ${ARGN})
    if(ARG_TESTS)
        target_link_libraries(${target} PRIVATE ${ZM_PCH_TEST_LINKS})
        set(holder zm_pch_tests)
        set(headers ${ZM_PCH_HEADERS} ${ZM_PCH_TEST_HEADERS} ${ARG_HEADERS})
    else()
        target_link_libraries(${target} PRIVATE ${ZM_PCH_LINKS})
        set(holder zm_pch_components)
        set(headers ${ZM_PCH_HEADERS} ${ARG_HEADERS})
    endif()
    if(ARG_HEADERS)
        target_precompile_headers(${target} PRIVATE ${headers})
    else()
        target_precompile_headers(${target} REUSE_FROM ${holder})
    endif()
endfunction()

# zm_component(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...] [PCH_HEADERS ...])
function(zm_component name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS;PCH_HEADERS" ${ARGN})
    string(REPLACE "-" "_" libname "zm_${name}")
    add_library(${libname} STATIC ${ARG_SOURCES})
    add_library(zm::${name} ALIAS ${libname})
    # include/ is the component's public face; src/ holds its internal headers,
    # seen by its own sources and tests only.
    target_include_directories(${libname} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                          PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${libname} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    zm_apply_warnings(${libname})
    zm_precompile(${libname} HEADERS ${ARG_PCH_HEADERS})
endfunction()

# The test binaries that a sanitizer build runs, by component: under
# AddressSanitizer with UBSan (asan preset) the tests of concurrent code, under
# ThreadSanitizer (tsan preset) those of code that shares state between threads
# (the runtime, the sign-in's listener and token chain, the game watcher thread,
# the HTTP engine, the core's services). In a build with that sanitizer each
# listed binary is built by the target zm_sanitizer_tests and its tests carry
# the label "sanitizer"; the sanitizer presets build that target and run that
# label, so this list is the only place that says what they cover.
set(ZM_SANITIZER_TESTS_address rt net selfupdate sync core auth)
set(ZM_SANITIZER_TESTS_thread rt auth game net core)
if(ZM_SANITIZE MATCHES "thread")
    set(ZM_SANITIZER_TESTS ${ZM_SANITIZER_TESTS_thread})
elseif(ZM_SANITIZE MATCHES "address")
    set(ZM_SANITIZER_TESTS ${ZM_SANITIZER_TESTS_address})
else()
    set(ZM_SANITIZER_TESTS)
endif()
if(ZM_BUILD_TESTS)
    add_custom_target(zm_sanitizer_tests)
endif()

# zm_component_tests(<name> [LINKS_QT] SOURCES ... [DEPS ...] [LABELS <label>] [PCH_HEADERS ...])
# The label defaults to the component's name; "sanitizer" replaces it in a
# sanitizer build that runs the binary (ZM_SANITIZER_TESTS above). Tests that
# link Qt are only compiled in a libc++ build: Debian's Qt is built against
# libstdc++.
function(zm_component_tests name)
    if(NOT ZM_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "LINKS_QT" "" "SOURCES;DEPS;LABELS;PCH_HEADERS" ${ARGN})
    string(REPLACE "-" "_" target "zm_${name}_tests")
    if(ZM_LIBCXX AND ARG_LINKS_QT)
        add_library(${target} OBJECT ${ARG_SOURCES})
        target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
        target_link_libraries(${target} PRIVATE zm::${name} ${ARG_DEPS} zm::test_support GTest::gtest GTest::gmock)
        zm_apply_warnings(${target})
        return()
    endif()
    add_executable(${target} ${ARG_SOURCES})
    # A component's tests see its internal headers.
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${target} PRIVATE zm::${name} ${ARG_DEPS} zm::test_support GTest::gtest GTest::gmock GTest::gtest_main)
    zm_apply_warnings(${target})
    zm_precompile(${target} TESTS HEADERS ${ARG_PCH_HEADERS})
    # One label per test binary: gtest_discover_tests flattens a list value.
    set(label ${name})
    if(ARG_LABELS)
        set(label ${ARG_LABELS})
    endif()
    if(name IN_LIST ZM_SANITIZER_TESTS)
        set(label sanitizer)
        add_dependencies(zm_sanitizer_tests ${target})
    endif()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
        PROPERTIES TIMEOUT 120 LABELS ${label})
endfunction()
