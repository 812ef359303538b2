cmake_minimum_required(VERSION 3.25)
# cmake -DOBJCOPY= -DMODULE= -DBUNDLE= -DMODULE_IN_BUNDLE= -DTEXT= -DOUT= -DPACKAGE= -P StageRelease.cmake
# Copies the bundle into OUT/PACKAGE/ with the module stripped, its debug information moved to
# OUT/PACKAGE.debug and linked back by name and checksum, and the install text beside the bundle.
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
# folder of its own; it takes its place (the build's output) only once the module is stripped.
set(pending ${OUT}/pending/${PACKAGE}.debug)
file(REMOVE ${debug})
file(MAKE_DIRECTORY ${OUT}/pending)
run(${OBJCOPY} --only-keep-debug ${MODULE} ${pending})
run(${OBJCOPY} --strip-all --add-gnu-debuglink=${pending}
    ${MODULE} ${stage}/${bundle_name}/${MODULE_IN_BUNDLE}/${module_name})
file(RENAME ${pending} ${debug})
