// The HTTPS POST shared by the JSON request templates: address and headers in the host's types,
// the JSON body sent as UTF-8, always to port 443 with TLS, whatever scheme and port the address
// names. Returns the answer text (or the failure text) and the status (-1 after a failure).
#pragma once

#include <string>
#include <tuple>

#include "GSRoot/HashTable.hpp"
#include "GSRoot/UniString.hpp"
#include "InputOutput/InputOutput.hpp"
#include "SSLWebRequest.hpp"

namespace pemtrix::httpClient::detail {

inline std::tuple<std::string, int> PostJson(const GS::HashTable<GS::UniString, GS::UniString>& headers,
                                             const IO::URI::URI& address, const GS::UniString& body)
{
    SSLWebRequest request{address.GetHost().ToCStr().Str(), address.GetPathAndQuery().ToCStr().Str(), "443", 11};
    for (const auto& entry : headers) request.SetHeader(entry.key.ToCStr().Str(), entry.value.ToCStr().Str());
    request.SetHeader("Content-Type", "application/json");
    return request.Post(body.ToUtf8());
}

}  // namespace pemtrix::httpClient::detail
