# Reads a built Windows file's resources back from the file itself: the
# version resource, and for a program its application manifest.
#   -DFILE=<built file> -DNAME=<original file name> -DVERSION=<x.y.z>
#   -DWINDRES=<the toolchain's windres>
#   [-DEXECUTION_LEVEL=<level the manifest must request>]

execute_process(COMMAND ${WINDRES} -i ${FILE} -O rc
    OUTPUT_VARIABLE rc ERROR_VARIABLE error RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NAME} has no readable resources: ${error}")
endif()

function(expect what pattern)
    if(NOT rc MATCHES "${pattern}")
        message(FATAL_ERROR "${NAME}: ${what} not found (expected to match '${pattern}')")
    endif()
endfunction()

string(REPLACE "." ", " numbers "${VERSION}")
expect("file version ${VERSION}" "FILEVERSION ${numbers}, 0\n")
expect("product version ${VERSION}" "PRODUCTVERSION ${numbers}, 0\n")
expect("FileVersion string" "VALUE \"FileVersion\", \"${VERSION}\"")
expect("ProductVersion string" "VALUE \"ProductVersion\", \"${VERSION}\"")
expect("OriginalFilename" "VALUE \"OriginalFilename\", \"${NAME}\"")
expect("FileDescription" "VALUE \"FileDescription\", \"[^\"]+\"")
if(EXECUTION_LEVEL)
    expect("application manifest" "1 24 /\\* RT_MANIFEST \\*/")
    expect("execution level ${EXECUTION_LEVEL}" "requestedExecutionLevel level=\"\"${EXECUTION_LEVEL}\"\"")
endif()
message(STATUS "resources of ${NAME} are as expected")
