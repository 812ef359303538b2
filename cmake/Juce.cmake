# JUCE compiled from Debian's module sources for our test hosts and benchmarks: one unity .cpp
# per module, as JUCE intends, without our warning flags. LV2 adds JUCE's LV2 hosting, which
# compiles the lilv sources bundled in juce_audio_processors.
set(KELVANE_JUCE_MODULES_DIR /usr/share/juce/modules CACHE PATH "JUCE module sources")
# The published VST3 interface headers, as that copy ships them: the JUCE hosts build on them, and
# so do our own hosts.
set(KELVANE_VST3_SDK_DIR ${KELVANE_JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK
    CACHE PATH "Published VST3 interface headers")

function(kelvane_add_juce_library name)
  cmake_parse_arguments(arg "LV2;EXCLUDE_FROM_ALL" "" "OPTIONS" ${ARGN})
  set(dir ${KELVANE_JUCE_MODULES_DIR})
  set(modules juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
      juce_audio_basics juce_audio_processors)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(${name}_deps REQUIRED IMPORTED_TARGET freetype2 libpng libjpeg zlib)

  set(sources)
  foreach(module ${modules})
    list(APPEND sources ${dir}/${module}/${module}.cpp)
  endforeach()
  if(arg_LV2)
    list(APPEND sources ${dir}/juce_audio_processors/juce_audio_processors_lv2_libs.cpp)
  endif()
  if(arg_EXCLUDE_FROM_ALL)
    add_library(${name} STATIC EXCLUDE_FROM_ALL ${sources})
  else()
    add_library(${name} STATIC ${sources})
  endif()
  target_include_directories(${name} SYSTEM PUBLIC ${dir} ${KELVANE_VST3_SDK_DIR})
  target_compile_definitions(${name} PUBLIC
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_PLUGINHOST_VST3=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_INCLUDE_ZLIB_CODE=0)
  foreach(module ${modules})
    target_compile_definitions(${name} PUBLIC JUCE_MODULE_AVAILABLE_${module}=1)
  endforeach()
  if(arg_LV2)
    set(lv2 ${dir}/juce_audio_processors/format_types/LV2_SDK)
    target_include_directories(${name} SYSTEM PRIVATE ${lv2} ${lv2}/lv2 ${lv2}/serd ${lv2}/sord ${lv2}/sord/src
                               ${lv2}/sratom ${lv2}/lilv ${lv2}/lilv/src)
    target_compile_definitions(${name} PUBLIC JUCE_PLUGINHOST_LV2=1)
  endif()
  target_compile_options(${name} PRIVATE -w -g0 ${arg_OPTIONS})
  target_link_libraries(${name} PUBLIC PkgConfig::${name}_deps ${CMAKE_DL_LIBS} pthread rt)
endfunction()
