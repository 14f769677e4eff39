// POSTs a JSON text over HTTPS and reads the answer as a JSON array of records T. Adding a header
// whose name is already present keeps the first value. Only the root bundle loader can throw.
#pragma once

#include "GSRoot/Array.hpp"
#include "json/Converter.hpp"
#include "models/jsonSSLWebRequestResponse.hpp"
#include "net/jsonSslRequest.hpp"

namespace pemtrix::httpClient {

template <typename T>
class jsonSslMultiObjectWebRequest {
public:
    jsonSslMultiObjectWebRequest() = default;

    // Enters name = value; a name already in the table keeps its first value.
    void AddHeader(const GS::UniString& name, const GS::UniString& value) { headers.Add(name, value); }

    // Sends body (as UTF-8) to port 443 of the address's host with the table's headers and
    // "Content-Type: application/json". The answer is parsed whatever the status, all its bytes: text
    // that is not a JSON array (a failure text, or an array followed by a NUL and more) gives an
    // empty array.
    jsonSSLWebRequestResponse<GS::Array<T>> Post(const IO::URI::URI& address, const GS::UniString& body) const
    {
        const auto [answer, status] = detail::PostJson(headers, address, body);
        return {status, json::Converter<T>::ArrayFromString(answer.data(), answer.size())};
    }

    // As Post, the answer read with the bounded form of ArrayFromString: elements that are not
    // objects and records that `keep` refuses are dropped, and at most `limit` records are kept,
    // so that a long answer costs no more than the caller asked for.
    jsonSSLWebRequestResponse<GS::Array<T>> Post(const IO::URI::URI& address, const GS::UniString& body, std::size_t limit,
                                                 bool (*keep)(const T&)) const
    {
        const auto [answer, status] = detail::PostJson(headers, address, body);
        return {status, json::Converter<T>::ArrayFromString(answer.data(), answer.size(), limit, keep)};
    }

private:
    GS::HashTable<GS::UniString, GS::UniString> headers;
};

}  // namespace pemtrix::httpClient
