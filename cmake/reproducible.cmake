# Two builds of one commit give the same bytes wherever the source and the
# build folders are: paths in debug information, __FILE__ and assertions
# are written relative to them, archives carry no dates, owners or modes,
# and the PE header of Tarv.dll and tarv.exe no link time.
# The build folder is named last, so that a build folder inside the source
# folder maps to "." rather than to its path in the source.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
foreach(language C CXX)
    set(CMAKE_${language}_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${language}_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${language}_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")
endforeach()
if(MINGW)
    add_link_options(-Wl,--no-insert-timestamp)
endif()
