// Joinable threads with a handle kept in a plain record. Starting a thread
// allocates no heap memory of ours.
#pragma once

#include <cstdint>

namespace q77::platform {

using ThreadBody = void* (*)(void*);

struct Thread {
  std::uintptr_t native;  // the system's handle or identifier of the thread
  ThreadBody body;        // kept here for systems whose threads take another signature
  void* argument;
  std::uint32_t exists;  // 1 between a successful start and the join
};

bool threadStart(Thread& thread, ThreadBody body, void* argument);
// Waits without limit for the thread to end and drops its handle; does nothing
// when there is none.
void threadJoin(Thread& thread);
// Gives the processor to another ready thread, if there is one.
void threadYield();

}  // namespace q77::platform
