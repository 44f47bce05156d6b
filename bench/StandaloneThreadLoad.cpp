// The Standalone's threads while it plays: each thread's share of a core, from its utime + stime in
// /proc, with the app on a dummy JACK server and a virtual X server of this program's own, at its
// opening size on the default patch. Cases, in order: idle (no notes), chord (a held C major triad
// sent to its JACK MIDI input) and maximised (the chord held, the window resized to the screen).
// A Standalone without JACK ports (an older build) is measured idle only, with no audio device.
// Every child is stopped at the end (terminated, then killed when it does not end in time).
//
//   StandaloneThreadLoad <app> [measure seconds (20)] [settle seconds (5)]
// prints "<case> <tid> <share %> <thread name>" per thread, the main (message) thread named
// "message", and "window <width>x<height>" per case.
#include "support/TemporaryFolder.h"
#include "support/sessions/HostProcess.h"
#include "support/sessions/JackProbe.h"
#include "support/sessions/NamedWindow.h"
#include "support/sessions/PrivateSharedMemory.h"
#include "support/sessions/StandaloneJack.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

using namespace kelto::morva::test;

namespace
{
constexpr int sampleRate = 48000;
constexpr int startSeconds = 60;
constexpr int screenWidth = 1920;
constexpr int screenHeight = 1200;

// utime + stime of each thread of pid, in clock ticks, by thread id.
std::map<int, long long> threadTicks(int pid)
{
    std::map<int, long long> ticks;
    const juce::File tasks("/proc/" + juce::String(pid) + "/task");
    for (const auto& task : tasks.findChildFiles(juce::File::findDirectories, false))
    {
        // The fields after the name, which is in parentheses and may hold spaces.
        const juce::String stat = task.getChildFile("stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens(stat.fromLastOccurrenceOf(")", false, false), " ", "");
        // state is field 3 of the line, utime 14 and stime 15: 0, 11 and 12 after the name.
        if (fields.size() > 12)
            ticks[task.getFileName().getIntValue()] = fields[11].getLargeIntValue() + fields[12].getLargeIntValue();
    }
    return ticks;
}

juce::String threadName(int pid, int tid)
{
    if (tid == pid)
        return "message";
    return juce::File("/proc/" + juce::String(pid) + "/task/" + juce::String(tid) + "/comm").loadFileAsString().trim().replace(" ", "_");
}

// Measures every thread of pid over seconds and prints its share of a core.
void printThreadShares(const char* label, int pid, int seconds)
{
    const auto before = threadTicks(pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto after = threadTicks(pid);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double tickSeconds = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const auto& [tid, ticks] : after)
    {
        const auto was = before.find(tid);
        const long long used = ticks - (was != before.end() ? was->second : 0);
        std::printf("%s %d %.2f %s\n", label, tid, 100.0 * static_cast<double>(used) * tickSeconds / wall,
                    threadName(pid, tid).toRawUTF8());
    }
    std::fflush(stdout);
}

// A display number no X server holds, above those of desktops and the tests: a server on :0 would be
// the one JUCE falls back to in tests that run headless without DISPLAY.
juce::String freeDisplay()
{
    for (int n = 140; n < 200; ++n)
        if (!juce::File("/tmp/.X" + juce::String(n) + "-lock").exists())
            return ":" + juce::String(n);
    return ":199";
}

// The display number a virtual X server wrote to its output (-displayfd 1) once ready, or empty.
juce::String displayOf(const HostProcess& server)
{
    for (const auto& line : juce::StringArray::fromLines(server.output()))
        if (line.trim().isNotEmpty() && line.trim().containsOnly("0123456789"))
            return ":" + line.trim();
    return {};
}

// The app's shown window on the display, waiting for it (bounded).
class AppWindow
{
public:
    explicit AppWindow(const juce::String& display) : connection(XOpenDisplay(display.toRawUTF8()))
    {
        if (connection != nullptr)
            pollUntil([this] { return (window = findNamedWindow(connection, DefaultRootWindow(connection), standaloneClient)) != 0; },
                      startSeconds);
    }
    ~AppWindow()
    {
        if (connection != nullptr)
            XCloseDisplay(connection);
    }
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    bool found() const { return window != 0; }
    void printSize(const char* label) const
    {
        XWindowAttributes attributes {};
        if (found() && XGetWindowAttributes(connection, window, &attributes) != 0)
            std::printf("%s window %dx%d\n", label, attributes.width, attributes.height);
        std::fflush(stdout);
    }
    // As a window manager maximises it with no decorations: the whole screen.
    void fillScreen() const
    {
        XMoveResizeWindow(connection, window, 0, 0, screenWidth, screenHeight);
        XFlush(connection);
    }

private:
    Display* connection = nullptr;
    Window window = 0;
};

void settle(int seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); }
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <Standalone app> [measure seconds] [settle seconds]\n", argv[0]);
        return 2;
    }
    const juce::File app(juce::String::fromUTF8(argv[1]));
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    const int settleSeconds = argc > 3 ? std::max(0, std::atoi(argv[3])) : 5;
    if (!app.existsAsFile())
    {
        std::fprintf(stderr, "no app at %s\n", argv[1]);
        return 2;
    }
    test_support::TemporaryFolder folder("thread-load");
    const auto home = folder.getChildFile("home");
    writeStandaloneJackSettings(home);
    const juce::String server = "morva-bench-" + juce::String(getpid());
    ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    usePrivateSharedMemory();
    // The client's attempts while the server starts fail by design: their messages are noise.
    jack_set_error_function([](const char*) {});

    HostProcess jackd(dummyJackServerCommand(server, sampleRate));
    std::unique_ptr<JackProbe> probe;
    if (!pollUntil([&] { return (probe = std::make_unique<JackProbe>(server, 0))->isOpen(); }, startSeconds))
    {
        std::fprintf(stderr, "the JACK server did not start:\n%s\n", jackd.output().toRawUTF8());
        return 1;
    }
    const auto screen = juce::String(screenWidth) + "x" + juce::String(screenHeight) + "x24";
    HostProcess xServer({ "Xvfb", freeDisplay().toStdString(), "-displayfd", "1", "-screen", "0", screen.toStdString(), "-nolisten", "tcp" });
    if (!pollUntil([&] { return displayOf(xServer).isNotEmpty(); }, startSeconds))
    {
        std::fprintf(stderr, "the virtual X server did not start:\n%s\n", xServer.output().toRawUTF8());
        return 1;
    }
    const juce::String display = displayOf(xServer);
    HostProcess standalone({ "/usr/bin/env", ("HOME=" + home.getFullPathName()).toStdString(), ("DISPLAY=" + display).toStdString(),
                             ("JACK_DEFAULT_SERVER=" + server).toStdString(), app.getFullPathName().toStdString() });
    AppWindow window(display);
    if (!window.found())
    {
        std::fprintf(stderr, "the Standalone showed no window:\n%s\n", standalone.output().toRawUTF8());
        return 1;
    }
    const int pid = standalone.processId();
    const bool playing = pollUntil([&] { return probe->portByName(standaloneMidiPort) != nullptr; }, startSeconds / 2);
    settle(settleSeconds);
    window.printSize("idle");
    printThreadShares(playing ? "idle" : "idle-no-audio", pid, seconds);
    if (!playing)
        return 0;

    if (jack_connect(probe->handle(), probe->portName(probe->midiOut).c_str(), standaloneMidiPort) != 0)
    {
        std::fprintf(stderr, "could not connect to %s\n", standaloneMidiPort);
        return 1;
    }
    for (const jack_midi_data_t note : std::array<jack_midi_data_t, 3> { 60, 64, 67 })
        probe->sendAndWait({ 0x90, note, 100 }, startSeconds);
    settle(settleSeconds);
    window.printSize("chord");
    printThreadShares("chord", pid, seconds);

    window.fillScreen();
    settle(settleSeconds);
    window.printSize("maximised");
    printThreadShares("maximised", pid, seconds);
    return 0;
}
