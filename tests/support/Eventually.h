#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace bkf::test {

// Waits until `ready` holds, looking every 5 ms, for at most `bound`: for what another process
// does, which no clock of the test's own can drive. The bound is generous; a test never passes
// by waiting less.
inline bool eventually(std::function<bool()> const& ready, std::chrono::milliseconds bound = std::chrono::seconds(60))
{
    auto const until = std::chrono::steady_clock::now() + bound;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline bool file_appears(std::filesystem::path const& path, std::chrono::milliseconds bound = std::chrono::seconds(60))
{
    return eventually(
        [&] {
            std::error_code ignored;
            return std::filesystem::exists(path, ignored);
        },
        bound);
}

}  // namespace bkf::test
