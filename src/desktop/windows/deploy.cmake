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

