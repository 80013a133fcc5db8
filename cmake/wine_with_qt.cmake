# Running this build's Qt programs for Windows under Wine: they need Qt's
# DLLs and the mingw runtime the Qt DLLs link against, which are neither
# beside them nor anywhere Wine looks. One launcher in the build folder puts
# both on WINEPATH, so ctest (test discovery included) and a developer by
# hand start them alike:
#   build-windows/wine-with-qt build-windows/ui/quorvel.exe --target ADDRESS
# Wine hands the program no QT_* variable; WINEQT_* becomes one there.
function(quorvel_runtime_folder out dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
    message(FATAL_ERROR "${dll}, which Qt's DLLs need, is not where ${CMAKE_CXX_COMPILER} keeps its runtime")
  endif()
  get_filename_component(folder "${found}" DIRECTORY)
  get_filename_component(folder "${folder}" REALPATH)
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

quorvel_runtime_folder(quorvel_libstdcxx_folder libstdc++-6.dll)
quorvel_runtime_folder(quorvel_winpthread_folder libwinpthread-1.dll)
# Qt's offscreen platform reads the fonts of one folder: this one holds the
# window's, Liberation Sans for the dialogs and DejaVu Sans Mono for the
# console, as Debian's fonts-liberation2 and fonts-dejavu-core have them.
set(quorvel_font_folder ${CMAKE_BINARY_DIR}/wine-fonts)
file(GLOB quorvel_fonts /usr/share/fonts/truetype/liberation2/*.ttf
     /usr/share/fonts/truetype/dejavu/*.ttf)
file(REMOVE_RECURSE ${quorvel_font_folder})
file(MAKE_DIRECTORY ${quorvel_font_folder})
foreach(font IN LISTS quorvel_fonts)
  get_filename_component(name ${font} NAME)
  file(CREATE_LINK ${font} ${quorvel_font_folder}/${name} SYMBOLIC)
endforeach()
if(QUORVEL_TESTS AND NOT (EXISTS ${quorvel_font_folder}/LiberationSans-Regular.ttf
                          AND EXISTS ${quorvel_font_folder}/DejaVuSansMono.ttf))
  message(FATAL_ERROR "The window's tests under Wine draw with Liberation Sans and DejaVu Sans "
                      "Mono: install fonts-liberation2 and fonts-dejavu-core")
endif()
string(REPLACE "/" "\\" quorvel_wine_fonts "Z:${quorvel_font_folder}")

set(quorvel_wine_path "$<TARGET_FILE_DIR:Qt6::Core>;${quorvel_libstdcxx_folder};${quorvel_winpthread_folder}")
# Wine's Z: drive is the root of the host's file system.
set(quorvel_wine_path "Z:$<JOIN:${quorvel_wine_path},;Z:>")

file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/wine-with-qt CONTENT "#!/bin/sh
# Made by CMake from cmake/wine_with_qt.cmake: runs a Qt program of this
# build under Wine.
WINEPATH='${quorvel_wine_path}'\${WINEPATH:+\";\$WINEPATH\"}
export WINEPATH
# Qt's warnings on stderr rather than the debugger's channel; and the fonts
# the offscreen platform draws with, which finds none of Wine's.
export WINEQT_FORCE_STDERR_LOGGING=\${WINEQT_FORCE_STDERR_LOGGING-1}
export WINEQT_QPA_FONTDIR=\${WINEQT_QPA_FONTDIR-'${quorvel_wine_fonts}'}
exec wine \"\$@\"
" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
     WORLD_EXECUTE)

# The tests and discovery of `target` go through the launcher.
function(quorvel_run_with_qt_under_wine target)
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-with-qt)
endfunction()
