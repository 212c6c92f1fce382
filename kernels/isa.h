// Inline kernel code lives in a namespace named after the instruction set its
// unit is compiled for. The SSSE3 units and the baseline units include the same
// headers; without distinct names the linker could keep an SSSE3-compiled copy
// of an inline helper and hand it to code that runs on SSE2-only processors.
#pragma once

#if defined(__SSSE3__)
#define TAVRIN_ISA isa_ssse3
#elif defined(__SSE2__)
#define TAVRIN_ISA isa_sse2
#else
#define TAVRIN_ISA isa_generic
#endif
