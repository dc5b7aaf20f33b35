# Windows resources of the built files: a version resource with the
# project's version, and an application manifest for programs.

# tarv_add_version_resource(<target> <file name> <description> <VFT_DLL|VFT_APP>)
function(tarv_add_version_resource target file description type)
    set(TARV_RC_FILE ${file})
    get_filename_component(TARV_RC_NAME ${file} NAME_WE)
    set(TARV_RC_DESCRIPTION ${description})
    set(TARV_RC_FILE_TYPE ${type})
    set(rc ${CMAKE_BINARY_DIR}/resources/${file}.rc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
endfunction()

# tarv_add_manifest(<target> <manifest file>): resource 1 of type
# RT_MANIFEST (24), the one Windows reads when it starts the program.
function(tarv_add_manifest target manifest)
    get_filename_component(manifest ${manifest} ABSOLUTE)
    set(rc ${CMAKE_BINARY_DIR}/resources/${target}.manifest.rc)
    file(WRITE ${rc}.in "1 24 \"${manifest}\"\n")
    configure_file(${rc}.in ${rc} COPYONLY)
    target_sources(${target} PRIVATE ${rc})
    set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${manifest})
endfunction()
