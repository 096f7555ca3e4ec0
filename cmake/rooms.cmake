# The rooms of src/: one folder, one static library (velqor_<room>) each. A room includes its own
# headers and those of the rooms it names after DEPENDS, nothing else. The list is closed: a room
# names the rooms its dependencies name too, since their headers include those.
#
# This file is the one place the rooms are declared. CMakeLists.txt includes it with a
# velqor_room() that builds each room (a room whose folder doesn't exist yet is skipped);
# cmake/check_rooms.cmake includes it with a velqor_room() that only records the declarations,
# and fails on an include of a room that isn't declared. Rooms come after the rooms they use.
velqor_room(core)
velqor_room(capture DEPENDS core)
velqor_room(connection DEPENDS core)
velqor_room(files DEPENDS core)
velqor_room(scripts DEPENDS core)
velqor_room(patterns DEPENDS core)
velqor_room(automation DEPENDS core connection files patterns)
velqor_room(pane DEPENDS core connection files patterns)
velqor_room(commands DEPENDS core connection files patterns pane automation)
velqor_room(session DEPENDS core connection patterns pane files commands automation scripts)
velqor_room(window DEPENDS core connection patterns pane commands automation files scripts session)
