// POSTs a JSON text over HTTPS and reads the answer as one JSON record T. Adding a header whose
// name is already present replaces its value. Only the root bundle loader can throw.
#pragma once

#include "json/Converter.hpp"
#include "models/jsonSSLWebRequestResponse.hpp"
#include "net/jsonSslRequest.hpp"

namespace pemtrix::httpClient {

template <typename T>
class jsonSslSingleObjectWebRequest {
public:
    jsonSslSingleObjectWebRequest() = default;

    // Enters name = value; a name already in the table gets the new value.
    void AddHeader(const GS::UniString& name, const GS::UniString& value) { headers.Put(name, value); }

    // As jsonSslMultiObjectWebRequest::Post, the answer read as one record with the bounded read
    // (json::Converter::FromBytesBounded): text that is not a JSON object (a failure text included),
    // or one that nests too deep, or whose members the record reads hold too many values, gives a
    // record with no values; members the record does not read cost nothing.
    jsonSSLWebRequestResponse<T> Postx(const IO::URI::URI& address, const GS::UniString& body) const
    {
        const auto [answer, status] = detail::PostJson(headers, address, body);
        return {status, json::Converter<T>::FromBytesBounded(answer.data(), answer.size())};
    }

private:
    GS::HashTable<GS::UniString, GS::UniString> headers;
};

}  // namespace pemtrix::httpClient
