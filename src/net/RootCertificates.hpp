// The add-on's built-in root certificate bundle and its loader, used for every TLS context the
// add-on makes (HTTPS requests and the relay connection). The bundle is generated at build time
// from the system's Mozilla root set: one "# Name" comment line before each PEM block.
#pragma once

#include <cstddef>
#include <string>

#include <boost/system/error_code.hpp>

namespace boost::asio::ssl {
class context;
}

namespace detail {

// The bundle's blocks in their fixed order; each is "# <authority>\n<PEM certificate>\n".
extern const char* const kRootBundleBlocks[];
extern const std::size_t kRootBundleBlockCount;

// All blocks joined into one text, in order.
std::string root_bundle_text();

// Adds every certificate of the bundle to ctx's trusted authorities in one call, then the roots of
// KORVELIN_EXTRA_CA_FILE when that setting is present. Reports failure through ec; never throws.
void load_root_certificates(boost::asio::ssl::context& ctx, boost::system::error_code& ec);

}  // namespace detail

// As above; throws boost::system::system_error carrying the error code when loading fails.
void load_root_certificates(boost::asio::ssl::context& ctx);
