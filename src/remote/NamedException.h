// The exception raised for programming errors of the remote layer: an
// abstract method called ("MUST OVERRIDE") or an operation that does not
// exist ("NOT IMPL"). It carries a name and a reason, as the platform's
// named exceptions do.
#pragma once

#include <stdexcept>
#include <string>

class NamedException : public std::logic_error {
public:
    NamedException(std::string name, const std::string &reason) : std::logic_error(reason), name_(std::move(name)) {}
    const std::string &name() const { return name_; }
    std::string reason() const { return what(); }

private:
    std::string name_;
};
