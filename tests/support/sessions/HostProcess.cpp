/*
 * Runs a command as a forked child, feeding it through a pipe and collecting both its output
 * streams in one temporary log file. The constructor leaves pid at -1 when no child could be
 * started, and the other methods cope with that. waitFor rereads the whole log on every look, so
 * no reader thread is needed.
 */
#include "support/sessions/HostProcess.h"

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kelto::morva::test
{
namespace
{
constexpr auto stopLimit = std::chrono::seconds(10);

// Whether the child ended within limit (and is reaped).
bool endedWithin(pid_t pid, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    // The body runs before the clock is looked at, so even a zero limit checks once.
    do
    {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}
} // namespace

HostProcess::HostProcess(const std::vector<std::string>& command)
{
    // O_CLOEXEC closes the child's copies of both ends at exec. If it kept the write end, it would
    // never meet end of input after stop closes the parent's.
    int pipeEnds[2] = { -1, -1 };
    if (command.empty() || pipe2(pipeEnds, O_CLOEXEC) != 0)
        return;
    const std::string logPath = log.getFile().getFullPathName().toStdString();
    std::vector<char*> arguments;
    for (const std::string& a : command)
        arguments.push_back(const_cast<char*>(a.c_str()));
    arguments.push_back(nullptr);
    pid = fork();
    if (pid == 0)
    {
        // The child goes with the test, however the test ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int output = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (output < 0 || dup2(pipeEnds[0], 0) < 0 || dup2(output, 1) < 0 || dup2(output, 2) < 0)
            _exit(127);
        execvp(arguments[0], arguments.data());
        _exit(127);
    }
    close(pipeEnds[0]);
    input = pipeEnds[1];
}

HostProcess::~HostProcess()
{
    stop();
}

void HostProcess::send(const std::string& line)
{
    const std::string text = line + "\n";
    if (input >= 0)
        (void) !write(input, text.data(), text.size());
}

juce::String HostProcess::output() const
{
    return log.getFile().loadFileAsString();
}

bool HostProcess::waitFor(const juce::String& text, std::chrono::milliseconds limit, int from,
                          const juce::String& failure) const
{
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        const juce::String now = output();
        if (now.indexOf(from, text) >= 0)
            return true;
        // Text is looked for first, so a log holding both text and failure counts as success.
        if ((failure.isNotEmpty() && now.indexOf(from, failure) >= 0) || std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void HostProcess::stop()
{
    if (input >= 0)
        close(input);
    input = -1;
    // Without this check a pid of -1 would reach kill, which then signals every process the user
    // may signal. It also lets the destructor follow an explicit stop.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    if (!endedWithin(pid, stopLimit))
    {
        kill(pid, SIGKILL);
        (void) endedWithin(pid, stopLimit);
    }
    pid = -1;
}

bool hostProgramInstalled(const std::string& program)
{
    return juce::File::createFileWithoutCheckingPath("/usr/bin/" + juce::String(program)).existsAsFile();
}

} // namespace kelto::morva::test
