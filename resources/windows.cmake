# Windows packaging of the Kelvora executable: resources (icon group, version
# block, manifest), the GUI subsystem and the Qt runtime beside the program.
#
#   include(${PROJECT_SOURCE_DIR}/resources/windows.cmake)
#   kelvora_windows_resources(<target> [ICON <file.ico>] [ICON_TARGET <target>])
#   kelvora_windows_deploy(<target> [DESTINATION <install folder of target>])
#
# The icon defaults to ${CMAKE_BINARY_DIR}/resources/kelvora.ico, which the
# build generates (resources/CMakeLists.txt, target kelvora_artwork);
# ICON_TARGET names the target that generates it, so the resource script is
# compiled after it. The build calls these functions only for Windows
# targets; tests/windows also uses kelvora_configure_resource_script from
# script mode to check the resource script with MinGW-w64 on Linux.

# Writes the resource script for an executable named <exe_basename>.exe,
# with the icon group from <icon> and the version block from <version>
# (MAJOR.MINOR.PATCH). Usable in script mode (cmake -P) as well.
function(kelvora_configure_resource_script output icon version exe_basename)
  if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "Windows version block: '${version}' is not MAJOR.MINOR.PATCH")
  endif()
  set(KELVORA_VERSION "${version}")
  set(KELVORA_VERSION_COMMAS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")
  set(KELVORA_ICON_FILE "${icon}")
  set(KELVORA_VERSION_DOTS "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}.0")
  # The manifest carries the same version, written beside the script.
  get_filename_component(output_dir "${output}" DIRECTORY)
  set(KELVORA_MANIFEST_FILE "${output_dir}/kelvora.manifest")
  configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/kelvora.manifest.in" "${KELVORA_MANIFEST_FILE}" @ONLY)
  set(KELVORA_EXE_BASENAME "${exe_basename}")
  configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/kelvora.rc.in" "${output}" @ONLY)
endfunction()

function(kelvora_windows_resources target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "ICON;ICON_TARGET" "")
  if(ARG_ICON)
    set(icon "${ARG_ICON}")
  else()
    set(icon "${CMAKE_BINARY_DIR}/resources/kelvora.ico")
  endif()
  # Functions run in the caller's directory: find the sources by this file's
  # own location.
  set(manifest "${CMAKE_CURRENT_BINARY_DIR}/kelvora.manifest")
  if(DEFINED KELVORA_VERSION)
    set(version "${KELVORA_VERSION}")
  else()
    set(version "${CMAKE_PROJECT_VERSION}")
  endif()
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name "${target}")
  endif()

  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc")
  kelvora_configure_resource_script("${script}" "${icon}" "${version}" "${output_name}")
  target_sources(${target} PRIVATE "${script}")
  # The icon is written by the build, after this configure step: make the
  # resource object depend on it (and on the manifest) by file.
  set_property(SOURCE "${script}" APPEND PROPERTY OBJECT_DEPENDS
               "${icon}" "${manifest}")
  if(ARG_ICON_TARGET)
    add_dependencies(${target} ${ARG_ICON_TARGET})
  endif()

  # MSVC's linker writes a manifest of its own and merges any .manifest
  # source into it; a second manifest resource from the script would clash.
  # MinGW's linker writes none, so there the script embeds ours.
  if(MSVC)
    target_sources(${target} PRIVATE "${manifest}")
  else()
    set_property(SOURCE "${script}" APPEND PROPERTY COMPILE_DEFINITIONS KELVORA_EMBED_MANIFEST)
  endif()

  # A GUI program: no console window opens when it starts (WinMain entry
  # point; Qt 6 links its entry-point shim for such targets by itself).
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
endfunction()

# windeployqt copies the Qt libraries, plugins and the Qt WebEngine process
# and resources that the program loads next to it, so the folder runs on a
# machine without Qt. It runs after each build (so the build tree runs) and,
# when DESTINATION names the folder that install(TARGETS) puts the program
# in, on the installed program too.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  option(KELVORA_DEPLOY_QT "Run windeployqt on the Windows executable after building" ON)
endif()

function(kelvora_windows_deploy target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "DESTINATION" "")

  set(windeployqt "")
  if(TARGET Qt6::windeployqt)
    set(windeployqt "$<TARGET_FILE:Qt6::windeployqt>")
  else()
    set(qt_bin_hint "")
    if(TARGET Qt6::qmake)
      get_target_property(qmake_location Qt6::qmake IMPORTED_LOCATION)
      if(qmake_location)
        get_filename_component(qt_bin_hint "${qmake_location}" DIRECTORY)
      endif()
    endif()
    find_program(KELVORA_WINDEPLOYQT NAMES windeployqt windeployqt6 HINTS "${qt_bin_hint}")
    if(KELVORA_WINDEPLOYQT)
      set(windeployqt "${KELVORA_WINDEPLOYQT}")
    endif()
  endif()
  if(NOT windeployqt)
    message(WARNING "windeployqt not found: the Qt runtime is not copied next to ${target}")
    return()
  endif()

  set(flags $<IF:$<CONFIG:Debug>,--debug,--release> --verbose 0)
  if(KELVORA_DEPLOY_QT)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND "${windeployqt}" ${flags} "$<TARGET_FILE:${target}>"
      COMMENT "Copying the Qt runtime next to ${target}"
      VERBATIM)
  endif()

  if(ARG_DESTINATION)
    install(CODE "
      execute_process(COMMAND \"${windeployqt}\" ${flags}
                      \"\${CMAKE_INSTALL_PREFIX}/${ARG_DESTINATION}/$<TARGET_FILE_NAME:${target}>\"
                      RESULT_VARIABLE deploy_result)
      if(NOT deploy_result EQUAL 0)
        message(FATAL_ERROR \"windeployqt failed: \${deploy_result}\")
      endif()")
    # The MSVC runtime DLLs next to the program, so no separate
    # redistributable has to be installed first.
    set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION "${ARG_DESTINATION}")
    include(InstallRequiredSystemLibraries)
  endif()
endfunction()
