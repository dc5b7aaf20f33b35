# Run by ctest before its tests (TEST_INCLUDE_FILES): one test of the
# TARV_KERNEL setting for every kernel name that tarv_kernel_names prints,
# then unset, unknown and a name in the wrong case. The names are read again
# only when the program is newer than the list kept of them.
# Given: names_program, test_program, emulator, names_file, cmake.
# Without the names, one test that fails says so.
if(NOT EXISTS "${names_program}")
    add_test(tarv_kernel_setting_NAMES_NOT_BUILT "${cmake}" -E false)
    return()
endif()
if(NOT EXISTS "${names_file}" OR "${names_program}" IS_NEWER_THAN "${names_file}")
    execute_process(COMMAND ${emulator} "${names_program}"
        OUTPUT_VARIABLE names RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        add_test(tarv_kernel_setting_NAMES_NOT_PRINTED "${cmake}" -E false)
        return()
    endif()
    file(WRITE "${names_file}" "${names}")
endif()
file(STRINGS "${names_file}" names)
list(GET names 0 first)
string(TOUPPER "${first}" wrong_case)
foreach(setting IN LISTS names ITEMS unset ${wrong_case} fastest)
    add_test(tarv_kernel_setting_${setting} ${emulator} "${test_program}")
    if(setting STREQUAL "unset")
        set_tests_properties(tarv_kernel_setting_${setting} PROPERTIES ENVIRONMENT_MODIFICATION TARV_KERNEL=unset:)
    else()
        set_tests_properties(tarv_kernel_setting_${setting} PROPERTIES ENVIRONMENT TARV_KERNEL=${setting})
    endif()
endforeach()
