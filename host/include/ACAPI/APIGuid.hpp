// API_Guid: the programming interface's identifier, and its text conversions.
#pragma once

#include "GSRoot/Guid.hpp"

using API_Guid = GS::Guid;

// A default-made GUID, used where an API call needs the null identifier.
inline const API_Guid APINULLGuid{};

inline GS::UniString APIGuidToString(const API_Guid& guid) { return guid.ToUniString(); }
inline API_Guid APIGuidFromString(const char* text) { return API_Guid(text); }
inline API_Guid APIGuidFromString(const GS::UniString& text) { return API_Guid(text); }
// API_Guid is an alias of GS::Guid, so both conversions hand back their argument unchanged.
inline API_Guid GSGuid2APIGuid(const GS::Guid& g) { return g; }
inline GS::Guid APIGuid2GSGuid(const API_Guid& g) { return g; }
