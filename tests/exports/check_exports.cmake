# Reads the built library's export table, imports and dependencies from the
# file itself: one export, and nothing loaded into a host but the system's
# own libraries (no C++ runtime, no threads library, no TLS callbacks).
#   -DLIBRARY=<file> -DWINDOWS=<bool>
#   [-DOBJDUMP=<the toolchain's objdump> -DFORMAT=<its name of the file's format>]
#   [-DSONAME_FILE=<expected SONAME>]
#   [-DSANITIZED=<bool>: the sanitizer runtime's dependencies are allowed]

function(run out)
    execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text ERROR_VARIABLE error RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${ARGN} failed: ${error}")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(expect_equal what actual expected)
    if(NOT "${actual}" STREQUAL "${expected}")
        message(FATAL_ERROR "${what}: expected '${expected}', found '${actual}'")
    endif()
endfunction()

if(WINDOWS)
    run(dump ${OBJDUMP} -p ${LIBRARY})
    string(REGEX MATCH "file format ([^\n]+)" _ "${dump}")
    expect_equal("file format" "${CMAKE_MATCH_1}" "${FORMAT}")

    string(REGEX MATCH "Name[ \t]+[0-9a-fA-F]+ ([^\n]+)" _ "${dump}")
    expect_equal("module name" "${CMAKE_MATCH_1}" "Tarv.dll")
    string(REGEX MATCH "Ordinal Base[ \t]+([0-9]+)" _ "${dump}")
    expect_equal("ordinal base" "${CMAKE_MATCH_1}" "1")
    string(REGEX MATCH "Export Address Table[ \t]+([0-9a-fA-F]+)" _ "${dump}")
    expect_equal("number of exported functions" "${CMAKE_MATCH_1}" "00000001")

    string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(([^\n]+\n)*)" _ "${dump}")
    string(STRIP "${CMAKE_MATCH_1}" names)
    expect_equal("exported names" "${names}" "[   0] _Sorvane")

    # Only DLLs that every Windows installation has, and of the C runtime
    # DLL a few memory and string functions.
    string(REGEX MATCHALL "DLL Name: [^\n]+\n[^\n]+\n(\t[^\n]+\n)*" tables "${dump}")
    if(tables STREQUAL "")
        message(FATAL_ERROR "no import table found in ${LIBRARY}")
    endif()
    foreach(table IN LISTS tables)
        string(REGEX MATCH "DLL Name: ([^\n]+)" _ "${table}")
        string(TOLOWER "${CMAKE_MATCH_1}" dll)
        if(NOT dll MATCHES "^(kernel32|advapi32|msvcrt)\\.dll$")
            message(FATAL_ERROR "Tarv.dll imports ${dll}, which is not one of its system DLLs")
        endif()
        string(REGEX MATCHALL "\t[0-9a-f]+\t +[0-9]+  [^\n]+" functions "${table}")
        if(functions STREQUAL "")
            message(FATAL_ERROR "no imported functions of ${dll} found in the dump")
        endif()
        if(dll STREQUAL "msvcrt.dll")
            foreach(function IN LISTS functions)
                string(REGEX REPLACE ".*  " "" function "${function}")
                if(NOT function MATCHES "^(mem(chr|cmp|cpy|move|set)|str(cmp|len|ncmp|nlen)|wcs(cmp|len|ncmp|nlen)|wmem(cmp|cpy|move|set))$")
                    message(FATAL_ERROR "Tarv.dll imports ${function} from msvcrt.dll, which is not a memory or string function")
                endif()
            endforeach()
        endif()
    endforeach()

    # No TLS directory: its callbacks would run on every thread the host
    # starts or ends.
    # Its address is printed in 8 digits in a 32-bit file and 16 in a 64-bit one.
    string(REGEX MATCH "Entry 9 ([0-9a-fA-F]+) ([0-9a-fA-F]+) Thread Storage Directory" _ "${dump}")
    set(tls_size "${CMAKE_MATCH_2}")
    string(REGEX REPLACE "^0+$" "0" tls_address "${CMAKE_MATCH_1}")
    expect_equal("TLS directory" "${tls_address} ${tls_size}" "0 00000000")
    run(sections ${OBJDUMP} -h ${LIBRARY})
    if(sections MATCHES " \\.tls ")
        message(FATAL_ERROR "Tarv.dll has a .tls section")
    endif()
else()
    find_program(NM NAMES nm REQUIRED)
    find_program(READELF NAMES readelf REQUIRED)
    run(symbols ${NM} -D --defined-only ${LIBRARY})
    string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
    set(exported "")
    foreach(line IN LISTS lines)
        # Version nodes appear as absolute symbols; they are not exports.
        if(NOT line MATCHES " A ")
            string(REGEX REPLACE "^[0-9a-f]+ [A-Za-z] " "" name "${line}")
            list(APPEND exported "${name}")
        endif()
    endforeach()
    expect_equal("exported symbols" "${exported}" "Sorvane@@TARV_1")

    run(dynamic ${READELF} -d ${LIBRARY})
    string(REGEX MATCH "Library soname: \\[([^]]+)\\]" _ "${dynamic}")
    expect_equal("SONAME" "${CMAKE_MATCH_1}" "${SONAME_FILE}")

    # The C library alone: no C++ runtime, no libgcc_s, no libm.
    if(NOT SANITIZED)
        string(REGEX MATCHALL "\\(NEEDED\\)[^[]+\\[([^]]+)\\]" needed "${dynamic}")
        string(REGEX REPLACE "\\(NEEDED\\)[^[]+\\[([^]]+)\\]" "\\1" needed "${needed}")
        expect_equal("NEEDED libraries" "${needed}" "libc.so.6")
    endif()
endif()
message(STATUS "export table of ${LIBRARY} is as expected")
