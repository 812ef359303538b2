cmake_minimum_required(VERSION 3.25)
# cmake -DOBJCOPY= -DMODULE= -DBUNDLE= -DMODULE_IN_BUNDLE= -DTOOL= -DTEXT= -DOUT= -DPACKAGE= -P StageRelease.cmake
# Copies the bundle into OUT/PACKAGE/ with the module stripped, its debug information moved to
# OUT/PACKAGE.debug and linked back by name and checksum; the tool the same way beside it (debug
# information in OUT/PACKAGE-<tool>.debug) with the files its build puts beside it for running
# (DLLs, fonts, their notices), and the install text.
get_filename_component(bundle_name ${BUNDLE} NAME)
get_filename_component(module_name ${MODULE} NAME)
set(stage ${OUT}/${PACKAGE})
set(debug ${OUT}/${PACKAGE}.debug)

file(REMOVE_RECURSE ${stage})
# Everything but the module, which is written stripped below.
file(COPY ${BUNDLE} DESTINATION ${stage} REGEX "/${MODULE_IN_BUNDLE}/[^/]+$" EXCLUDE)
file(MAKE_DIRECTORY ${stage}/${bundle_name}/${MODULE_IN_BUNDLE})
configure_file(${TEXT} ${stage}/INSTALL.txt COPYONLY)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}")
  endif()
endfunction()
# Without this a PE module would get the current time in its header (the linker writes 0).
set(ENV{SOURCE_DATE_EPOCH} 0)
# The debug link records the debug file's base name, so it is written under that name first, in a
# folder of its own; it takes its place (the build's output) only once the binary is stripped.
function(strip_with_debug_file binary target debug)
  get_filename_component(debug_name ${debug} NAME)
  set(pending ${OUT}/pending/${debug_name})
  file(REMOVE ${debug})
  file(MAKE_DIRECTORY ${OUT}/pending)
  run(${OBJCOPY} --only-keep-debug ${binary} ${pending})
  run(${OBJCOPY} --strip-all --remove-section=.comment --add-gnu-debuglink=${pending} ${binary} ${target})
  file(RENAME ${pending} ${debug})
endfunction()
strip_with_debug_file(${MODULE} ${stage}/${bundle_name}/${MODULE_IN_BUNDLE}/${module_name} ${debug})

get_filename_component(tool_dir ${TOOL} DIRECTORY)
get_filename_component(tool_name ${TOOL} NAME)
get_filename_component(tool_stem ${TOOL} NAME_WE)
strip_with_debug_file(${TOOL} ${stage}/${tool_name} ${OUT}/${PACKAGE}-${tool_stem}.debug)
# What the build puts beside the tool for it to run: DLLs (Windows), fonts, and their licences and
# source notes, as files or in folders of their own.
file(GLOB beside LIST_DIRECTORIES true RELATIVE ${tool_dir} ${tool_dir}/*)
foreach(name ${beside})
  string(TOLOWER "${name}" lower)
  if(lower MATCHES "\\.(dll|ttf|otf|txt)$" OR lower MATCHES "^(licen[cs]es?|copying|notices?|fonts?|sources?)([._-]|$)")
    file(COPY ${tool_dir}/${name} DESTINATION ${stage})
  endif()
endforeach()
