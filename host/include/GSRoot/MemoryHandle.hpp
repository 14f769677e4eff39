// The host's relocatable memory blocks: a handle is a pointer to the block's data pointer.
#pragma once

#include "GSRoot/Definitions.hpp"

using GSHandle = char**;
using GSPtr = char*;

// A new zero-filled block of the given size; null when the size is negative or memory runs out.
GSHandle BMAllocateHandle(GSSize size, Int32 flags, GSSize actSize);
GSSize BMGetHandleSize(GSHandle handle);
// Frees the block and clears the caller's handle; a null handle is ignored.
void BMKillHandle(GSHandle* handle);
