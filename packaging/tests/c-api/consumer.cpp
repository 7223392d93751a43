// SPDX-License-Identifier: MIT
// The same host built as C++17: both headers compile and link as C++ too,
// where GetParamBuffer and ReleaseParamBuffer are called by their
// declarations in entry_points.h.
#include "consumer.c"
