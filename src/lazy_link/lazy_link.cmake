# Libraries that only some modes need are not loaded at start: the program calls them through link stubs
# generated from the functions each library exports, and a mode loads what it needs when it starts
# (lazy_library.h). Included by the top CMakeLists.txt before the modules, which link with
# kinora_link_lazily() instead of linking the libraries themselves.
#
# Off, or where there are no stubs for the processor, the libraries are linked as usual. The sanitizer trees
# link them too: loaded by dlopen, GLib's and WebKit's thread-local data is allocated per thread at run
# time, and GCC 12's LeakSanitizer crashes scanning it at exit ("Tracer caught signal 11").
if(KINORA_SANITIZE)
    set(KINORA_LAZY_LINK OFF)
    message(STATUS "Sanitizer tree: the program links every library")
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    option(KINORA_LAZY_LINK "Load the window and updater libraries only when a mode needs them" ON)
else()
    set(KINORA_LAZY_LINK OFF)
    message(STATUS "No link stubs for ${CMAKE_SYSTEM_PROCESSOR}: the program links every library")
endif()
if(KINORA_LAZY_LINK)
    enable_language(ASM)
endif()

set(kinora_lazy_dir ${CMAKE_CURRENT_LIST_DIR})
set(kinora_lazy_generated ${CMAKE_BINARY_DIR}/generated/lazy_link)
set_property(GLOBAL PROPERTY kinora_lazy_names "")

add_library(kinora_lazy_link STATIC ${kinora_lazy_dir}/lazy_library.cpp ${kinora_lazy_generated}/libraries.cpp)
target_compile_options(kinora_lazy_link PRIVATE ${kinora_warnings})
target_link_libraries(kinora_lazy_link PUBLIC kinora_core ${CMAKE_DL_LIBS})
if(KINORA_LAZY_LINK)
    target_sources(kinora_lazy_link PRIVATE ${kinora_lazy_dir}/first_call_x86_64.s)
    # The stubs nobody calls stay out of the program, and so do their slots: the loader's references to
    # the start and end of the slot sections keep none of them alive.
    target_link_options(kinora_lazy_link INTERFACE "LINKER:--gc-sections" "LINKER:-z,start-stop-gc")
endif()

# The link stubs of the functions one library file exports, as the library kinora_lazy_<name>; after the
# file, the target that builds it when it is built here.
function(kinora_lazy_stubs name library)
    set(stubs ${kinora_lazy_generated}/${name}_stubs.s)
    add_custom_command(OUTPUT ${stubs}
        COMMAND ${CMAKE_COMMAND} -DLIBRARY=${library} -DNAME=${name} -DNM=${CMAKE_NM}
                -DOUTPUT=${stubs} -P ${kinora_lazy_dir}/make_stubs.cmake
        DEPENDS ${library} ${ARGN} ${kinora_lazy_dir}/make_stubs.cmake
        COMMENT "Link stubs for ${name}"
        VERBATIM)
    add_library(kinora_lazy_${name} STATIC ${stubs})
    target_link_libraries(kinora_lazy_${name} PUBLIC kinora_lazy_link)
endfunction()

# One lazily loaded library: the name modules use, its soname, what an error calls it, its Debian package.
function(kinora_lazy_library name soname title package)
    set_property(GLOBAL APPEND PROPERTY kinora_lazy_names ${name})
    set_property(GLOBAL PROPERTY kinora_lazy_${name} "${soname}|${title}|${package}")
    if(NOT KINORA_LAZY_LINK)
        return()
    endif()
    find_library(kinora_lazy_path_${name} NAMES ${soname} REQUIRED)
    kinora_lazy_stubs(${name} ${kinora_lazy_path_${name}})
endfunction()

