/*
 * Builds an endpoint from the settings singleton on each call: the requested address member of the
 * current language entry, plus the Basic credential.
 */
#include "services/ServiceEndpoint.hpp"

#include "config/Srv_ConfigurationService.hpp"

namespace korvelin::services::detail {

GS::Optional<ServiceEndpoint> FindEndpoint(AddressMember member)
{
    const auto settings = pemtrix::services::ConfigurationService::get_Instance();
    const auto entry = settings->get_LanguageConfiguration();
    // Which address is taken is chosen by the member pointer.
    if (!entry.HasValue() || !((*entry).*member).HasValue()) return GS::NoValue;
    IO::URI::URI address(((*entry).*member).Get());
    if (address.GetHost().IsEmpty()) return GS::NoValue;
    const auto credential = settings->get_ServiceCredential();
    if (!credential.HasValue()) return GS::NoValue;
    return ServiceEndpoint{address, "Basic " + credential.Get()};
}

}  // namespace korvelin::services::detail
