# The Windows version record of Kestrim.exe, compiled by the resource
# compiler (windres with MinGW). Sets KESTRIM_RESOURCE_FILE. Needs no Qt.
# "1.02.0002": minor in two digits, revision in four.
function(kestrim_pad value width out)
    string(LENGTH "${value}" length)
    while(length LESS width)
        string(PREPEND value "0")
        math(EXPR length "${length} + 1")
    endwhile()
    set(${out} "${value}" PARENT_SCOPE)
endfunction()
kestrim_pad(${PROJECT_VERSION_MINOR} 2 minor)
kestrim_pad(${PROJECT_VERSION_PATCH} 4 revision)
set(KESTRIM_RESOURCE_VERSION "${PROJECT_VERSION_MAJOR}.${minor}.${revision}")
enable_language(RC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/kestrim.rc.in ${CMAKE_CURRENT_BINARY_DIR}/kestrim.rc @ONLY)
set(KESTRIM_RESOURCE_FILE ${CMAKE_CURRENT_BINARY_DIR}/kestrim.rc)