# Links `target` against the lazily loaded libraries named, taking only the headers and compile flags of
# `imported` (a pkg-config or find_package target); with lazy linking off, links `imported` itself.
function(kinora_link_lazily target imported)
    if(NOT KINORA_LAZY_LINK)
        # The loader stays: modes still load what they need first, which only checks it is there.
        target_link_libraries(${target} PRIVATE ${imported} PUBLIC kinora_lazy_link)
        return()
    endif()
    # The compile side only: what the imported target and the targets it links bring.
    set(pending ${imported})
    set(seen "")
    while(pending)
        list(POP_FRONT pending current)
        if(current IN_LIST seen OR NOT TARGET ${current})
            continue()
        endif()
        list(APPEND seen ${current})
        get_target_property(includes ${current} INTERFACE_INCLUDE_DIRECTORIES)
        get_target_property(options ${current} INTERFACE_COMPILE_OPTIONS)
        get_target_property(definitions ${current} INTERFACE_COMPILE_DEFINITIONS)
        get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
        if(includes)
            target_include_directories(${target} SYSTEM PRIVATE ${includes})
        endif()
        if(options)
            target_compile_options(${target} PRIVATE ${options})
        endif()
        if(definitions)
            target_compile_definitions(${target} PRIVATE ${definitions})
        endif()
        if(links)
            list(APPEND pending ${links})
        endif()
    endwhile()
    foreach(name IN LISTS ARGN)
        target_link_libraries(${target} PUBLIC kinora_lazy_${name})
    endforeach()
endfunction()

# The descriptors and the header that names them, once every library is declared.
function(kinora_write_lazy_libraries)
    get_property(names GLOBAL PROPERTY kinora_lazy_names)
    string(CONCAT header "// Generated by src/lazy_link/lazy_link.cmake from the kinora_lazy_library() lines.\n#pragma once\n\n"
        "#include \"lazy_link/lazy_library.h\"\n\nnamespace kinora {\n\n")
    string(CONCAT source "// Generated by src/lazy_link/lazy_link.cmake from the kinora_lazy_library() lines.\n"
        "#include \"lazy_link/libraries.h\"\n\nnamespace kinora {\n\n")
    set(refs "")
    foreach(name IN LISTS names)
        get_property(entry GLOBAL PROPERTY kinora_lazy_${name})
        string(REPLACE "|" ";" entry "${entry}")
        list(GET entry 0 soname)
        list(GET entry 1 title)
        list(GET entry 2 package)
        # C names: the stubs point at them from assembly. The linker marks where the library's slots lie;
        # with no stub kept (or none made) both marks are null.
        string(APPEND header "extern \"C\" LazyLibrary kinora_lazy_library_${name};\n")
        set(slots kinora_lazy_slots_${name})
        string(APPEND source "extern \"C\" {\n"
            "extern LazySlot __start_${slots}[] __attribute__((weak, visibility(\"hidden\")));\n"
            "extern LazySlot __stop_${slots}[] __attribute__((weak, visibility(\"hidden\")));\n"
            "LazyLibrary kinora_lazy_library_${name}{\"${soname}\", \"${title}\", \"${package}\", "
            "__start_${slots}, __stop_${slots}};\n}\n")
        string(APPEND refs "inline LazyLibrary& ${name} = kinora_lazy_library_${name};\n")
    endforeach()
    list(TRANSFORM names PREPEND "&kinora_lazy_library_" OUTPUT_VARIABLE pointers)
    list(JOIN pointers ", " pointers)
    string(APPEND header "\nnamespace lazy {\n${refs}\n// Every one, for checks that none is loaded.\n"
        "inline LazyLibrary* const all[] = {${pointers}};\n}  // namespace lazy\n\n}  // namespace kinora\n")
    string(APPEND source "\n}  // namespace kinora\n")
    file(CONFIGURE OUTPUT ${kinora_lazy_generated}/libraries.h CONTENT "${header}" @ONLY)
    file(CONFIGURE OUTPUT ${kinora_lazy_generated}/libraries.cpp CONTENT "${source}" @ONLY)
endfunction()
