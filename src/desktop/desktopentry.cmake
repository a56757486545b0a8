# The desktop entry, which names the installed program by its full path so
# that the menu finds it under any prefix. The build writes it for the prefix
# it was configured with (kestrim_write_desktop_entry), so that installing
# writes nothing into the build tree, not even as root; an install to another
# prefix (`cmake --install --prefix`) writes one for that prefix in a
# temporary folder of its own and installs that (kestrim_install_desktop_entry).

# Writes the entry made from TEMPLATE to OUTPUT, for a program installed in
# BINDIR (relative to PREFIX, or absolute).
function(kestrim_write_desktop_entry template output prefix bindir)
    if(IS_ABSOLUTE "${bindir}")
        set(program "${bindir}/Kestrim")
    else()
        set(program "${prefix}/${bindir}/Kestrim")
    endif()
    set(KESTRIM_DESKTOP_TRYEXEC "${program}")
    # Exec quotes the program as desktop entries quote arguments: a
    # backslash, double quote, backquote or dollar sign inside the quotes is
    # escaped, a percent sign doubled; the entry's own string escape then
    # doubles every backslash once more.
    set(exec "${program}")
    foreach(special IN ITEMS "\\" "\"" "`" "$")
        string(REPLACE "${special}" "\\${special}" exec "${exec}")
    endforeach()
    string(REPLACE "%" "%%" exec "${exec}")
    string(REPLACE "\\" "\\\\" exec "${exec}")
    set(KESTRIM_DESKTOP_EXEC "\"${exec}\"")
    string(REPLACE "\\" "\\\\" KESTRIM_DESKTOP_TRYEXEC "${KESTRIM_DESKTOP_TRYEXEC}")
    configure_file("${template}" "${output}" @ONLY)
endfunction()

# Run by `cmake --install`: installs BUILT, the entry the build wrote for
# BUILT_PREFIX, into DATADIR/FOLDER (applications for the menu entry,
# kio/servicemenus for Dolphin's); for another prefix, an entry written for it.
function(kestrim_install_desktop_entry built built_prefix template bindir datadir folder)
    if(NOT IS_ABSOLUTE "${datadir}")
        set(datadir "${CMAKE_INSTALL_PREFIX}/${datadir}")
    endif()
    # As cmake_install.cmake gives the prefix: without a slash at its end.
    string(REGEX REPLACE "/$" "" built_prefix "${built_prefix}")
    if(CMAKE_INSTALL_PREFIX STREQUAL built_prefix)
        file(INSTALL DESTINATION "${datadir}/${folder}" TYPE FILE FILES "${built}")
        return()
    endif()
    set(temporary "$ENV{TMPDIR}")
    if(temporary STREQUAL "")
        set(temporary /tmp)
    endif()
    string(RANDOM LENGTH 16 tag)
    set(written "${temporary}/kestrim-entry-${tag}")
    file(MAKE_DIRECTORY "${written}")
    get_filename_component(name "${built}" NAME)
    kestrim_write_desktop_entry("${template}" "${written}/${name}"
                                "${CMAKE_INSTALL_PREFIX}" "${bindir}")
    file(INSTALL DESTINATION "${datadir}/${folder}" TYPE FILE
         FILES "${written}/${name}")
    file(REMOVE_RECURSE "${written}")
endfunction()
