# The build's corrections of the installed JUCE, all in one place: each is a unified diff in
# cmake/juce-patches, applied in the order of the file names, with its paths relative to JUCE's
# modules directory under a/ and b/. The text above a patch's first "---" line says what it
# corrects, why, and which JUCE release it was made against.
#
# Configure copies the files the patches change into a staging tree, with Unix line endings
# (Debian's JUCE has Windows ones, JUCE's own repository Unix ones), and applies the patches there
# without fuzz. A patch that applies in reverse is already in the installed JUCE, which then builds
# from its own file; a patch that applies neither way stops the configure. The corrected files,
# and the rest of any module whose files include one another by relative path, go into an overlay
# of JUCE's modules directory in the build tree. Files there are written only when they change, so
# reconfiguring rebuilds nothing, and whatever an earlier configure left there and is no longer
# needed is removed, since it would still be found first.
#
# Also runs as a script, which the build's own check of this mechanism uses:
#   cmake -DJUCE_MODULES_DIR=<dir> -DPATCHES_DIR=<dir> -DWORK_DIR=<dir> -P JucePatches.cmake

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    cmake_minimum_required(VERSION 3.22)
endif()

set(_vellomar_juce_patches_dir "${CMAKE_CURRENT_LIST_DIR}/juce-patches")

# Modules whose files include one another by relative path: a correction of any of their files
# takes a copy of the whole module, so that a file never includes its neighbour from JUCE.
set(_vellomar_juce_whole_modules juce_audio_plugin_client)

# Applies the patches, in the order given, to copies of JUCE's files under work_dir and fills the
# overlay, work_dir/modules. Sets, in the caller's scope: <prefix>_OVERLAY, the overlay's directory;
# <prefix>_CHANGED, the files (relative to the modules directory) that a patch corrected;
# <prefix>_WHOLE_MODULES, the modules copied whole; <prefix>_INPUTS, every file the result
# depends on.
function(_vellomar_patch_juce prefix modules_dir work_dir)
    set(patches ${ARGN})

    find_program(VELLOMAR_PATCH_PROGRAM patch)
    if(NOT VELLOMAR_PATCH_PROGRAM)
        message(FATAL_ERROR "GNU patch, with which the build corrects JUCE, is not installed; "
                            "tools/install-deps.sh installs it.")
    endif()

    set(staging "${work_dir}/staging")
    set(overlay "${work_dir}/modules")
    file(REMOVE_RECURSE "${staging}")
    set(inputs ${patches})
    set(changed)

    foreach(patch_file IN LISTS patches)
        get_filename_component(patch_name "${patch_file}" NAME)
        file(STRINGS "${patch_file}" new_file_lines REGEX "^\\+\\+\\+ ")
        set(files)

        foreach(line IN LISTS new_file_lines)
            if(NOT line MATCHES "^\\+\\+\\+ b/([^\t]+)")
                message(FATAL_ERROR "${patch_file}: \"${line}\" does not name a file as b/<its path "
                                    "in JUCE's modules directory>.")
            endif()

            set(file "${CMAKE_MATCH_1}")
            set(installed "${modules_dir}/${file}")
            list(APPEND files "${file}")

            if(NOT EXISTS "${installed}")
                message(FATAL_ERROR "${patch_file} corrects ${file}, which this JUCE does not have "
                                    "(no ${installed}).")
            endif()

            if(NOT EXISTS "${staging}/${file}")
                file(READ "${installed}" content)
                string(REPLACE "\r\n" "\n" content "${content}")
                file(WRITE "${staging}/${file}" "${content}")
                list(APPEND inputs "${installed}")
            endif()
        endforeach()

        if(NOT files)
            message(FATAL_ERROR "${patch_file} names no file to correct.")
        endif()

        list(JOIN files ", " file_names)
        set(patch_args --strip=1 --fuzz=0 --forward --directory "${staging}" --input "${patch_file}")
        execute_process(COMMAND "${VELLOMAR_PATCH_PROGRAM}" --dry-run ${patch_args}
                        INPUT_FILE /dev/null
                        RESULT_VARIABLE forward_result
                        OUTPUT_VARIABLE forward_output
                        ERROR_VARIABLE forward_output)

        if(forward_result EQUAL 0)
            execute_process(COMMAND "${VELLOMAR_PATCH_PROGRAM}" --quiet --no-backup-if-mismatch ${patch_args}
                            INPUT_FILE /dev/null
                            RESULT_VARIABLE result
                            OUTPUT_VARIABLE output
                            ERROR_VARIABLE output)

            if(NOT result EQUAL 0)
                message(FATAL_ERROR "${patch_file} passed a dry run on ${file_names} but failed to "
                                    "apply:\n${output}")
            endif()

            list(APPEND changed ${files})
            message(STATUS "JUCE correction ${patch_name}: applied to ${file_names}")
            continue()
        endif()

        execute_process(COMMAND "${VELLOMAR_PATCH_PROGRAM}" --dry-run --reverse ${patch_args}
                        INPUT_FILE /dev/null
                        RESULT_VARIABLE reverse_result
                        OUTPUT_QUIET
                        ERROR_QUIET)

        if(reverse_result EQUAL 0)
            message(STATUS "JUCE correction ${patch_name}: already in JUCE's ${file_names}; "
                           "building from the installed file")
        else()
            message(FATAL_ERROR
                "JUCE correction ${patch_name} does not apply cleanly to ${file_names} in "
                "${modules_dir}, and is not already there either. patch says:\n${forward_output}"
                "This JUCE differs from the one the patch was made against (see its header): check "
                "whether it still has the fault the patch describes, then bring ${patch_file} up to "
                "date or remove it.")
        endif()
    endforeach()

    list(REMOVE_DUPLICATES changed)
    set(wanted)
    set(whole_modules)

    foreach(file IN LISTS changed)
        string(REGEX MATCH "^[^/]+" module "${file}")

        if(module IN_LIST _vellomar_juce_whole_modules AND NOT module IN_LIST whole_modules)
            list(APPEND whole_modules "${module}")
            file(GLOB_RECURSE module_files LIST_DIRECTORIES FALSE RELATIVE "${modules_dir}"
                 "${modules_dir}/${module}/*")

            foreach(module_file IN LISTS module_files)
                if(NOT module_file IN_LIST changed)
                    get_filename_component(directory "${overlay}/${module_file}" DIRECTORY)
                    file(MAKE_DIRECTORY "${directory}")
                    file(COPY_FILE "${modules_dir}/${module_file}" "${overlay}/${module_file}" ONLY_IF_DIFFERENT)
                    list(APPEND wanted "${module_file}")
                    list(APPEND inputs "${modules_dir}/${module_file}")
                endif()
            endforeach()
        endif()
    endforeach()

    foreach(file IN LISTS changed)
        get_filename_component(directory "${overlay}/${file}" DIRECTORY)
        file(MAKE_DIRECTORY "${directory}")
        file(COPY_FILE "${staging}/${file}" "${overlay}/${file}" ONLY_IF_DIFFERENT)
        list(APPEND wanted "${file}")
    endforeach()

    file(GLOB_RECURSE present LIST_DIRECTORIES FALSE RELATIVE "${overlay}" "${overlay}/*")

    foreach(file IN LISTS present)
        if(NOT file IN_LIST wanted)
            file(REMOVE "${overlay}/${file}")
        endif()
    endforeach()

    set(${prefix}_OVERLAY "${overlay}" PARENT_SCOPE)
    set(${prefix}_CHANGED ${changed} PARENT_SCOPE)
    set(${prefix}_WHOLE_MODULES ${whole_modules} PARENT_SCOPE)
    set(${prefix}_INPUTS ${inputs} PARENT_SCOPE)
