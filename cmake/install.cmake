# `cmake --install <build> --prefix P` puts the library, its header, the tool,
# a CMake package (find_package(Tarv CONFIG) -> Tarv::tarv, Tarv::tarv_static)
# and tarv.pc under P. Every installed file finds the others relative to
# itself, so the installed tree may be moved; only an installation into /usr,
# the system's own, names its folders in full.
#
# Each file belongs to one component; debian/rules installs each of the
# first three into its Debian package:
#   runtime      libtarv1     the shared library under its SONAME, /etc/tarv
#   development  libtarv-dev  tarv.h, the libtarv.so link, libtarv.a, the
#                             CMake package, tarv.pc, Sorvane(3)
#   tool         tarv         the tool, its man page and bash and zsh completions
#   licence                   LICENSE, which the Debian packages carry in
#                             their copyright file instead
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TARV_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tarv)

install(TARGETS tarv EXPORT TarvTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
if(TARGET tarv_static)
    install(TARGETS tarv_static EXPORT TarvTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
endif()
install(FILES ${TARV_INCLUDE_DIR}/tarv.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
if(WIN32)
    # Beside the GNU import library Tarv.dll.a: Tarv.lib for MSVC-ABI linkers.
    install(FILES ${TARV_MSVC_IMPORT_LIBRARY} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
endif()
# On Windows the tool lands beside Tarv.dll, so both look for the same Tarv.key.
install(TARGETS tarv_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)

install(EXPORT TarvTargets NAMESPACE Tarv:: FILE TarvTargets.cmake DESTINATION ${TARV_INSTALL_CMAKEDIR}
    COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TarvConfig.cmake.in
    ${CMAKE_BINARY_DIR}/package/TarvConfig.cmake
    INSTALL_DESTINATION ${TARV_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/TarvConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/TarvConfig.cmake ${CMAKE_BINARY_DIR}/package/TarvConfigVersion.cmake
    DESTINATION ${TARV_INSTALL_CMAKEDIR} COMPONENT development)

# tarv.pc in two forms: one that finds the prefix from the file's own folder,
# and one for /usr, whose system folders pkg-config then leaves out, so that
# it prints -ltarv alone. The installation's prefix picks one.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    message(FATAL_ERROR "tarv.pc needs CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR relative to the prefix")
endif()
if(WIN32)
    set(TARV_PC_LIBRARY Tarv)
else()
    set(TARV_PC_LIBRARY tarv)
endif()
file(RELATIVE_PATH pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
set(TARV_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarv.pc.in ${CMAKE_BINARY_DIR}/package/relocatable/tarv.pc @ONLY)
set(TARV_PC_PREFIX /usr)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarv.pc.in ${CMAKE_BINARY_DIR}/package/system/tarv.pc @ONLY)
install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
        set(tarv_pc_form system)
    else()
        set(tarv_pc_form relocatable)
    endif()
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\" TYPE FILE
        FILES \"${CMAKE_BINARY_DIR}/package/\${tarv_pc_form}/tarv.pc\")
    " COMPONENT development)

if(NOT WIN32)
    install(FILES ${TARV_INSTALLED_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
    install(FILES ${TARV_BASH_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME tarv COMPONENT tool)
    install(FILES ${TARV_ZSH_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT tool)
    install(FILES ${TARV_INSTALLED_LIBRARY_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development)
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)
    # The folder of the default key, empty (`tarv keygen` writes the key), in
    # an installation into /usr; elsewhere keygen creates it when needed.
    get_filename_component(key_dir_parent ${TARV_DEFAULT_KEY_DIR} DIRECTORY)
    get_filename_component(key_dir_name ${TARV_DEFAULT_KEY_DIR} NAME)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/package/key-folder/${key_dir_name})
    install(CODE "
        if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
            file(INSTALL DESTINATION \"${key_dir_parent}\" TYPE DIRECTORY
                FILES \"${CMAKE_BINARY_DIR}/package/key-folder/${key_dir_name}\"
                DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        endif()
        " COMPONENT runtime)
else()
    # README.txt names this zip's width and the other zip's.
    if(TARV_WINDOWS_ARCH STREQUAL "x64")
        set(TARV_OTHER_ARCH x86)
        set(TARV_OTHER_BITS 32)
        set(TARV_DOTNET_PROCESS "an x64 process (platform target x64, or AnyCPU without \"Prefer 32-bit\")")
    else()
        set(TARV_OTHER_ARCH x64)
        set(TARV_OTHER_BITS 64)
        set(TARV_DOTNET_PROCESS "an x86 process (platform target x86, or AnyCPU with \"Prefer 32-bit\")")
    endif()
    configure_file(${PROJECT_SOURCE_DIR}/cmake/windows-README.txt ${CMAKE_BINARY_DIR}/package/README.txt
        @ONLY NEWLINE_STYLE CRLF)
    configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/package/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${CMAKE_BINARY_DIR}/package/README.txt ${CMAKE_BINARY_DIR}/package/LICENSE.txt
        DESTINATION . COMPONENT runtime)
    # The host that README.txt's steps build.
    configure_file(${PROJECT_SOURCE_DIR}/examples/windows/host.c ${CMAKE_BINARY_DIR}/package/host.c
        @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${CMAKE_BINARY_DIR}/package/host.c DESTINATION examples COMPONENT runtime)
endif()
