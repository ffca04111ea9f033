# Makes a plug-in binary export its format's entry points and nothing else. JUCE compiles its own
# code and ours with hidden visibility, but what comes from headers still leaves the binary
# exported: libstdc++'s typeinfo and inline variables keep default visibility whatever the
# compiler is told. Hosts that load plug-ins with global symbol binding could then hand one
# plug-in another's definitions, as they could with BinaryData, whose names every JUCE plug-in shares.
function(vellomar_export_only target)
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}-exports.map")
    list(JOIN ARGN ";\n        " entry_points)
    file(CONFIGURE OUTPUT "${script}" CONTENT "{\n    global:\n        ${entry_points};\n    local:\n        *;\n};\n")

    target_link_options(${target} PRIVATE "LINKER:--version-script=${script}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${script}")
    # The export check in the host tests reads the list from here.
    set_property(TARGET ${target} PROPERTY VELLOMAR_EXPORTED_SYMBOLS ${ARGN})
endfunction()
