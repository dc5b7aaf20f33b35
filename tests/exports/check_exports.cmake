# Reads the built library's export table and imports from the file itself.
#   -DLIBRARY=<file> -DWINDOWS=<bool> [-DSONAME_FILE=<expected SONAME>]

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
    find_program(OBJDUMP NAMES i686-w64-mingw32-objdump REQUIRED)
    run(dump ${OBJDUMP} -p ${LIBRARY})

    string(REGEX MATCH "Name[ \t]+[0-9a-fA-F]+ ([^\n]+)" _ "${dump}")
    expect_equal("module name" "${CMAKE_MATCH_1}" "Tarv.dll")
    string(REGEX MATCH "Ordinal Base[ \t]+([0-9]+)" _ "${dump}")
    expect_equal("ordinal base" "${CMAKE_MATCH_1}" "1")
    string(REGEX MATCH "Export Address Table[ \t]+([0-9a-fA-F]+)" _ "${dump}")
    expect_equal("number of exported functions" "${CMAKE_MATCH_1}" "00000001")

    string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(([^\n]+\n)*)" _ "${dump}")
    string(STRIP "${CMAKE_MATCH_1}" names)
    expect_equal("exported names" "${names}" "[   0] _Sorvane")

    # Only DLLs that every Windows installation has: no compiler runtime.
    # ADVAPI32 reads the default key's DACL.
    string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
    foreach(import IN LISTS imports)
        string(REPLACE "DLL Name: " "" dll "${import}")
        string(TOLOWER "${dll}" dll)
        if(NOT dll MATCHES "^(kernel32|advapi32|msvcrt)\\.dll$")
            message(FATAL_ERROR "Tarv.dll imports ${dll}, which is not a system DLL")
        endif()
    endforeach()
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
endif()
message(STATUS "export table of ${LIBRARY} is as expected")
