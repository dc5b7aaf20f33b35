# `cpack` packs the whole installation of a Windows build into one zip (the
# windows-zip and windows64-zip package presets). The Debian packages are
# built from debian/ by dpkg-buildpackage (scripts/dist-debian.sh).
set(CPACK_PACKAGE_NAME tarv)
set(CPACK_PACKAGE_VENDOR "The Tarv authors")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    # One zip per kind of host process: x86 (32-bit) or x64 (64-bit).
    set(CPACK_PACKAGE_FILE_NAME tarv-${PROJECT_VERSION}-windows-${TARV_WINDOWS_ARCH})
    set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
    include(CPack)
endif()
