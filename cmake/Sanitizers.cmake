if(KELVANE_SANITIZE STREQUAL "address")
  # float-cast-overflow is not part of "undefined" in GCC; out-of-range float to int casts are UB too.
  # No vptr check: VST3 calls cross between a host's interface declarations and ours, which are
  # the same binary interface but unrelated C++ types, so the dynamic-type check flags every call.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-sanitize=vptr
                      -fno-sanitize-recover=undefined,float-cast-overflow -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
elseif(KELVANE_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(KELVANE_SANITIZE STREQUAL "fuzzer")
  # clang only: coverage for libFuzzer in every object; only the fuzz targets link its main.
  # Nothing that sees addresses, which change from run to run with address randomisation, so
  # that an input takes the same path and a fixed-seed run repeats itself exactly: no vptr
  # check (its type cache is keyed by vtable address) or pointer-overflow check (it compares
  # pointer sums, and libFuzzer mutates with the values compared), and no stack-depth
  # coverage (frames aligned to a cache line take more or less stack). The asan preset keeps
  # the pointer-overflow check on every test.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=vptr,pointer-overflow
                      -fno-sanitize-coverage=stack-depth -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(NOT KELVANE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KELVANE_SANITIZE must be empty, address, thread or fuzzer")
endif()
