// The AWG memory layouts as the download tests write them out, shared with the
// API tests so that both check memory against the same reference.
#include "e2e/awg_layouts.cpp"
