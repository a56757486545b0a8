# What Kestrim.exe needs beside it on Windows, laid out as Qt's own deployment
# tool lays it out: Qt's DLLs and the MinGW runtime's beside the program (one
# C++ runtime for every module, which users may replace as Qt's licence
# allows), and the platform and style plugins in folders of their own. Qt's
# Japanese translation is installed by launch, which loads it.
set(kestrim_qt_modules Core Gui Widgets Concurrent)
find_package(Qt6 6.4 REQUIRED COMPONENTS ${kestrim_qt_modules})
foreach(module IN LISTS kestrim_qt_modules)
    install(FILES $<TARGET_FILE:Qt6::${module}> DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>
        DESTINATION ${CMAKE_INSTALL_BINDIR}/platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>
        DESTINATION ${CMAKE_INSTALL_BINDIR}/styles)

foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${dll_path}" OR NOT EXISTS "${dll_path}")
        message(FATAL_ERROR "The MinGW runtime ${dll} was not found")
    endif()
    install(FILES ${dll_path} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()


# Kestrim's licence, and the notices and full licence texts of everything
# above, each taken whole from the file that Debian's packages install on
# the build machine.
find_program(KESTRIM_DPKG_QUERY dpkg-query REQUIRED)
execute_process(COMMAND ${KESTRIM_DPKG_QUERY} -W -f=\${source:Version} qt6-base-dev
                OUTPUT_VARIABLE KESTRIM_QT_DEBIAN_VERSION OUTPUT_STRIP_TRAILING_WHITESPACE)
set(QT_VERSION ${Qt6_VERSION})
configure_file(${CMAKE_CURRENT_LIST_DIR}/THIRD-PARTY-NOTICES.txt.in
               ${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt @ONLY)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME LICENSE.txt)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt
        DESTINATION ${CMAKE_INSTALL_BINDIR})

set(gcc_copyright /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright)
set(kestrim_licence_texts
    LGPL-3.txt /usr/share/common-licenses/LGPL-3
    GPL-3.txt /usr/share/common-licenses/GPL-3
    qt6-base-copyright.txt /usr/share/doc/libqt6core6/copyright
    qt6-translations-copyright.txt /usr/share/doc/qt6-translations-l10n/copyright
    gcc-mingw-w64-copyright.txt ${gcc_copyright}
    mingw-w64-copyright.txt /usr/share/doc/mingw-w64-x86-64-dev/copyright)
while(kestrim_licence_texts)
    list(POP_FRONT kestrim_licence_texts name source)
    if(NOT EXISTS "${source}")
        message(FATAL_ERROR "${source} is missing: its package is not installed")
    endif()
    # The text itself, where Debian links one package's record to another's.
    file(REAL_PATH "${source}" source)
    install(FILES ${source} DESTINATION ${CMAKE_INSTALL_BINDIR}/licenses RENAME ${name})
endwhile()

# The exception, as GCC's copyright file gives it: from its title to the end
# of its last section.
file(READ ${gcc_copyright} gcc_text)
string(FIND "${gcc_text}" "GCC RUNTIME LIBRARY EXCEPTION\n" first)
string(FIND "${gcc_text}" "\nlibquadmath/" after)
math(EXPR length "${after} - ${first}")
string(SUBSTRING "${gcc_text}" ${first} ${length} exception)
string(STRIP "${exception}" exception)
if(NOT exception MATCHES "Version 3\\.1, 31 March 2009.*No Weakening of GCC Copyleft")
    message(FATAL_ERROR "${gcc_copyright} holds no GCC Runtime Library Exception 3.1")
endif()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/GCC-RUNTIME-LIBRARY-EXCEPTION-3.1.txt "${exception}\n")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/GCC-RUNTIME-LIBRARY-EXCEPTION-3.1.txt
        DESTINATION ${CMAKE_INSTALL_BINDIR}/licenses)
