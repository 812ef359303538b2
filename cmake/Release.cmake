# Release builds (presets linux-release and windows-release): the same optimised code as the
# development builds, with nothing in the binaries that depends on where or when they were built,
# so one commit always gives the same bytes.
if(KELVANE_RELEASE)
  # Source and build paths reach the binaries through __FILE__ and the debug information; both
  # become relative to the source tree (the later map wins for the build tree inside it).
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
  if(WIN32)
    # The PE header would otherwise carry the link time.
    add_link_options(-Wl,--no-insert-timestamp)
  else()
    # Hardened as Debian builds its own packages: checked buffer calls, relocations read-only
    # and bound at load.
    add_compile_definitions(_FORTIFY_SOURCE=2)
    add_link_options(-Wl,-z,relro,-z,now)
  endif()
endif()
