#pragma once

#include <stdexcept>
#include <string>

// The one exception type for programming faults (a missing collaborator, an absent store key
// read as a number, ...). Its text is Russian, UTF-8, and is shown to the operator as it stands
// by the application's exception box. Communication faults never throw: they travel as result
// codes.
class EGeneralError : public std::runtime_error {
public:
    explicit EGeneralError(const std::string& message) : std::runtime_error(message) {}
};
