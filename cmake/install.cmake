# `cmake --install <build> --prefix P` puts the library, its header, the tool,
# a CMake package (find_package(Tarv CONFIG) -> Tarv::tarv) and tarv.pc under
# P. Every installed file finds the others relative to itself, so the
# installed tree may be moved.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TARV_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tarv)

install(TARGETS tarv EXPORT TarvTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${TARV_INCLUDE_DIR}/tarv.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(WIN32)
    # Beside the GNU import library Tarv.dll.a: Tarv.lib for MSVC-ABI linkers.
    install(FILES ${TARV_MSVC_IMPORT_LIBRARY} DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
# On Windows the tool lands beside Tarv.dll, so both look for the same Tarv.key.
install(TARGETS tarv_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(EXPORT TarvTargets NAMESPACE Tarv:: FILE TarvTargets.cmake DESTINATION ${TARV_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TarvConfig.cmake.in
    ${CMAKE_BINARY_DIR}/package/TarvConfig.cmake
    INSTALL_DESTINATION ${TARV_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/TarvConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/TarvConfig.cmake ${CMAKE_BINARY_DIR}/package/TarvConfigVersion.cmake
    DESTINATION ${TARV_INSTALL_CMAKEDIR})

# pkg-config finds the prefix from the .pc file's own folder.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    message(FATAL_ERROR "tarv.pc needs CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR relative to the prefix")
endif()
file(RELATIVE_PATH TARV_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" TARV_PC_TO_PREFIX "${TARV_PC_TO_PREFIX}")
if(WIN32)
    set(TARV_PC_LIBRARY Tarv)
else()
    set(TARV_PC_LIBRARY tarv)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarv.pc.in ${CMAKE_BINARY_DIR}/package/tarv.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/tarv.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# A fresh project built against a moved installation, both ways. Skipped in
# sanitizer builds, whose library needs the sanitizer runtime in the program.
if(BUILD_TESTING AND NOT TARV_SANITIZE)
    set(consumer_toolchain "")
    if(CMAKE_TOOLCHAIN_FILE)
        get_filename_component(consumer_toolchain ${CMAKE_TOOLCHAIN_FILE} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
    endif()
    add_test(NAME tarv_package_consumer
        COMMAND bash ${PROJECT_SOURCE_DIR}/tests/package/check.sh
            ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/package-check ${CMAKE_C_COMPILER} "${consumer_toolchain}")
    set_tests_properties(tarv_package_consumer PROPERTIES TIMEOUT 600)
endif()
