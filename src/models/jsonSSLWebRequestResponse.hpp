// The status code and parsed answer of one JSON exchange over HTTPS. The answer is always
// present, also after a failed exchange (status -1), when it is empty.
#pragma once

#include <utility>

#include "GSRoot/Optional.hpp"

namespace pemtrix::httpClient {

template <typename R>
class jsonSSLWebRequestResponse {
public:
    jsonSSLWebRequestResponse(int statusCode, const R& answer) : statusCode(statusCode), result(answer) {}
    // A large answer is moved in and, from a response that is done with, moved out again.
    jsonSSLWebRequestResponse(int statusCode, R&& answer) : statusCode(statusCode), result(std::move(answer)) {}

    int getStatusCode() const { return statusCode; }
    GS::Optional<R> getResult() const& { return result; }
    GS::Optional<R> getResult() && { return std::move(result); }

private:
    int statusCode = 0;
    GS::Optional<R> result;
};

}  // namespace pemtrix::httpClient
