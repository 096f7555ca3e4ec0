# Checks that the sources keep to their rooms:
#   cmake [-DVELQOR_SRC=<src folder>] [-DVELQOR_ROOMS_FILE=<declarations>] -P check_rooms.cmake
# The rooms and what each may include come from cmake/rooms.cmake, the file the build makes its
# libraries from. Fails, naming file, line and rooms, when a file of a room includes a header of
# a room it doesn't declare; also when a folder of src/ is no declared room (its sources would
# not be built), and when a declaration names an unknown room, one declared after it, or leaves
# out a room that one of its dependencies declares.
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED VELQOR_SRC)
    get_filename_component(VELQOR_SRC ${CMAKE_CURRENT_LIST_DIR}/../src ABSOLUTE)
endif()
if(NOT DEFINED VELQOR_ROOMS_FILE)
    set(VELQOR_ROOMS_FILE ${CMAKE_CURRENT_LIST_DIR}/rooms.cmake)
endif()
if(NOT IS_DIRECTORY "${VELQOR_SRC}")
    message(FATAL_ERROR "check_rooms: ${VELQOR_SRC} is no folder")
endif()

set(problems "")
macro(problem text)
    string(APPEND problems "  ${text}\n")
endmacro()

# ---- the declarations ----
set(rooms "")
function(velqor_room room)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" DEPENDS)
    set(known ${rooms})
    foreach(dependency IN LISTS arg_DEPENDS)
        if(NOT dependency IN_LIST known)
            set(problems "${problems}  ${VELQOR_ROOMS_FILE}: room ${room} depends on ${dependency}, which is no room declared before it\n")
        endif()
    endforeach()
    set(rooms ${rooms} ${room} PARENT_SCOPE)
    set(room_${room}_depends ${arg_DEPENDS} PARENT_SCOPE)
    set(problems "${problems}" PARENT_SCOPE)
endfunction()
include(${VELQOR_ROOMS_FILE})

# A room sees the rooms its dependencies see (their headers include them), so it declares them.
foreach(room IN LISTS rooms)
    foreach(dependency IN LISTS room_${room}_depends)
        foreach(indirect IN LISTS room_${dependency}_depends)
            if(NOT indirect IN_LIST room_${room}_depends)
                problem("${VELQOR_ROOMS_FILE}: room ${room} depends on ${dependency}, which depends on ${indirect}: ${room} must declare ${indirect} too")
            endif()
        endforeach()
    endforeach()
endforeach()

# ---- the folders ----
get_filename_component(top ${VELQOR_SRC}/.. ABSOLUTE)
file(GLOB entries LIST_DIRECTORIES true ${VELQOR_SRC}/*)
foreach(entry IN LISTS entries)
    get_filename_component(name ${entry} NAME)
    if(IS_DIRECTORY ${entry} AND NOT name IN_LIST rooms)
        file(RELATIVE_PATH shown ${top} ${entry})
        problem("${shown}: a folder that is no room; declare it in ${VELQOR_ROOMS_FILE}")
    endif()
endforeach()

# ---- the includes ----
# A line of C++ is read as a CMake list element: the characters that would split or join
# elements are replaced first (the include's room name never holds them).
foreach(room IN LISTS rooms)
    if(NOT IS_DIRECTORY ${VELQOR_SRC}/${room})
        continue()
    endif()
    file(GLOB_RECURSE files ${VELQOR_SRC}/${room}/*.cpp ${VELQOR_SRC}/${room}/*.h
         ${VELQOR_SRC}/${room}/*.hpp ${VELQOR_SRC}/${room}/*.inl)
    list(SORT files)
    foreach(file IN LISTS files)
        file(RELATIVE_PATH shown ${top} ${file})
        file(READ ${file} text)
        string(REPLACE "\\" "/" text "${text}")
        string(REPLACE "[" "(" text "${text}")
        string(REPLACE "]" ")" text "${text}")
        string(REPLACE ";" "," text "${text}")
        string(REPLACE "\n" ";" lines "${text}")
        set(number 0)
        foreach(line IN LISTS lines)
            math(EXPR number "${number} + 1")
            if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]([A-Za-z0-9_]+)/([^\">]*)")
                continue()
            endif()
            set(included ${CMAKE_MATCH_1})
            set(header "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}")
            if(included STREQUAL room OR NOT included IN_LIST rooms)
                continue()
            endif()
            if(NOT included IN_LIST room_${room}_depends)
                problem("${shown}:${number}: room ${room} includes ${header} of room ${included}, which ${room} does not declare")
            endif()
        endforeach()
    endforeach()
endforeach()

if(problems)
    message(FATAL_ERROR "check_rooms: includes across rooms break their declarations "
                        "(${VELQOR_ROOMS_FILE}):\n${problems}")
endif()
list(LENGTH rooms count)
message(STATUS "check_rooms: ${VELQOR_SRC} keeps to its ${count} rooms")
