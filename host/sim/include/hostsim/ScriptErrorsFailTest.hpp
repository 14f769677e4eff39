// Include once in a GoogleTest executable: a master script that the stand-in cannot read then
// fails the running test with the reader's message instead of aborting the executable.
#pragma once

#include <gtest/gtest.h>

#include "hostsim/Library.hpp"

namespace hostsim {

inline const bool scriptErrorsFailTest = [] {
    SetScriptErrorHandler([](const std::string& message) { ADD_FAILURE() << "master script: " << message; });
    return true;
}();

}  // namespace hostsim
