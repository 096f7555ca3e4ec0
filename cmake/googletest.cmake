# GoogleTest for the Qt-free tests (tests/core, tests/capture): the installed package, or its
# sources from the Debian package built once beside the tests.
find_package(GTest QUIET)
if(NOT GTest_FOUND AND NOT TARGET gtest_main)
    if(EXISTS /usr/src/googletest/CMakeLists.txt)
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
        add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
        if(NOT TARGET GTest::gtest_main) # GoogleTest 1.12 and later define it themselves
            add_library(GTest::gtest_main ALIAS gtest_main)
        endif()
    else()
        message(FATAL_ERROR "GoogleTest not found (Debian package googletest / libgtest-dev)")
    endif()
endif()
