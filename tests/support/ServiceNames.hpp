// The names every test of the services and of the loaded add-on gives the texture service: its
// host names, the project id it answers with, and a made-up credential.
#pragma once

#include <string>

namespace testsupport {

// Base64 of a made-up "test-user:test-secret"; no real credential lives in the repository.
inline const std::string kCredential = "dGVzdC11c2VyOnRlc3Qtc2VjcmV0";
inline const std::string kApiHost = "api.generator.example.com";
inline const std::string kPackageHost = "packages.example.com";
inline const std::string kRelayHost = "relay.example.com";
inline const std::string kProjectId = "7D9A4C21-0B3E-4F55-8E6A-1C2B3D4E5F60";

}  // namespace testsupport
