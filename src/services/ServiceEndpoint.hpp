// Where the update and project-data requests go and how they prove themselves: the address from
// the current language entry of the settings and the HTTP Basic credential of the texture
// service. Shared by the two services so both refuse the same incomplete configurations.
#pragma once

#include "GSRoot/GSRoot.hpp"
#include "InputOutput/InputOutput.hpp"
#include "config/LanguageConfiguration.hpp"

namespace korvelin::services::detail {

struct ServiceEndpoint {
    IO::URI::URI address;
    GS::UniString authorization;  // "Basic <credential>"
};

using AddressMember = pemtrix::json::SimpleProperty<GS::UniString> pemtrix::pluginConfig::LanguageConfiguration::*;

// No value when there is no current language entry, the entry has no address with a host in
// that member, or no service credential is configured: a request then could only go to an
// undefined address or be refused with 401.
GS::Optional<ServiceEndpoint> FindEndpoint(AddressMember member);

}  // namespace korvelin::services::detail
