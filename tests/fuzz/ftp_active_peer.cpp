// The arguments of the FTP server's active-mode commands PORT, LPRT and
// EPRT. An argument that is taken names a port and, for PORT and LPRT, an
// address of the family the command says.
#include "FuzzKit.h"

#include "server/FtpConnection.h"

#include <boost/asio/ip/address.hpp>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FtpConnection::Words words = FtpConnection::splitWords("X " + std::string(fuzzkit::text(data, size)));

    auto parsedAddress = [](const std::string &text) {
        boost::system::error_code error;
        auto address = boost::asio::ip::make_address(text, error);
        fuzzkit::check(!error, "a taken address does not parse", text);
        return address;
    };

    auto port = FtpConnection::parsePortArgument(words);
    if (port.refusal.empty())
        fuzzkit::check(parsedAddress(port.address).is_v4(), "PORT named an address that is not IPv4", port.address);
    else
        fuzzkit::check(port.refusal.rfind("501 ", 0) == 0, "PORT refused with another reply", port.refusal);

    auto lprt = FtpConnection::parseLprtArgument(words);
    if (lprt.refusal.empty())
        parsedAddress(lprt.address);
    else
        fuzzkit::check(lprt.refusal.rfind("501 ", 0) == 0, "LPRT refused with another reply", lprt.refusal);

    auto eprt = FtpConnection::parseEprtArgument(words);
    if (!eprt.refusal.empty())
        fuzzkit::check(eprt.refusal.rfind("501 ", 0) == 0 || eprt.refusal.rfind("522 ", 0) == 0,
                       "EPRT refused with another reply", eprt.refusal);
    return 0;
}
