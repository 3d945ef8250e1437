# zephor_add_plugin(<Name> FACTORY <file> SOURCES <files...> [LIBRARIES <targets...>])
#
# Builds <Name>.pfp in the plug-in folder. The plug-in's code goes into the object
# library <Name>_code, which tests link directly; the file with the exported
# factory functions goes only into the .pfp, so that a test may hold several
# plug-ins at once.
function(zephor_add_plugin name)
  cmake_parse_arguments(PLUGIN "" "FACTORY" "SOURCES;LIBRARIES" ${ARGN})
  add_library(${name}_code OBJECT ${PLUGIN_SOURCES})
  target_link_libraries(${name}_code PUBLIC zephor::framework ${PLUGIN_LIBRARIES})
  target_include_directories(${name}_code PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

  add_library(${name} MODULE ${PLUGIN_FACTORY})
  target_link_libraries(${name} PRIVATE ${name}_code)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX ".pfp"
    LIBRARY_OUTPUT_DIRECTORY ${ZEPHOR_PLUGIN_DIR})
  set_property(GLOBAL APPEND PROPERTY ZEPHOR_PLUGINS ${name})
endfunction()

# zephor_add_catalogue(<Name> <file>)
#
# Adds to <Name>.pfp the table of its inputs' defaults and units and of the columns it reads and
# writes (see framework/PluginCatalogue.h), which "zephor plugins <Name>" shows.
function(zephor_add_catalogue name file)
  target_sources(${name} PRIVATE ${file})
endfunction()
