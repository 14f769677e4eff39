// Sets an environment variable for a scope and restores the earlier state after (not for use
// while other threads read the environment).
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace tbtools {

class ScopedEnv {
public:
    ScopedEnv(std::string name_, const std::string& value) : name(std::move(name_))
    {
        if (const char* old = std::getenv(name.c_str())) saved = old;
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (saved)
            ::setenv(name.c_str(), saved->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name;
    std::optional<std::string> saved;
};

}  // namespace tbtools
