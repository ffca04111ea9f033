# Debian's JUCE 7.0.5 VST3 wrapper copies each input bus's channel mapping, which holds a
# std::vector, on every process call (ClientBufferMapperData::setUpInputChannels), so every block
# allocates and frees on the host's audio thread. Later JUCE releases take a reference there.
#
# While the installed header still makes that copy, the VST3 target compiles against a copy of the
# header generated here with that one line taking a reference, found ahead of JUCE's modules. The
# wrapper is the only code in the VST3 binary that includes the header: it includes it by its
# module path, which the include path redirects. JUCE's VST3 hosting includes it by a relative
# name that no include path can redirect, but the plug-in hosts no VST3s, so that code is not
# compiled into it.
function(vellomar_take_vst3_channel_mappings_by_reference target)
    set(header "juce_audio_processors/format_types/juce_VST3Common.h")
    set(installed "${JUCE_MODULES_DIR}/${header}")
    set(copying_line "const auto mapping = map[busIndex];")
    set(reference_line "const auto& mapping = map[busIndex];")

    if(NOT EXISTS "${installed}")
        message(FATAL_ERROR "JUCE's ${header} is not at ${installed}; the VST3 wrapper's per-block "
                            "allocation cannot be checked for.")
    endif()

    # A JUCE upgrade re-runs the check.
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${installed}")
    file(READ "${installed}" content)
    string(FIND "${content}" "${copying_line}" first_copy)
    string(FIND "${content}" "${copying_line}" last_copy REVERSE)

    if(first_copy EQUAL -1)
        string(FIND "${content}" "${reference_line}" reference)

        if(reference EQUAL -1)
            message(FATAL_ERROR
                "${installed} has neither the line that copies a channel mapping on every block "
                "(\"${copying_line}\", as in JUCE 7.0.5) nor the one that takes it by reference "
                "(\"${reference_line}\", as in later JUCE) in ClientBufferMapperData::setUpInputChannels. "
                "Check whether this JUCE still allocates there on every block and update "
                "${CMAKE_CURRENT_FUNCTION_LIST_FILE} to match.")
        endif()

        message(STATUS "JUCE's VST3 wrapper takes channel mappings by reference; using its header as installed")
        return()
    endif()

    if(NOT first_copy EQUAL last_copy)
        message(FATAL_ERROR "${installed} has \"${copying_line}\" more than once, where JUCE 7.0.5 has it "
                            "once; check which of them copy a channel mapping on every block and update "
                            "${CMAKE_CURRENT_FUNCTION_LIST_FILE} to match.")
    endif()

    string(REPLACE "${copying_line}" "${reference_line}" corrected "${content}")
    set(corrected_modules "${CMAKE_CURRENT_BINARY_DIR}/juce-corrected-modules")
    set(output "${corrected_modules}/${header}")

    # Written only when it changes, so that reconfiguring does not rebuild the wrapper. CMake reads
    # the header with Unix line endings; otherwise the copy differs from it in that line alone.
    file(WRITE "${output}.new"
         "// Generated from ${installed} by ${CMAKE_CURRENT_FUNCTION_LIST_FILE}:\n"
         "// the same header, with \"${copying_line}\" taking a reference.\n"
         "${corrected}")
    file(COPY_FILE "${output}.new" "${output}" ONLY_IF_DIFFERENT)
    file(REMOVE "${output}.new")

    target_include_directories(${target} BEFORE PRIVATE "${corrected_modules}")
    message(STATUS "JUCE's VST3 wrapper copies a channel mapping on every block; ${target} uses ${output}")
endfunction()
