# The tool's help texts are written once, in doc/help.txt (its top comment
# gives the layout). For each text NAME:
#   TARV_HELP_NAME  the text as the help shows it
#   TARV_MAN_NAME   the text in troff: backslashes as \e, the hyphens of a
#                   word that starts with one (an option) as minus signs
# and TARV_HELP_HEADER, a C++ header that holds each as help::NAME.
set(TARV_HELP_SOURCE ${PROJECT_SOURCE_DIR}/doc/help.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TARV_HELP_SOURCE})
file(READ ${TARV_HELP_SOURCE} source)
# One list element a line; the text's own semicolons held aside meanwhile.
string(REPLACE ";" "<semicolon>" source "${source}")
string(REPLACE "\n" ";" lines "${source}")

set(names "")
set(name "")
foreach(line IN LISTS lines)
    if(line MATCHES "^\\[([A-Za-z]+)\\]$")
        set(name ${CMAKE_MATCH_1})
        list(APPEND names ${name})
        set(text_${name} "")
    elseif(line STREQUAL "" OR line MATCHES "^#")
    elseif(name STREQUAL "")
        message(FATAL_ERROR "doc/help.txt: \"${line}\" comes before the first [NAME]")
    elseif(text_${name} STREQUAL "")
        set(text_${name} "${line}")
    else()
        string(APPEND text_${name} " ${line}")
    endif()
endforeach()

set(TARV_HELP_HEADER "// Made by cmake/help.cmake from doc/help.txt.\n#pragma once\n\nnamespace help {\n")
foreach(name IN LISTS names)
    set(text "${text_${name}}")
    string(REPLACE "\\" "\\e" man "${text}")
    string(REPLACE " " ";" words "${man}")
    set(man_words "")
    foreach(word IN LISTS words)
        if(word MATCHES "^[(]?-")
            string(REPLACE "-" "\\-" word "${word}")
        endif()
        list(APPEND man_words "${word}")
    endforeach()
    list(JOIN man_words " " man)
    # A line that starts with . or ' would be a request.
    if(man MATCHES "^[.']")
        string(PREPEND man "\\&")
    endif()
    string(REPLACE "<semicolon>" ";" TARV_HELP_${name} "${text}")
    string(REPLACE "<semicolon>" ";" TARV_MAN_${name} "${man}")
    string(APPEND TARV_HELP_HEADER "inline constexpr char ${name}[] = R\"text(${TARV_HELP_${name}})text\";\n")
endforeach()
string(APPEND TARV_HELP_HEADER "} // namespace help\n")
