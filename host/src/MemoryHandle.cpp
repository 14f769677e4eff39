#include "GSRoot/MemoryHandle.hpp"

#include <cstdlib>
#include <new>

#include "hostsim/Faults.hpp"

namespace {

// The handle points at `data`, the block's first member, so it converts back to the block.
struct Block {
    char* data;
    GSSize size;
};

}  // namespace

GSHandle BMAllocateHandle(GSSize size, Int32 /*flags*/, GSSize /*actSize*/)
{
    if (size < 0 || hostsim::Fault("BMAllocateHandle") != NoError) return nullptr;
    auto* block = new (std::nothrow) Block{nullptr, size};
    if (block == nullptr) return nullptr;
    block->data = static_cast<char*>(std::calloc(size > 0 ? static_cast<std::size_t>(size) : 1, 1));
    if (block->data == nullptr) { delete block; return nullptr; }
    return &block->data;
}

GSSize BMGetHandleSize(GSHandle handle)
{
    return handle == nullptr ? 0 : reinterpret_cast<Block*>(handle)->size;
}

void BMKillHandle(GSHandle* handle)
{
    if (handle == nullptr || *handle == nullptr) return;
    auto* block = reinterpret_cast<Block*>(*handle);
    std::free(block->data);
    delete block;
    *handle = nullptr;
}
