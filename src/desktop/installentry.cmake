# Run by `cmake --install`: writes the desktop entry for the prefix being
# installed to and installs it. Set by the caller: KESTRIM_ENTRY_TEMPLATE,
# KESTRIM_ENTRY_OUTPUT, KESTRIM_BINDIR, KESTRIM_DATADIR.

function(kestrim_install_path dir out)
    if(IS_ABSOLUTE "${dir}")
        set(${out} "${dir}" PARENT_SCOPE)
    else()
        set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
    endif()
endfunction()

kestrim_install_path("${KESTRIM_BINDIR}" bindir)
kestrim_install_path("${KESTRIM_DATADIR}" datadir)

set(KESTRIM_DESKTOP_TRYEXEC "${bindir}/Kestrim")
# Exec quotes the program as desktop entries quote arguments: a backslash,
# double quote, backquote or dollar sign inside the quotes is escaped, a
# percent sign doubled; the entry's own string escape then doubles every
# backslash once more.
set(exec "${KESTRIM_DESKTOP_TRYEXEC}")
foreach(special IN ITEMS "\\" "\"" "`" "$")
    string(REPLACE "${special}" "\\${special}" exec "${exec}")
endforeach()
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" exec "${exec}")
set(KESTRIM_DESKTOP_EXEC "\"${exec}\"")
string(REPLACE "\\" "\\\\" KESTRIM_DESKTOP_TRYEXEC "${KESTRIM_DESKTOP_TRYEXEC}")

configure_file("${KESTRIM_ENTRY_TEMPLATE}" "${KESTRIM_ENTRY_OUTPUT}" @ONLY)
file(INSTALL DESTINATION "${datadir}/applications" TYPE FILE FILES "${KESTRIM_ENTRY_OUTPUT}")
