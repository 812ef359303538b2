#pragma once

// Counts, on one thread and only while armed, every call into the allocator, the locking
// primitives and a few blocking system calls, which this test binary interposes. Used to
// prove that the audio path calls none of them.

namespace kelvane::testing {

struct ForbiddenCallCounts {
  int allocations = 0;          // malloc, calloc, realloc, aligned forms, operator new
  int releases = 0;             // free, operator delete
  int locks = 0;                // mutexes, read-write locks, spin locks, condition waits, semaphores
  int systemCalls = 0;          // read, write, sleeping, yielding, syscall()
  const char* first = nullptr;  // name of the first forbidden function called

  int Total() const { return allocations + releases + locks + systemCalls; }
};

// Starts counting on the calling thread.
void ArmForbiddenCalls();
// Stops counting on the calling thread and returns what was called since arming.
ForbiddenCallCounts DisarmForbiddenCalls();

}  // namespace kelvane::testing
