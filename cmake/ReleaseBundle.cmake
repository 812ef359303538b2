# Target release-bundle (release builds only): build/<preset>/release/ receives
#   <package>/KelvaneMeter.vst3/   the bundle with the module stripped
#   <package>/kelvane-meter[.exe]  the file tool, stripped, with what the build puts beside it
#                                  (Windows: its DLLs, font and their notices)
#   <package>/INSTALL.txt          where to put them
#   <package>.debug                the module's debug information, named by its debug link
#   <package>-kelvane-meter.debug  the tool's
#   package                        the package name, for tools/package (which adds the licences
#                                  and the manual)
#   identity.json                  names, version and contact for the installer and the package
# where <package> is QuorellByKelvane-<version>-<os>-x86_64. Included by plugin/, whose identity
# values name it.
if(NOT KELVANE_RELEASE)
  return()
endif()

# "Quorell by Kelvane" is packaged as QuorellByKelvane.
string(REGEX MATCHALL "[^ ]+" name_words "${KELVANE_PLUGIN_NAME}")
set(release_product "")
foreach(word ${name_words})
  string(SUBSTRING "${word}" 0 1 first)
  string(SUBSTRING "${word}" 1 -1 rest)
  string(TOUPPER "${first}" first)
  string(APPEND release_product "${first}${rest}")
endforeach()
if(WIN32)
  set(release_os windows)
  set(release_title "${KELVANE_PLUGIN_NAME} ${KELVANE_VERSION} for Windows (64-bit)")
  set(release_newlines CRLF)
else()
  set(release_os linux)
  set(release_title "${KELVANE_PLUGIN_NAME} ${KELVANE_VERSION} for Linux (x86_64)")
  set(release_newlines UNIX)
endif()
string(LENGTH "${release_title}" title_length)
string(REPEAT "=" ${title_length} release_underline)
set(release_package ${release_product}-${KELVANE_VERSION}-${release_os}-x86_64)
set(release_dir ${CMAKE_BINARY_DIR}/release)
set(release_text ${release_dir}/INSTALL-${release_os}.txt)
file(RELATIVE_PATH release_module_in_bundle ${KELVANE_BUNDLE_DIR} ${bundle_binary_dir})

configure_file(${PROJECT_SOURCE_DIR}/cmake/release/INSTALL-${release_os}.txt.in ${release_text}
               @ONLY NEWLINE_STYLE ${release_newlines})
file(WRITE ${release_dir}/package.new "${release_package}\n")
file(COPY_FILE ${release_dir}/package.new ${release_dir}/package ONLY_IF_DIFFERENT)
file(REMOVE ${release_dir}/package.new)
# The identity values the installer and the Debian package name (tools/package reads them).
string(REGEX REPLACE "^mailto:" "" release_email "${KELVANE_MAKER_EMAIL}")
file(CONFIGURE OUTPUT ${release_dir}/identity.json CONTENT [[{
  "name": "@KELVANE_PLUGIN_NAME@",
  "maker": "@KELVANE_MAKER_NAME@",
  "url": "@KELVANE_MAKER_URL@",
  "email": "@release_email@",
  "version": "@KELVANE_VERSION@",
  "bundle": "@KELVANE_BUNDLE_NAME@.vst3"
}
]] @ONLY)

set(bundle_resources ${KELVANE_BUNDLE_DIR}/Contents/Resources/moduleinfo.json)
foreach(name ${KELVANE_SNAPSHOT_FILES})
  list(APPEND bundle_resources ${KELVANE_BUNDLE_DIR}/Contents/Resources/Snapshots/${name})
endforeach()
set(release_stamp ${release_dir}/${release_package}.debug)
add_custom_command(
  OUTPUT ${release_stamp}
  COMMAND ${CMAKE_COMMAND} -DOBJCOPY=${CMAKE_OBJCOPY} -DMODULE=$<TARGET_FILE:KelvaneMeter>
          -DBUNDLE=${KELVANE_BUNDLE_DIR} -DMODULE_IN_BUNDLE=${release_module_in_bundle}
          -DTOOL=$<TARGET_FILE:kelvane-meter>
          -DTEXT=${release_text} -DOUT=${release_dir} -DPACKAGE=${release_package}
          -P ${PROJECT_SOURCE_DIR}/cmake/release/StageRelease.cmake
  DEPENDS KelvaneMeter kelvane-meter ${bundle_resources} ${release_text}
          ${PROJECT_SOURCE_DIR}/cmake/release/StageRelease.cmake
  COMMENT "Staging the stripped bundle ${release_package}"
  VERBATIM)
add_custom_target(release-bundle DEPENDS ${release_stamp})
