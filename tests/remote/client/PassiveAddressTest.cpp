// Data connections always go to the control connection's address: a false
// address in the PASV reply is ignored whatever SETTING_FTP_EXTERNAL_IP says.
#include "remote/FtpWrapper.h"
#include "tests/remote/client/ClientTestSupport.h"
#include "tests/support/common/ScopedContainer.h"
#include "tests/support/servers/PyFtpServer.h"

#include <gtest/gtest.h>

using namespace clienttest;
using namespace testsupport;

namespace {

// Performs a plain download with the options every perform shares.
class DownloadProbe : public FtpWrapper {
public:
    using FtpWrapper::FtpWrapper;

    CURLcode download(const std::string &url, std::string &body)
    {
        auto lock = lockSession();
        resetCURL();
        const std::string bytes = cStringForURL(url);
        curl_easy_setopt(curl_, CURLOPT_URL, bytes.c_str());
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, +[](char *p, size_t s, size_t n, void *u) {
            static_cast<std::string *>(u)->append(p, s * n);
            return s * n;
        });
        return curl_easy_perform(curl_);
    }
};

} // namespace

TEST(PassiveAddressTest, FalsePasvAddressIsIgnoredWhateverTheSetting)
{
    ScopedContainer container;
    PyFtpOptions o;
    o.falsePasvAddress = "127.0.0.2"; // nothing listens there
    PyFtpServer server(o);
    server.folder().write("data.bin", "passive bytes");

    for (std::optional<std::string> setting : {std::optional<std::string>(), std::optional<std::string>("NO"),
                                               std::optional<std::string>("YES")}) {
        auto info = makeServer(server.address(), SETTING_PROTOCOL_FTP, server.user(), server.password());
        if (setting)
            info->setValueForKey(*setting, SETTING_FTP_EXTERNAL_IP);
        auto probe = std::make_shared<DownloadProbe>(info);
        std::string body;
        EXPECT_EQ(probe->download(probe->baseServerURL() + "data.bin", body), CURLE_OK) << setting.value_or("(none)");
        EXPECT_EQ(body, "passive bytes");
    }
    // Passive mode with PASV, never EPSV.
    EXPECT_EQ(server.countCommands("EPSV"), 0);
    EXPECT_EQ(server.countCommands("PASV"), 3);
}
