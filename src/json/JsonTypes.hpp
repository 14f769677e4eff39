// The JSON value and allocator types that every record reads from and writes into.
#pragma once

#include <rapidjson/document.h>

namespace pemtrix::json {

using JsonAllocator = rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>;
using JsonValue = rapidjson::GenericValue<rapidjson::UTF8<char>, JsonAllocator>;
using JsonDocument = rapidjson::GenericDocument<rapidjson::UTF8<char>, JsonAllocator>;

}  // namespace pemtrix::json
