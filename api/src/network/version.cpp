#include "q7700.h"

// The library's version text; it lives as long as the library is loaded.
extern "C" Q77_API const char* Q77_DriverVersion(void) { return Q77_VERSION_STRING; }