endfunction()

# Corrects JUCE for the format targets of the plug-in whose shared code is shared_code_target:
# they compile the plug-in client's sources from the overlay and find the overlay ahead of JUCE's
# modules on their include path. The shared code itself, which compiles the client's utilities
# (juce_audio_plugin_client_utils), builds from JUCE as installed; no correction touches those.
function(vellomar_build_formats_from_corrected_juce shared_code_target)
    # A patch added or removed, a patch changed, or a JUCE upgrade re-runs this.
    file(GLOB patches CONFIGURE_DEPENDS "${_vellomar_juce_patches_dir}/*.patch")
    list(SORT patches)
    _vellomar_patch_juce(juce "${JUCE_MODULES_DIR}" "${CMAKE_CURRENT_BINARY_DIR}/juce-patches" ${patches})
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${juce_INPUTS})

    if(NOT juce_CHANGED)
        return()
    endif()

    set(kinds AAX AU AUv3 LV2 Standalone Unity VST VST3)

    if(juce_audio_plugin_client IN_LIST juce_WHOLE_MODULES)
        set(installed_prefix "${JUCE_MODULES_DIR}/juce_audio_plugin_client/")
        string(LENGTH "${JUCE_MODULES_DIR}/" installed_prefix_length)

        foreach(kind IN LISTS kinds)
            if(NOT TARGET juce_audio_plugin_client_${kind})
                continue()
            endif()

            get_target_property(sources juce_audio_plugin_client_${kind} INTERFACE_SOURCES)
            set(corrected_sources)

            foreach(source IN LISTS sources)
                string(FIND "${source}" "${installed_prefix}" at)

                if(at EQUAL 0)
                    string(SUBSTRING "${source}" ${installed_prefix_length} -1 relative)
                    set(source "${juce_OVERLAY}/${relative}")
                endif()

                list(APPEND corrected_sources "${source}")
            endforeach()

            if(corrected_sources STREQUAL sources)
                message(FATAL_ERROR "juce_audio_plugin_client_${kind} compiles no source from "
                                    "${installed_prefix}; JUCE's CMake has changed how it adds the "
                                    "plug-in client, and ${CMAKE_CURRENT_FUNCTION_LIST_FILE} must "
                                    "follow it.")
            endif()

            set_property(TARGET juce_audio_plugin_client_${kind} PROPERTY INTERFACE_SOURCES ${corrected_sources})
        endforeach()
    endif()

    # On the format targets themselves: the shared code's include directories, JUCE's modules
    # among them, come first on theirs.
    foreach(kind IN LISTS kinds)
        if(TARGET ${shared_code_target}_${kind})
            target_include_directories(${shared_code_target}_${kind} BEFORE PRIVATE "${juce_OVERLAY}")
        endif()
    endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    file(GLOB patches "${PATCHES_DIR}/*.patch")
    list(SORT patches)
    _vellomar_patch_juce(juce "${JUCE_MODULES_DIR}" "${WORK_DIR}" ${patches})
    message(STATUS "Corrected: ${juce_CHANGED}")
    message(STATUS "Copied whole: ${juce_WHOLE_MODULES}")
endif()
