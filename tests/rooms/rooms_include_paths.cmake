# Preprocesses one include with the include folders a room's library compiles with and checks
# that the compiler finds the headers of the room and its dependencies and no others, so that a
# wrong-way include breaks the build itself.
#   cmake -DVELQOR_CXX=<compiler> -DVELQOR_<room>_INCLUDES=<folder|folder...> (core, pane,
#         commands, window) -DVELQOR_WORK=<scratch folder> -P rooms_include_paths.cmake
cmake_minimum_required(VERSION 3.25)

file(MAKE_DIRECTORY ${VELQOR_WORK})
set(ENV{LC_ALL} C) # the compiler's messages in English
set(failures "")

# `expect` is FOUND or MISSING.
function(probe room header expect)
    string(REPLACE "|" ";" folders "${VELQOR_${room}_INCLUDES}")
    set(flags "")
    foreach(folder IN LISTS folders)
        list(APPEND flags -I${folder})
    endforeach()
    string(MAKE_C_IDENTIFIER "${room}_${header}" name)
    set(source ${VELQOR_WORK}/${name}.cpp)
    file(WRITE ${source} "#include \"${header}\"\n")
    execute_process(COMMAND ${VELQOR_CXX} -std=c++20 -fPIC -E ${flags} ${source}
                    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
    set(wrong "")
    if(expect STREQUAL "FOUND" AND NOT result EQUAL 0)
        set(wrong "not preprocessed")
    elseif(expect STREQUAL "MISSING")
        if(result EQUAL 0)
            set(wrong "found")
        elseif(NOT errors MATCHES "${header}(: No such file|' file not found)")
            set(wrong "failed otherwise than for the missing header")
        endif()
    endif()
    if(wrong)
        set(failures "${failures}${room} including ${header}: ${wrong}\n${errors}\n" PARENT_SCOPE)
    else()
        message(STATUS "${room} including ${header}: ${expect}")
    endif()
endfunction()

probe(core core/log.h FOUND)
probe(core connection/output_chunk.h MISSING)
probe(core pane/output_view.h MISSING)
probe(pane pane/output_view.h FOUND)
probe(pane connection/output_chunk.h FOUND)
probe(pane files/text_files.h FOUND)
probe(pane window/app_font.h MISSING)
probe(pane commands/command_line.h MISSING)
probe(commands pane/output_pane.h FOUND)
probe(commands scripts/base_utilities.h MISSING)
probe(commands window/velqor_debug_window.h MISSING)
# The window's header brings the form uic generates from MainWindow.ui.
probe(window window/velqor_debug_window.h FOUND)

file(REMOVE_RECURSE ${VELQOR_WORK})
if(failures)
    message(FATAL_ERROR "rooms_include_paths:\n${failures}")
endif()
