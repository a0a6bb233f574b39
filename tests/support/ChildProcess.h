#pragma once

// A part of a test that runs in a process of its own: the test program started again, told
// which part to run. What two processes do to one file, and what a process killed half-way
// leaves, are tested this way on every system (Windows has no fork).

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bkf::test {

using ChildPart = int (*)(std::vector<std::string> const& arguments);

bool register_child_part(char const* name, ChildPart part);

// Declares a part by name; its body returns the process's exit status.
#define BKF_CHILD_PART(name)                                                                                                     \
    static int name(std::vector<std::string> const& arguments);                                                                  \
    [[maybe_unused]] static bool const name##_registered = ::bkf::test::register_child_part(#name, name);                        \
    static int name([[maybe_unused]] std::vector<std::string> const& arguments)

// From main: when this process was started to run a part, runs it and gives its exit status.
std::optional<int> run_child_part(std::vector<std::string> const& arguments);

class ChildProcess {
public:
    // Starts the part with its arguments (UTF-8).
    static ChildProcess start(std::string const& part, std::vector<std::string> const& arguments = {});
    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) noexcept;
    // A child still running is killed: a failing test leaves no process behind.
    ~ChildProcess();

    // Waits for the child to end; its exit status (a killed child's is not 0).
    int wait();
    // Ends the child at once, as a crash or a power cut would, and waits for it.
    void kill();

private:
    struct Handle;
    explicit ChildProcess(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> m_handle;
};

}  // namespace bkf::test
