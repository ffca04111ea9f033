# Runs the build's corrections of JUCE (cmake/JucePatches.cmake, in script mode) on copies of
# JUCE's files under WORK_DIR, in the three cases a JUCE can present: as installed, where every
# patch applies; with a correction already made, where that file comes from JUCE; and with a file
# changed where a patch looks, where the configure stops and names the patch and the file.
#   cmake -DSOURCE_DIR=<repository> -DJUCE_MODULES_DIR=<JUCE's modules> -DWORK_DIR=<dir> -P JucePatchesCheck.cmake

cmake_minimum_required(VERSION 3.22)

set(juce "${WORK_DIR}/juce")
set(out "${WORK_DIR}/out")
set(overlay "${out}/modules")
set(common_header "juce_audio_processors/format_types/juce_VST3Common.h")
set(vst3_wrapper "juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp")
set(copied_as_is "juce_audio_plugin_client/juce_audio_plugin_client.h")
set(standalone_window "juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h")

file(REMOVE_RECURSE "${WORK_DIR}")
file(COPY "${JUCE_MODULES_DIR}/juce_audio_plugin_client" DESTINATION "${juce}")
file(COPY "${JUCE_MODULES_DIR}/${common_header}" DESTINATION "${juce}/juce_audio_processors/format_types")
file(GLOB patches "${SOURCE_DIR}/cmake/juce-patches/*.patch")
list(LENGTH patches patch_count)

# Sets result and output, the latter on one line: CMake wraps the text of its errors.
macro(run_patches)
    execute_process(COMMAND "${CMAKE_COMMAND}" "-DJUCE_MODULES_DIR=${juce}"
                            "-DPATCHES_DIR=${SOURCE_DIR}/cmake/juce-patches" "-DWORK_DIR=${out}"
                            -P "${SOURCE_DIR}/cmake/JucePatches.cmake"
                    RESULT_VARIABLE result
                    OUTPUT_VARIABLE output
                    ERROR_VARIABLE output)
    string(REGEX REPLACE "[ \n]+" " " output "${output}")
endmacro()

function(fail case text)
    message(FATAL_ERROR "${case}: ${text}\nOutput: ${output}")
endfunction()

function(replace_once file from to)
    file(READ "${juce}/${file}" content)
    string(FIND "${content}" "${from}" first)
    string(FIND "${content}" "${from}" last REVERSE)

    if(first EQUAL -1 OR NOT first EQUAL last)
        message(FATAL_ERROR "${file} does not have \"${from}\" exactly once; update this check.")
    endif()

    string(REPLACE "${from}" "${to}" content "${content}")
    file(WRITE "${juce}/${file}" "${content}")
endfunction()

set(case "JUCE as installed")
run_patches()
string(REGEX MATCHALL "JUCE correction [^ ]+\\.patch: applied to" applied "${output}")
list(LENGTH applied applied_count)

if(NOT result EQUAL 0 OR NOT applied_count EQUAL patch_count)
    fail("${case}" "every patch should apply")
endif()

file(READ "${overlay}/${common_header}" content)
if(NOT content MATCHES "const auto& mapping = map\\[busIndex\\];")
    fail("${case}" "the overlay's ${common_header} is not corrected")
endif()

file(GLOB_RECURSE installed_module RELATIVE "${juce}" "${juce}/juce_audio_plugin_client/*")
file(GLOB_RECURSE copied_module RELATIVE "${overlay}" "${overlay}/juce_audio_plugin_client/*")
if(NOT installed_module STREQUAL copied_module)
    fail("${case}" "the overlay should hold the whole plug-in client module")
endif()

# Reconfiguring rewrites nothing, so that it rebuilds nothing.
execute_process(COMMAND touch --date=@946684800 "${overlay}/${vst3_wrapper}" "${overlay}/${copied_as_is}"
                COMMAND_ERROR_IS_FATAL ANY)
run_patches()

foreach(file IN ITEMS "${vst3_wrapper}" "${copied_as_is}")
    file(TIMESTAMP "${overlay}/${file}" written "%s" UTC)

    if(NOT result EQUAL 0 OR NOT written EQUAL 946684800)
        fail("${case}, configured again" "${file} in the overlay was written again")
    endif()
endforeach()

# JUCE's own line endings are kept, as a JUCE with the correction would have them.
set(case "A correction already in JUCE")
replace_once("${common_header}" "const auto mapping = map[busIndex];" "const auto& mapping = map[busIndex];")
run_patches()

if(NOT result EQUAL 0 OR NOT output MATCHES "JUCE correction [^ ]+\\.patch: already in JUCE's ${common_header};")
    fail("${case}" "the correction should be found in JUCE")
endif()

if(EXISTS "${overlay}/${common_header}")
    fail("${case}" "the overlay still has the copy of ${common_header} that an earlier run corrected")
endif()

if(NOT EXISTS "${overlay}/${vst3_wrapper}")
    fail("${case}" "the other corrections should still apply")
endif()

set(case "A JUCE that a patch does not fit")
replace_once("${standalone_window}" "    void reloadPluginState()" "    void reloadStoredPluginState()")
run_patches()

if(result EQUAL 0 OR NOT output MATCHES "JUCE correction [^ ]+\\.patch does not apply cleanly to ${standalone_window} ")
    fail("${case}" "the configure should stop, naming the patch and the file")
endif()
