# `cpack` packs what the install rules give: on Linux one Debian package per
# install component (install.cmake names them), on Windows one zip of the
# whole installation. The deb and windows-zip package presets run it.
set(CPACK_PACKAGE_NAME tarv)
set(CPACK_PACKAGE_VENDOR "The Tarv authors")
set(CPACK_PACKAGE_CONTACT "The Tarv authors")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    # One zip per kind of host process: x86 (32-bit) or x64 (64-bit).
    set(CPACK_PACKAGE_FILE_NAME tarv-${PROJECT_VERSION}-windows-${TARV_WINDOWS_ARCH})
    set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_ALL ${TARV_COMPONENTS})
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    # Each package's description starts with its own summary line; CPack
    # puts the project's summary before it unless that is CPack's default.
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
    set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # libtarv1 tells dpkg-shlibdeps what a program linked to libtarv.so.1
    # depends on.
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(tarv_deb_version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")

    set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${TARV_runtime_PACKAGE})
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
    set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "Text cipher library: Sorvane enciphers or deciphers a text in place
The shared library that host programs load. Sorvane substitutes the digits,
capital letters and space of a text under a 32-position key; every other
byte passes through. It is not modern encryption: whoever knows some plain
text can work out the key, and it detects neither a changed text nor a
wrong key.")

    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${TARV_development_PACKAGE})
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${TARV_runtime_PACKAGE} (= ${tarv_deb_version})")
    set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "Text cipher library: header, static library and build files
tarv.h, the libtarv.so link, the static libtarv.a, the CMake package
(find_package(Tarv)) and tarv.pc for pkg-config.")

    set(CPACK_DEBIAN_TOOL_PACKAGE_NAME ${TARV_tool_PACKAGE})
    set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_TOOL_DESCRIPTION "Text cipher tool: encipher and decipher files as the Tarv library does
tarv enciphers and deciphers files and streams exactly as one Sorvane call
over the whole input would, and provisions and checks the default key in
${TARV_DEFAULT_KEY_DIR}. With its man page and bash completion.")
endif()
include(CPack)
