// The same tests run once per kernel set; their names carry the set, so
// each program's results stay apart.
#pragma once

#if TAVRIN_SIMD
#define TAVRIN_SET_SUITE(name) name##Simd
#define TAVRIN_SET_NAME "Simd"
#else
#define TAVRIN_SET_SUITE(name) name##Portable
#define TAVRIN_SET_NAME "Portable"
#endif
