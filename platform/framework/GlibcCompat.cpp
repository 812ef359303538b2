// The Linux module carries the C++ runtime inside (-static-libstdc++), and that runtime, built
// against this machine's glibc, asks for symbols newer than the 2.31 of Debian 11 and Ubuntu 20.04.
// Each is met here instead: the linker routes the runtime's references (--wrap, see
// platform/framework/CMakeLists.txt) to these hidden definitions, which bind the versions older
// glibc has, or stand in where it has none. tests/package checks the module needs nothing newer.
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#define KELVANE_HIDDEN __attribute__((visibility("hidden")))

extern "C" {

// The versions glibc 2.31 has (pthread's in libpthread.so.0, which the module names as needed).
double kelvane_exp_2_2_5(double);
int kelvane_pthread_once_2_2_5(pthread_once_t*, void (*)());
int kelvane_pthread_key_create_2_2_5(pthread_key_t*, void (*)(void*));
__asm__(".symver kelvane_exp_2_2_5, exp@GLIBC_2.2.5");
__asm__(".symver kelvane_pthread_once_2_2_5, pthread_once@GLIBC_2.2.5");
__asm__(".symver kelvane_pthread_key_create_2_2_5, __pthread_key_create@GLIBC_2.2.5");

KELVANE_HIDDEN double __wrap_exp(double x) { return kelvane_exp_2_2_5(x); }

KELVANE_HIDDEN int __wrap_pthread_once(pthread_once_t* once, void (*init)()) {
  return kelvane_pthread_once_2_2_5(once, init);
}

KELVANE_HIDDEN int __wrap___pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
  return kelvane_pthread_key_create_2_2_5(key, destructor);
}

// The runtime skips atomic reference counts while this says the process has one thread (glibc
// 2.32 keeps it). Zero means "use atomics": always correct, and a plug-in never runs alone.
KELVANE_HIDDEN char __libc_single_threaded = 0;

// For std::random_device (glibc 2.36): the kernel's random bytes, as arc4random gives them.
KELVANE_HIDDEN std::uint32_t arc4random() {
  std::uint32_t value = 0;
  std::size_t got = 0;
  while (got < sizeof value) {
    const ssize_t n = getrandom(reinterpret_cast<char*>(&value) + got, sizeof value - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      break;
    }
  }
  return value;
}

// For the unwinder (glibc 2.35): the loaded object holding an address and its unwind table,
// found the way unwinders did before, through dl_iterate_phdr.
struct FindObject {
  std::uintptr_t address;
  dl_find_object* result;
  bool found;
};

static int FindObjectOf(dl_phdr_info* info, std::size_t, void* data) {
  auto* find = static_cast<FindObject*>(data);
  std::uintptr_t start = UINTPTR_MAX, end = 0;
  const void* frames = nullptr;
  bool holds = false;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    const std::uintptr_t base = info->dlpi_addr + header.p_vaddr;
    if (header.p_type == PT_LOAD) {
      start = base < start ? base : start;
      end = base + header.p_memsz > end ? base + header.p_memsz : end;
      holds = holds || (find->address >= base && find->address < base + header.p_memsz);
    } else if (header.p_type == PT_GNU_EH_FRAME) {
      frames = reinterpret_cast<const void*>(base);
    }
  }
  if (!holds) {
    return 0;
  }
  std::memset(find->result, 0, sizeof *find->result);
  find->result->dlfo_map_start = reinterpret_cast<void*>(start);
  find->result->dlfo_map_end = reinterpret_cast<void*>(end);
  find->result->dlfo_eh_frame = const_cast<void*>(frames);
  find->found = true;
  return 1;
}

KELVANE_HIDDEN int _dl_find_object(void* address, dl_find_object* result) {
  FindObject find{reinterpret_cast<std::uintptr_t>(address), result, false};
  dl_iterate_phdr(FindObjectOf, &find);
  return find.found ? 0 : -1;
}
}
