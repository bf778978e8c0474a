# Export lists and symbol-versioned binding of the fiscal libraries.
#
# Each fiscal library (the three builds of the fiscal-printer library, the two driver libraries
# and the suite's fiscal_kl) exports a fixed list of names with C linkage, kept one a line in its
# exports.txt.  The builds export the same names, and the libraries import each other by name in
# cycles, so every library puts its exports in a version node of its own (FISCAL_DF30, ...): a
# reference is recorded with the node of the library it was linked against, and the dynamic
# loader binds it only to that library, never to the first library in the process that happens
# to define the name.  Everything not listed stays local to the library.
#
# The cycles (a build needs its driver, the driver calls back into the build) are broken at link
# time by link stubs: a library with the same file name, node and names but empty bodies, built
# into lib/stubs, which the loader never finds (it is on no run path).

# The names of an exports.txt ('#' starts a comment, blank lines are skipped).
function(fiscal_read_exports file out)
    file(STRINGS ${file} lines)
    set(names)
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "#.*" "" line "${line}")
        string(STRIP "${line}" line)
        if(line)
            list(APPEND names ${line})
        endif()
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    set(${out} ${names} PARENT_SCOPE)
endfunction()

# Gives a shared library target its version node: the linker version script made from the names
# (written only when it changes), and -Bsymbolic so that the library's calls to its own exports
# stay inside it.
function(fiscal_versioned target node names)
    list(JOIN names ";\n    " body)
    set(map ${CMAKE_BINARY_DIR}/fiscal/${target}.map)
    file(CONFIGURE OUTPUT ${map} CONTENT "${node} {\n  global:\n    ${body};\n  local: *;\n};\n")
    target_link_options(${target} PRIVATE "LINKER:--version-script=${map}" "LINKER:-Bsymbolic")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        # The exports are C names with the runtime's calling convention (Value f(Args&)).
        target_compile_options(${target} PRIVATE -Wno-return-type-c-linkage)
    endif()
endfunction()

# A link stub of a library: the same file name, node and names, empty bodies, in lib/stubs.
# `importer` links against the stub instead of the library (which is not built yet).
function(fiscal_link_stub library node names importer)
    set(src "// Link stub of ${library}: generated from its export list.\n")
    foreach(n IN LISTS names)
        string(APPEND src "extern \"C\" void ${n}() {}\n")
    endforeach()
    set(stub ${library}_stub)
    if(NOT TARGET ${stub})
        file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/fiscal/${stub}.cpp CONTENT "${src}")
        add_library(${stub} SHARED ${CMAKE_BINARY_DIR}/fiscal/${stub}.cpp)
        set_target_properties(${stub} PROPERTIES OUTPUT_NAME ${library}
            LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib/stubs)
        fiscal_versioned(${stub} ${node} "${names}")
    endif()
    add_dependencies(${importer} ${stub})
    target_link_options(${importer} PRIVATE "$<TARGET_FILE:${stub}>")
endfunction()
