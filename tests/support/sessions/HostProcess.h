// Debian's host programs run by a test as children of its own: the environment is the test's, the
// input a pipe the test writes, both output streams one file the test reads. Each child is stopped
// (terminated, then killed when it does not end within seconds) when its object goes, and is
// terminated when the test's process ends first.
#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kelto::morva::test
{

class HostProcess
{
public:
    explicit HostProcess(const std::vector<std::string>& command);
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    bool started() const { return pid > 0; }
    pid_t processId() const { return pid; }
    // Writes line and a newline to the child's input.
    void send(const std::string& line);
    juce::String output() const;
    // Waits until the output holds text after position from; false when it does not in time, or
    // when it holds failure (when given) first.
    bool waitFor(const juce::String& text, std::chrono::milliseconds limit, int from = 0,
                 const juce::String& failure = {}) const;
    // Terminates the child and waits for it, killing it when it does not end in time.
    void stop();

private:
    pid_t pid = -1;
    int input = -1;
    juce::TemporaryFile log;
};

// Whether the Debian package that ships the program in /usr/bin is installed.
bool hostProgramInstalled(const std::string& program);

} // namespace kelto::morva::test
