# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (posix threads model, so
# std::thread and std::mutex work).
#
# With a Qt for Windows (tools/qt-windows.sh gives one), configure with
#   -DCMAKE_PREFIX_PATH=<Qt prefix> -DQT_HOST_PATH=/usr
# The prefix is searched as a find root too, since packages are looked up only below the roots.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Qt's host tools (moc, uic, rcc) are the build machine's; Debian keeps their CMake packages in
# its multiarch folder rather than below QT_HOST_PATH/lib.
if(QT_HOST_PATH STREQUAL "/usr" AND NOT QT_HOST_PATH_CMAKE_DIR
   AND EXISTS /usr/lib/x86_64-linux-gnu/cmake/Qt6HostInfo)
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH
        "CMake packages of Qt's host tools")
endif()

# Asio is header-only, so Debian's copy (libasio-dev) serves Windows too. It is offered through
# a directory that holds Asio alone: adding the build machine's whole /usr/include would put
# its C library headers in front of the Windows ones.
if(NOT ASIO_INCLUDE_DIR AND EXISTS /usr/include/asio.hpp)
    set(velqor_asio_dir ${CMAKE_BINARY_DIR}/asio-include)
    file(MAKE_DIRECTORY ${velqor_asio_dir})
    foreach(entry asio.hpp asio)
        if(NOT EXISTS ${velqor_asio_dir}/${entry})
            file(CREATE_LINK /usr/include/${entry} ${velqor_asio_dir}/${entry} SYMBOLIC)
        endif()
    endforeach()
    set(ASIO_INCLUDE_DIR ${velqor_asio_dir} CACHE PATH "Directory holding asio.hpp")
endif()
