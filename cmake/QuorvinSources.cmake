# Sources are found by folder: src/<subsystem>/*.cpp, the windows being the
# files whose name ends in "_form". main.cpp belongs to the executable alone.
function(quorvin_collect_sources core_var gui_var)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/src/*.cpp ${CMAKE_SOURCE_DIR}/src/*.h ${CMAKE_SOURCE_DIR}/src/*.qrc)
  set(core "")
  set(gui "")
  foreach(f ${all})
    get_filename_component(name ${f} NAME_WE)
    if(f MATCHES "/src/app/main\\.cpp$")
      continue()
    elseif(name MATCHES "_form$")
      list(APPEND gui ${f})
    else()
      list(APPEND core ${f})
    endif()
  endforeach()
  set(${core_var} ${core} PARENT_SCOPE)
  set(${gui_var} ${gui} PARENT_SCOPE)
endfunction()

# The engine library must stay free of widgets: refuse the link and the includes.
function(quorvin_refuse_widgets target)
  get_target_property(libs ${target} LINK_LIBRARIES)
  foreach(lib ${libs})
    if(lib MATCHES "Widgets")
      message(FATAL_ERROR "${target} must not link ${lib}: windows belong in *_form files of quorvin-gui")
    endif()
  endforeach()
  get_target_property(sources ${target} SOURCES)
  foreach(src ${sources})
    file(STRINGS ${src} hits REGEX "#[ \t]*include[ \t]*[<\"](QtWidgets|QWidget|QDialog|QMainWindow|QMessageBox|QApplication)")
    if(hits)
      message(FATAL_ERROR "${src} includes widget headers but is part of ${target}; move the window code into a *_form file")
    endif()
  endforeach()
endfunction()

# Sources are globbed, so a new header with Q_OBJECT must make the moc step run
# again: tie the target's autogen to a file that changes with the source list.
function(quorvin_track_sources target sources)
  set(stamp ${CMAKE_BINARY_DIR}/${target}-sources.txt)
  string(REPLACE ";" "\n" content "${sources}")
  file(CONFIGURE OUTPUT ${stamp} CONTENT "${content}\n")
  set_property(TARGET ${target} APPEND PROPERTY AUTOGEN_TARGET_DEPENDS ${stamp})
endfunction()

# Includes point down the layers only (cmake/CheckLayers.cmake); the check runs
# again whenever a source changes, and an include that points up fails the build.
function(quorvin_check_layers target)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp ${CMAKE_SOURCE_DIR}/src/*.h)
  set(stamp ${CMAKE_BINARY_DIR}/layers.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DSTAMP=${stamp} -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake
    DEPENDS ${sources} ${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake
    COMMENT "Checking that includes point down the layers"
    VERBATIM)
  add_custom_target(${target}-layers DEPENDS ${stamp})
  add_dependencies(${target} ${target}-layers)
  add_custom_target(layer-report
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DREPORT=ON -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake
    VERBATIM)
endfunction()
