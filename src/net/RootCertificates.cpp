/*
 * Joins the built-in root blocks into one PEM text and adds it to a TLS context, then any extra
 * roots. The error_code form stops at the first failure, and the throwing form wraps it.
 */
#include "net/RootCertificates.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/system/system_error.hpp>

#include "net/NetSettings.hpp"

namespace detail {

std::string root_bundle_text()
{
    std::string text;
    for (std::size_t i = 0; i < kRootBundleBlockCount; ++i) text += kRootBundleBlocks[i];
    return text;
}

void load_root_certificates(boost::asio::ssl::context& ctx, boost::system::error_code& ec)
{
    const std::string bundle = root_bundle_text();
    ctx.add_certificate_authority(boost::asio::buffer(bundle.data(), bundle.size()), ec);
    // Extra roots are skipped once the bundle has failed.
    if (ec) return;
    netsettings::add_extra_roots(ctx, ec);
}

}  // namespace detail

void load_root_certificates(boost::asio::ssl::context& ctx)
{
    boost::system::error_code ec;
    detail::load_root_certificates(ctx, ec);
    if (ec) throw boost::system::system_error{ec};
}
