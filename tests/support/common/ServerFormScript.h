// Console script lines shared by the tests that drive the application.
#pragma once

#include <string>

namespace testsupport {

// The commands (one a line) that add an FTP server through the server form,
// by its address ("host:port"), user and password, and open it from the
// server list.
inline std::string addAndOpenFtpServerLines(const std::string &address, const std::string &user,
                                            const std::string &password)
{
    return "button Add New Server\n"
           "type HOST:PORT " + address + "\n"
           "type #-4 " + user + "\n"
           "type #-5 " + password + "\n"
           "button Save\n"
           "waitfor [FTP Servers]\n"
           "tap 1.0\n";
}

} // namespace testsupport
