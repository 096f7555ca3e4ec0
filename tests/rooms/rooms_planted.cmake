# Plants wrong-way includes (and other breaches of the rooms) in copies of src/ and checks that
# cmake/check_rooms.cmake fails on each, naming file, line and rooms, and passes where nothing is
# wrong.
#   cmake -DVELQOR_SRC=<src> -DVELQOR_CHECK=<check_rooms.cmake> -DVELQOR_ROOMS_FILE=<rooms.cmake>
#         -DVELQOR_WORK=<scratch folder> -P rooms_planted.cmake
cmake_minimum_required(VERSION 3.25)

set(failures "")

# Runs the check on a fresh copy of src/ in which `file` (relative to src/) starts with `lines`
# (a file of its own when it doesn't exist). `expect` is PASS or a list of regular expressions
# that the check's failure must all match. ROOMS_FILE, when set, replaces the declarations.
function(plant name file lines expect)
    set(copy ${VELQOR_WORK}/${name})
    file(REMOVE_RECURSE ${copy})
    file(MAKE_DIRECTORY ${copy})
    file(COPY ${VELQOR_SRC}/ DESTINATION ${copy}/src)
    set(rooms_file ${VELQOR_ROOMS_FILE})
    if(ROOMS_FILE)
        set(rooms_file ${copy}/rooms.cmake)
        file(WRITE ${rooms_file} "${ROOMS_FILE}")
    endif()
    if(file)
        set(old "")
        if(EXISTS ${copy}/src/${file})
            file(READ ${copy}/src/${file} old)
        endif()
        file(WRITE ${copy}/src/${file} "${lines}${old}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -DVELQOR_SRC=${copy}/src
                            -DVELQOR_ROOMS_FILE=${rooms_file} -P ${VELQOR_CHECK}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    set(wrong "")
    if(expect STREQUAL "PASS")
        if(NOT result EQUAL 0)
            set(wrong "the check failed where nothing is wrong")
        endif()
    elseif(result EQUAL 0)
        set(wrong "the check passed")
    else()
        foreach(pattern IN LISTS expect)
            if(NOT output MATCHES "${pattern}")
                string(APPEND wrong "its message lacks '${pattern}'. ")
            endif()
        endforeach()
    endif()
    if(wrong)
        set(failures "${failures}${name}: ${wrong}\n--- check's output:\n${output}\n" PARENT_SCOPE)
    else()
        message(STATUS "${name}: as expected")
    endif()
endfunction()

# The copy as it is: the check passes, so what the cases below see comes from what they plant.
plant(unchanged "" "" PASS)

# The core (no dependencies) includes the pane; blank lines and "# include" count.
plant(core_includes_pane core/log.cpp "// planted\n\n#  include \"pane/output_view.h\"\n"
      "src/core/log\\.cpp:3: room core includes pane/output_view\\.h of room pane, which core does not declare")

# The pane includes the window (the way it reached the window's fonts once), from a header, in
# angle brackets, and after a line whose brackets and semicolons a naive line reader would
# merge with the next.
plant(pane_includes_window pane/output_view.h
      "static const char* open = \"[\\\\;\";\n#include <window/app_font.h>\n"
      "src/pane/output_view\\.h:2: room pane includes window/app_font\\.h of room window")

# A room includes one its dependencies declare but it doesn't: files sees core, not connection.
plant(files_includes_connection files/settings.cpp "#include \"connection/output_chunk.h\"\n"
      "src/files/settings\\.cpp:1: room files includes connection/output_chunk\\.h of room connection")

# Every wrong include is named, not just the first.
plant(two_wrong scripts/base_utilities.h
      "#include \"window/app_font.h\"\n#include \"commands/json_list.h\"\n"
      "src/scripts/base_utilities\\.h:1: room scripts includes window/app_font\\.h"
      "src/scripts/base_utilities\\.h:2: room scripts includes commands/json_list\\.h")

# Includes that are fine: a comment, the room's own header, a declared room, a name that is no
# room.
plant(allowed pane/find_bar.cpp
      "// #include \"window/app_font.h\"\n#include \"pane/find_bar.h\"\n#include \"files/settings.h\"\n#include \"asio/ip/tcp.hpp\"\n"
      PASS)

# A folder that is no room: the build would leave its sources out.
plant(undeclared_folder extras/extra.cpp "int extra = 1;\n"
      "src/extras: a folder that is no room")

# A declaration that leaves out what a dependency declares.
set(ROOMS_FILE "velqor_room(core)\nvelqor_room(connection DEPENDS core)\nvelqor_room(files DEPENDS core)\nvelqor_room(scripts DEPENDS core)\nvelqor_room(pane DEPENDS core connection files)\nvelqor_room(commands DEPENDS core files pane)\nvelqor_room(window DEPENDS core connection pane commands files scripts)\n")
plant(not_closed "" "" "room commands depends on pane, which depends on connection")

# A dependency declared after the room, or not at all.
set(ROOMS_FILE "velqor_room(core DEPENDS connection)\nvelqor_room(connection DEPENDS core)\nvelqor_room(files DEPENDS core)\nvelqor_room(scripts DEPENDS core)\nvelqor_room(pane DEPENDS core connection files)\nvelqor_room(commands DEPENDS core connection files pane)\nvelqor_room(window DEPENDS core connection pane commands files scripts nowhere)\n")
plant(declared_after "" "" "room core depends on connection, which is no room declared before it"
      "room window depends on nowhere, which is no room declared before it")
unset(ROOMS_FILE)

file(REMOVE_RECURSE ${VELQOR_WORK})
if(failures)
    message(FATAL_ERROR "rooms_planted:\n${failures}")
endif()
