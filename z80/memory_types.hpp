// The memory types the processor's step is compiled for (explicit template
// instantiations in the core's .cpp files). MemoryInterface is the general
// case (a virtual call per access); a final implementation listed here gets
// its Read and Write inlined into the executors. To add a machine's memory
// type, include its header here and add it to the list.
#pragma once

#include "z80/bus.hpp"
#include "z80/flat_bus.hpp"
#include "z80/paged_memory.hpp"

#define TARVO_Z80_MEMORY_TYPES(X) X(::z80::MemoryInterface) X(::z80::FlatMemory) X(::z80::PagedMemory)
