# Run by the build: writes the manual page of kestrim-compare from the
# program's own --help text, so that the two say the same. Set by the caller:
# PROGRAM (the built kestrim-compare), SUMMARY (the line under NAME), OUTPUT.
#
# The help text is paragraphs parted by blank lines:
#   Usage: kestrim-compare ...        the usage, continued on indented lines
#   <text>                            what it does           -> DESCRIPTION
#     --option ARG   what it does     the options, each continued on lines
#                    ...              indented further       -> OPTIONS
#   <text>                            more                   -> NOTES
#   Exit status: ...                                         -> EXIT STATUS
#   kestrim-compare (Kestrim) X.Y.Z   the version, for the page's footer

# The page is in English, whatever the locale of the build.
set(ENV{LC_ALL} C)
execute_process(COMMAND "${PROGRAM}" --help
    OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --help ended with ${status}")
endif()

# The text is split into CMake lists at newlines: its own semicolons and
# brackets (which hold a list's elements together) are stood in for first.
string(ASCII 1 semicolon)
string(ASCII 2 open)
string(ASCII 3 close)
string(ASCII 4 paragraph_end)
string(REPLACE ";" "${semicolon}" help "${help}")
string(REPLACE "[" "${open}" help "${help}")
string(REPLACE "]" "${close}" help "${help}")
string(REGEX REPLACE "\n+$" "" help "${help}")
string(REGEX REPLACE "\n\n+" "${paragraph_end}" help "${help}")

# Text for roff: backslashes and hyphens escaped, no line taken as a request.
function(roff text out)
    string(REPLACE "\\" "\\e" text "${text}")
    string(REPLACE "-" "\\-" text "${text}")
    foreach(request IN ITEMS "." "'")
        string(REPLACE "\n${request}" "\n\\&${request}" text "${text}")
        if(text MATCHES "^[${request}]")
            string(PREPEND text "\\&")
        endif()
    endforeach()
    string(REPLACE "${semicolon}" ";" text "${text}")
    string(REPLACE "${open}" "[" text "${text}")
    string(REPLACE "${close}" "]" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(synopsis "")
set(description "")
set(options "")
set(notes "")
set(exit_status "")
set(version "")
string(REPLACE "${paragraph_end}" ";" paragraphs "${help}")
foreach(paragraph IN LISTS paragraphs)
    if(paragraph MATCHES "^Usage: kestrim-compare (.*)")
        string(REGEX REPLACE "[ \n]+" " " synopsis "${CMAKE_MATCH_1}")
    elseif(paragraph MATCHES "^  -")
        # One option a line that starts with two spaces and a hyphen; its
        # text goes on in lines indented further.
        string(REPLACE "\n" ";" lines "${paragraph}")
        foreach(line IN LISTS lines)
            # "-r, --recursive": a short name and a long one.
            # A long one stands alone, its text on the lines below.
            if(line MATCHES "^  (-[^ ]*(, --[^ ]+)?( [A-Z_]+)?)(  +(.*))?$")
                set(words "${CMAKE_MATCH_1}")
                set(text "${CMAKE_MATCH_5}")
                roff("${words}" words)
                string(REGEX REPLACE "^([^ ,]+)" "\\\\fB\\1\\\\fR" words "${words}")
                string(REGEX REPLACE ", ([^ ]+)" ", \\\\fB\\1\\\\fR" words "${words}")
                string(REGEX REPLACE " ([A-Z_]+)$" " \\\\fI\\1\\\\fR" words "${words}")
                string(APPEND options ".TP\n${words}\n")
            elseif(line MATCHES "^    +(.*)")
                set(text "${CMAKE_MATCH_1}")
            else()
                message(FATAL_ERROR "Not an option's line in --help: '${line}'")
            endif()
            if(NOT text STREQUAL "")
                roff("${text}" text)
                string(APPEND options "${text}\n")
            endif()
        endforeach()
    elseif(paragraph MATCHES "^Exit status: (.*)")
        roff("${CMAKE_MATCH_1}" exit_status)
    elseif(paragraph MATCHES "^kestrim-compare \\(Kestrim\\) ([0-9.]+)$")
        set(version "${CMAKE_MATCH_1}")
    else()
        roff("${paragraph}" text)
        if(options STREQUAL "")
            string(APPEND description ".PP\n${text}\n")
        else()
            string(APPEND notes ".PP\n${text}\n")
        endif()
    endif()
endforeach()

foreach(section IN ITEMS synopsis description options exit_status version)
    if("${${section}}" STREQUAL "")
        message(FATAL_ERROR "kestrim-compare --help has no ${section} where ${CMAKE_CURRENT_LIST_FILE} looks")
    endif()
endforeach()
roff("${synopsis}" synopsis)
roff("${SUMMARY}" summary)

set(page ".TH KESTRIM\\-COMPARE 1 \"\" \"Kestrim ${version}\" \"User Commands\"
.SH NAME
kestrim\\-compare \\- ${summary}
.SH SYNOPSIS
.B kestrim\\-compare
${synopsis}
.SH DESCRIPTION
${description}.SH OPTIONS
${options}")
if(NOT notes STREQUAL "")
    string(APPEND page ".SH NOTES\n${notes}")
endif()
string(APPEND page ".SH EXIT STATUS\n${exit_status}\n")
file(WRITE "${OUTPUT}" "${page}")
