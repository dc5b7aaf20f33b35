# "What Tarv protects, and what it does not" is written once, in the top
# comment of include/tarv.h.in, from its heading line to the end of the
# comment. The tool's help and its man page take it from there:
#   TARV_PROTECTS_HELP  the heading, then the text indented by two spaces
#   TARV_PROTECTS_MAN   the text in troff, its "- " items as .IP items
# (the man page gives the heading as a section of its own).
set(heading "What Tarv protects, and what it does not:")
file(READ ${PROJECT_SOURCE_DIR}/include/tarv.h.in header)
string(FIND "${header}" " * ${heading}\n" start)
if(start EQUAL -1)
    message(FATAL_ERROR "include/tarv.h.in has no line \"${heading}\"")
endif()
string(LENGTH " * ${heading}\n" skip)
math(EXPR start "${start} + ${skip}")
string(SUBSTRING "${header}" ${start} -1 text)
string(FIND "${text}" "\n */" end)
string(SUBSTRING "${text}" 0 ${end} text)
# One list element a line; the text's own semicolons held aside meanwhile.
string(REPLACE ";" "<semicolon>" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

set(TARV_PROTECTS_HELP "${heading}")
set(TARV_PROTECTS_MAN "")
set(in_item FALSE)
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^ \\*( |$)" "" line "${line}")
    string(APPEND TARV_PROTECTS_HELP "\n  ${line}")
    string(REPLACE "\\" "\\e" line "${line}")
    if(line MATCHES "^- (.*)")
        string(APPEND TARV_PROTECTS_MAN ".IP \\- 2\n${CMAKE_MATCH_1}\n")
        set(in_item TRUE)
    elseif(in_item AND line MATCHES "^  +(.*)")
        string(APPEND TARV_PROTECTS_MAN "${CMAKE_MATCH_1}\n")
    else()
        if(in_item)
            string(APPEND TARV_PROTECTS_MAN ".PP\n")
            set(in_item FALSE)
        endif()
        string(APPEND TARV_PROTECTS_MAN "${line}\n")
    endif()
endforeach()
string(REPLACE "<semicolon>" ";" TARV_PROTECTS_HELP "${TARV_PROTECTS_HELP}")
string(REPLACE "<semicolon>" ";" TARV_PROTECTS_MAN "${TARV_PROTECTS_MAN}")
string(REGEX REPLACE "\n$" "" TARV_PROTECTS_MAN "${TARV_PROTECTS_MAN}")
