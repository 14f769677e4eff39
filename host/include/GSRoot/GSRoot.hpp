// The host's root library, all in one include.
#pragma once

#include "GSRoot/Array.hpp"
#include "GSRoot/Definitions.hpp"
#include "GSRoot/GSException.hpp"
#include "GSRoot/GSTime.hpp"
#include "GSRoot/Guid.hpp"
#include "GSRoot/HashTable.hpp"
#include "GSRoot/MemoryHandle.hpp"
#include "GSRoot/OChannel.hpp"
#include "GSRoot/Optional.hpp"
#include "GSRoot/Pair.hpp"
#include "GSRoot/StrToValue.hpp"
#include "GSRoot/UniString.hpp"
