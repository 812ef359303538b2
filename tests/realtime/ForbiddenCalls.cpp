// The interposers. The executable's definitions take precedence over the C library's for
// every caller in the process, including the plug-in code linked into it; each one counts
// when the calling thread is armed and then forwards to the real function.

#include "tests/realtime/ForbiddenCalls.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <new>

// Sorts calls into four tallies per thread. Each wrapper hands its kind and name to Note, which
// adds to the tally only between ArmForbiddenCalls and DisarmForbiddenCalls. Allocation is then
// forwarded straight to the __libc_ functions, while locks and system calls go through a table of
// pointers that dlsym fills. Operators new and delete bypass the malloc and free wrappers, so one
// new adds one count. The flag and the tally are thread-local, so other threads' calls stay out of
// the result.
#define KELVANE_INTERPOSE extern "C" __attribute__((visibility("default")))

extern "C" {
// The C library's own allocator entry points, which the interposers forward to.
void* __libc_malloc(size_t size);
void __libc_free(void* ptr);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* ptr, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace kelvane::testing {
namespace {

// Plain thread-local data: no constructor, so reaching it never allocates.
thread_local bool tArmed = false;
thread_local ForbiddenCallCounts tCounts;

// Selects the counter a call adds to; a new value needs a case in Note, or it would set the first
// name without raising the total.
enum class Kind { Allocation, Release, Lock, SystemCall };

// Runs inside malloc and the lock functions, so it must not allocate, lock or call anything that
// does, or it would re-enter itself. Only the pointer is stored, so name must outlive the counts;
// the callers pass string literals.
inline void Note(Kind kind, const char* name) {
  if (!tArmed) return;
  switch (kind) {
    case Kind::Allocation: ++tCounts.allocations; break;
    case Kind::Release: ++tCounts.releases; break;
    case Kind::Lock: ++tCounts.locks; break;
    case Kind::SystemCall: ++tCounts.systemCalls; break;
  }
  if (tCounts.first == nullptr) tCounts.first = name;
}

// The next definition of a function after ours, looked up once before main.
template <class F>
F Next(const char* name) {
  // RTLD_NEXT skips this executable's own definition; a plain lookup could find the wrapper
  // itself, and forwarding would recurse without end.
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// FindRealFunctions takes its casts from these field types by decltype, so each signature is
// written once here and must match the library's.
struct RealFunctions {
  int (*mutexLock)(pthread_mutex_t*);
  int (*mutexTrylock)(pthread_mutex_t*);
  int (*mutexTimedlock)(pthread_mutex_t*, const timespec*);
  int (*rwlockRdlock)(pthread_rwlock_t*);
  int (*rwlockWrlock)(pthread_rwlock_t*);
  int (*rwlockTryrdlock)(pthread_rwlock_t*);
  int (*rwlockTrywrlock)(pthread_rwlock_t*);
  int (*spinLock)(pthread_spinlock_t*);
  int (*spinTrylock)(pthread_spinlock_t*);
  int (*condWait)(pthread_cond_t*, pthread_mutex_t*);
  int (*condTimedwait)(pthread_cond_t*, pthread_mutex_t*, const timespec*);
  int (*semWait)(sem_t*);
  int (*semTimedwait)(sem_t*, const timespec*);
  int (*semTrywait)(sem_t*);
  ssize_t (*read)(int, void*, size_t);
  ssize_t (*write)(int, const void*, size_t);
  int (*nanosleep)(const timespec*, timespec*);
  int (*clockNanosleep)(clockid_t, int, const timespec*, timespec*);
  int (*usleep)(useconds_t);
  int (*schedYield)();
  long (*syscall)(long, long, long, long, long, long, long);
};
// Static storage starts as zeros without running code, so no later initialisation wipes pointers
// found before main.
RealFunctions realFunctions;
bool found = false;

// Runs a second time if a wrapper was called before the constructor below, and then stores the
// same pointers again. A new wrapper needs a field and a line here with the exact C name; a
// misspelt name still compiles and leaves a null pointer.
void FindRealFunctions() {
  RealFunctions& real = realFunctions;
  real.mutexLock = Next<decltype(real.mutexLock)>("pthread_mutex_lock");
  real.mutexTrylock = Next<decltype(real.mutexTrylock)>("pthread_mutex_trylock");
  real.mutexTimedlock = Next<decltype(real.mutexTimedlock)>("pthread_mutex_timedlock");
  real.rwlockRdlock = Next<decltype(real.rwlockRdlock)>("pthread_rwlock_rdlock");
  real.rwlockWrlock = Next<decltype(real.rwlockWrlock)>("pthread_rwlock_wrlock");
  real.rwlockTryrdlock = Next<decltype(real.rwlockTryrdlock)>("pthread_rwlock_tryrdlock");
  real.rwlockTrywrlock = Next<decltype(real.rwlockTrywrlock)>("pthread_rwlock_trywrlock");
  real.spinLock = Next<decltype(real.spinLock)>("pthread_spin_lock");
  real.spinTrylock = Next<decltype(real.spinTrylock)>("pthread_spin_trylock");
  real.condWait = Next<decltype(real.condWait)>("pthread_cond_wait");
  real.condTimedwait = Next<decltype(real.condTimedwait)>("pthread_cond_timedwait");
  real.semWait = Next<decltype(real.semWait)>("sem_wait");
  real.semTimedwait = Next<decltype(real.semTimedwait)>("sem_timedwait");
  real.semTrywait = Next<decltype(real.semTrywait)>("sem_trywait");
  real.read = Next<decltype(real.read)>("read");
  real.write = Next<decltype(real.write)>("write");
  real.nanosleep = Next<decltype(real.nanosleep)>("nanosleep");
  real.clockNanosleep = Next<decltype(real.clockNanosleep)>("clock_nanosleep");
  real.usleep = Next<decltype(real.usleep)>("usleep");
  real.schedYield = Next<decltype(real.schedYield)>("sched_yield");
  real.syscall = Next<decltype(real.syscall)>("syscall");
  found = true;
}

// Looked up at first use, so that interposers called before main find them too.
const RealFunctions& Real() {
  if (!found) FindRealFunctions();
  return realFunctions;
}

// Normally does the lookup before main, so that dlsym's own work, which may allocate or lock, does
// not fall into an armed stretch and count against the code being measured.
__attribute__((constructor)) void FindRealFunctionsEarly() { FindRealFunctions(); }

}  // namespace

// Clears first, so arming twice in a row drops what the first stretch counted.
void ArmForbiddenCalls() {
  tCounts = ForbiddenCallCounts{};
  tArmed = true;
}

// Lowers the flag before copying, so making the result adds nothing to it. The tally itself stays
// until the next arming; a second call without arming returns the same numbers again.
ForbiddenCallCounts DisarmForbiddenCalls() {
  tArmed = false;
  return tCounts;
}

}  // namespace kelvane::testing

using kelvane::testing::Kind;
using kelvane::testing::Note;
using kelvane::testing::Real;

// Allocator.
KELVANE_INTERPOSE void* malloc(size_t size) {
  Note(Kind::Allocation, "malloc");
  // Not through Real: dlsym may itself allocate, and would then come back here while the table is
  // still being filled.
  return __libc_malloc(size);
}
KELVANE_INTERPOSE void free(void* ptr) {
  // Noted whatever the pointer: free(nullptr) while armed adds one release.
  Note(Kind::Release, "free");
  __libc_free(ptr);
}
KELVANE_INTERPOSE void* calloc(size_t count, size_t size) {
  Note(Kind::Allocation, "calloc");
  return __libc_calloc(count, size);
}
KELVANE_INTERPOSE void* realloc(void* ptr, size_t size) {
  // One allocation whatever happens to the block, even when it shrinks or stays in place; no
  // release is added for the old one.
  Note(Kind::Allocation, "realloc");
  return __libc_realloc(ptr, size);
}
KELVANE_INTERPOSE void* memalign(size_t alignment, size_t size) {
  Note(Kind::Allocation, "memalign");
  return __libc_memalign(alignment, size);
}
KELVANE_INTERPOSE void* aligned_alloc(size_t alignment, size_t size) {
  Note(Kind::Allocation, "aligned_alloc");
  return __libc_memalign(alignment, size);
}
KELVANE_INTERPOSE int posix_memalign(void** out, size_t alignment, size_t size) {
  Note(Kind::Allocation, "posix_memalign");
  // The alignment must be a power of two and at least a pointer's size. With 8-byte pointers 16
  // passes (16 & 15 is 0), 24 fails (24 & 23 is 16) and 4 is too small. Errors are the return
  // value, and *out stays as it was.
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

// Operators new and delete, counted on their own (not only through malloc).
namespace {
// Operator new must return a non-null pointer even for size 0, hence the request for 1 byte.
// Failure is thrown, not returned; name keeps the scalar and array forms apart in the first field.
void* New(size_t size, const char* name) {
  Note(Kind::Allocation, name);
  if (void* p = __libc_malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* NewAligned(size_t size, std::align_val_t alignment, const char* name) {
  Note(Kind::Allocation, name);
  if (void* p = __libc_memalign(static_cast<size_t>(alignment), size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Serves the sized and aligned forms too: __libc_free needs neither size nor alignment, also for
// blocks from __libc_memalign.
void Delete(void* ptr, const char* name) {
  Note(Kind::Release, name);
  __libc_free(ptr);
}
}  // namespace

// The operators have C++ linkage and so cannot use KELVANE_INTERPOSE, but they need the same
// default visibility for calls from shared libraries to bind to them.
__attribute__((visibility("default"))) void* operator new(size_t size) { return New(size, "operator new"); }
__attribute__((visibility("default"))) void* operator new[](size_t size) { return New(size, "operator new[]"); }
__attribute__((visibility("default"))) void* operator new(size_t size, const std::nothrow_t&) noexcept {
  // The nothrow forms report failure as null. Going through New would throw inside a noexcept
  // function and end the program.
  Note(Kind::Allocation, "operator new (nothrow)");
  return __libc_malloc(size == 0 ? 1 : size);
}
__attribute__((visibility("default"))) void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  Note(Kind::Allocation, "operator new[] (nothrow)");
  return __libc_malloc(size == 0 ? 1 : size);
}
__attribute__((visibility("default"))) void* operator new(size_t size, std::align_val_t a) {
  return NewAligned(size, a, "operator new (aligned)");
}
__attribute__((visibility("default"))) void* operator new[](size_t size, std::align_val_t a) {
  return NewAligned(size, a, "operator new[] (aligned)");
}
__attribute__((visibility("default"))) void operator delete(void* p) noexcept { Delete(p, "operator delete"); }
__attribute__((visibility("default"))) void operator delete[](void* p) noexcept { Delete(p, "operator delete[]"); }
__attribute__((visibility("default"))) void operator delete(void* p, size_t) noexcept { Delete(p, "operator delete"); }
__attribute__((visibility("default"))) void operator delete[](void* p, size_t) noexcept {
  Delete(p, "operator delete[]");
}
__attribute__((visibility("default"))) void operator delete(void* p, std::align_val_t) noexcept {
  Delete(p, "operator delete (aligned)");
}
__attribute__((visibility("default"))) void operator delete[](void* p, std::align_val_t) noexcept {
  Delete(p, "operator delete[] (aligned)");
}
__attribute__((visibility("default"))) void operator delete(void* p, size_t, std::align_val_t) noexcept {
  Delete(p, "operator delete (aligned)");
}
__attribute__((visibility("default"))) void operator delete[](void* p, size_t, std::align_val_t) noexcept {
  Delete(p, "operator delete[] (aligned)");
}

// Locks.
KELVANE_INTERPOSE int pthread_mutex_lock(pthread_mutex_t* m) {
  // An uncontended lock counts like one that waits: whether it blocks depends on other threads, so
  // the call itself is what matters.
  Note(Kind::Lock, "pthread_mutex_lock");
  return Real().mutexLock(m);
}
KELVANE_INTERPOSE int pthread_mutex_trylock(pthread_mutex_t* m) {
  // A failed try counts too, as the note is made before the outcome is known.
  Note(Kind::Lock, "pthread_mutex_trylock");
  return Real().mutexTrylock(m);
}
KELVANE_INTERPOSE int pthread_mutex_timedlock(pthread_mutex_t* m, const timespec* t) {
  Note(Kind::Lock, "pthread_mutex_timedlock");
  return Real().mutexTimedlock(m, t);
}
KELVANE_INTERPOSE int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
  Note(Kind::Lock, "pthread_rwlock_rdlock");
  return Real().rwlockRdlock(l);
}
KELVANE_INTERPOSE int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
  Note(Kind::Lock, "pthread_rwlock_wrlock");
  return Real().rwlockWrlock(l);
}
KELVANE_INTERPOSE int pthread_rwlock_tryrdlock(pthread_rwlock_t* l) {
  Note(Kind::Lock, "pthread_rwlock_tryrdlock");
  return Real().rwlockTryrdlock(l);
}
KELVANE_INTERPOSE int pthread_rwlock_trywrlock(pthread_rwlock_t* l) {
  Note(Kind::Lock, "pthread_rwlock_trywrlock");
  return Real().rwlockTrywrlock(l);
}
KELVANE_INTERPOSE int pthread_spin_lock(pthread_spinlock_t* l) {
  Note(Kind::Lock, "pthread_spin_lock");
  return Real().spinLock(l);
}
KELVANE_INTERPOSE int pthread_spin_trylock(pthread_spinlock_t* l) {
  Note(Kind::Lock, "pthread_spin_trylock");
  return Real().spinTrylock(l);
}
KELVANE_INTERPOSE int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m) {
  Note(Kind::Lock, "pthread_cond_wait");
  return Real().condWait(c, m);
}
KELVANE_INTERPOSE int pthread_cond_timedwait(pthread_cond_t* c, pthread_mutex_t* m, const timespec* t) {
  Note(Kind::Lock, "pthread_cond_timedwait");
  return Real().condTimedwait(c, m, t);
}
KELVANE_INTERPOSE int sem_wait(sem_t* s) {
  Note(Kind::Lock, "sem_wait");
  return Real().semWait(s);
}
KELVANE_INTERPOSE int sem_timedwait(sem_t* s, const timespec* t) {
  Note(Kind::Lock, "sem_timedwait");
  return Real().semTimedwait(s, t);
}
KELVANE_INTERPOSE int sem_trywait(sem_t* s) {
  Note(Kind::Lock, "sem_trywait");
  return Real().semTrywait(s);
}

// System calls that block or reach the kernel on every call.
KELVANE_INTERPOSE ssize_t read(int fd, void* buffer, size_t count) {
  Note(Kind::SystemCall, "read");
  return Real().read(fd, buffer, count);
}
KELVANE_INTERPOSE ssize_t write(int fd, const void* buffer, size_t count) {
  Note(Kind::SystemCall, "write");
  return Real().write(fd, buffer, count);
}
KELVANE_INTERPOSE int nanosleep(const timespec* t, timespec* rest) {
  Note(Kind::SystemCall, "nanosleep");
  return Real().nanosleep(t, rest);
}
KELVANE_INTERPOSE int clock_nanosleep(clockid_t clock, int flags, const timespec* t, timespec* rest) {
  Note(Kind::SystemCall, "clock_nanosleep");
  return Real().clockNanosleep(clock, flags, t, rest);
}
KELVANE_INTERPOSE int usleep(useconds_t us) {
  Note(Kind::SystemCall, "usleep");
  return Real().usleep(us);
}
KELVANE_INTERPOSE int sched_yield() {
  // Yielding does not sleep, but it enters the kernel and can hand the processor to another
  // thread.
  Note(Kind::SystemCall, "sched_yield");
  return Real().schedYield();
}
KELVANE_INTERPOSE long syscall(long number, ...) {
  Note(Kind::SystemCall, "syscall");
  va_list args;
  va_start(args, number);
  long a[6];
  // Six is the most arguments a Linux system call takes. How many were passed depends on number
  // and is not known here, so six are forwarded each time, and the kernel ignores those the call
  // does not use.
  for (long& v : a) v = va_arg(args, long);
  va_end(args);
  return Real().syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
