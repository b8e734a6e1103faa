// Threads: joinable ones with a handle kept in a plain record, and detached
// ones that nobody waits for. Starting a thread allocates no heap memory of ours.
#pragma once

#include <pthread.h>

#include <cstdint>

namespace q77::platform {

using ThreadBody = void* (*)(void*);

struct Thread {
  pthread_t native;
  std::uint32_t exists;  // 1 between a successful start and the join
};

bool threadStart(Thread& thread, ThreadBody body, void* argument);
bool threadStartDetached(ThreadBody body, void* argument);
// Waits without limit for the thread to end and drops its handle; does nothing
// when there is none.
void threadJoin(Thread& thread);

}  // namespace q77::platform
