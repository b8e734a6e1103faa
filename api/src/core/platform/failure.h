// What the platform code does when a system call that cannot fail in a
// correct program fails all the same (a lock that will not lock, a wait that
// will not wait): it says which call and stops the process, since going on
// would break the exclusion the caller counts on.
#pragma once

namespace q77::platform {

[[noreturn]] void failedBeyondRepair(const char* call, long code);
// For calls whose failure leaves the program correct but leaks a system
// object (a destroy or a join): one debug line, and on.
void reportFailure(const char* call, long code);

}  // namespace q77::platform
