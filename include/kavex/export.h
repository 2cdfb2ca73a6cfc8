#pragma once
// Symbol visibility of the library: the shared library exports what is marked
// KAVEX_API and hides the rest; a static build ignores the mark.
#if defined(__GNUC__)
#define KAVEX_API __attribute__((visibility("default")))
#else
#define KAVEX_API
#endif
// The simulator library's exports (same rule, its own library).
#define KAVEX_SIM_API KAVEX_API
