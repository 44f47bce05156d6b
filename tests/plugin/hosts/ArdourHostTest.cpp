// The built LV2 bundle in Ardour, run headless by its Lua interpreter on its Dummy backend: the rack
// controls read the default rack's values once the plug-in is added, and the values saved with the
// session after the session is loaded again.
#include "plugin/MorvaProcessor.h"
#include "support/Sanitizers.h"
#include "support/sessions/HostProcess.h"

#include <gtest/gtest.h>

#include <map>

namespace kelto::morva::test
{
namespace
{
using namespace std::chrono_literals;
constexpr int rackControls = 64;

// Prints "<stage> <control number> <value>" for every rack control (found by name) once the plug-in
// is added and once the saved session (two controls set) is loaded again, then "script finished".
// It ends with os.exit: the interpreter's own exit waits forever once a session was loaded again.
const char* const sessionScript = R"lua(
local uri, folder = arg[1], arg[2]
AudioEngine:set_backend("None (Dummy)", "", "")
local function print_controls(stage, processor)
  local plugin = processor:to_insert():plugin(0)
  for n = 0, plugin:parameter_count() - 1 do
    local port = plugin:nth_parameter(n, false)
    local number = string.match(plugin:parameter_label(port), "^Rack Control (%d%d)$")
    if number then
      local value = ARDOUR.LuaAPI.get_plugin_insert_param(processor:to_insert(), n, false)
      print(string.format("%s %d %.9g", stage, tonumber(number), value))
    end
  end
end
local function control_index(processor, number)
  local plugin = processor:to_insert():plugin(0)
  for n = 0, plugin:parameter_count() - 1 do
    if plugin:parameter_label(plugin:nth_parameter(n, false)) == string.format("Rack Control %02d", number) then
      return n
    end
  end
end
local session = create_session(folder, "rack", 48000)
local tracks = session:new_audio_track(1, 2, nil, 1, "rack", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local processor = ARDOUR.LuaAPI.new_plugin(session, uri, ARDOUR.PluginType.LV2, "")
assert(not processor:isnil(), "the plug-in does not load")
tracks:front():add_processor_by_index(processor, 0, nil, true)
print_controls("added", processor)
ARDOUR.LuaAPI.set_plugin_insert_param(processor:to_insert(), control_index(processor, 2), 0.25)
ARDOUR.LuaAPI.set_plugin_insert_param(processor:to_insert(), control_index(processor, 40), 0.75)
ARDOUR.LuaAPI.usleep(200000)
session:save_state("", false, false, false, false, false)
close_session()
local reloaded = load_session(folder, "rack")
ARDOUR.LuaAPI.usleep(500000)
print_controls("reloaded", reloaded:route_by_name("rack"):nth_plugin(0))
print("script finished")
io.stdout:flush()
os.exit(0)
)lua";

// stage -> control number -> value, from the script's output.
std::map<juce::String, std::map<int, float>> readControls(const juce::String& output)
{
    std::map<juce::String, std::map<int, float>> values;
    for (const juce::String& line : juce::StringArray::fromLines(output))
    {
        const auto words = juce::StringArray::fromTokens(line, " ", "");
        if (words.size() == 3 && (words[0] == "added" || words[0] == "reloaded"))
            values[words[0]][words[1].getIntValue()] = words[2].getFloatValue();
    }
    return values;
}
} // namespace

TEST(ArdourHost, ReadsTheDefaultsWhenAddedAndTheSavedValuesAfterAReload)
{
#if MORVA_SANITIZED || !MORVA_HOSTS_RUN_BUNDLE
    GTEST_SKIP() << "the bundle is not built for this machine's hosts";
#endif
    // Ardour's interpreter now and then hangs in its own session close on a loaded machine, so the
    // test command leaves it out; scripts/ardour-check.sh runs it.
    if (juce::SystemStats::getEnvironmentVariable("MORVA_ARDOUR_CHECK", {}) != "1")
        GTEST_SKIP() << "run by scripts/ardour-check.sh";
    if (!hostProgramInstalled("ardour7-lua"))
        GTEST_SKIP() << "ardour7-lua is not installed (scripts/setup.sh test installs it)";
    juce::TemporaryFile home;
    ASSERT_TRUE(home.getFile().createDirectory());
    const juce::File script = home.getFile().getChildFile("session.lua");
    ASSERT_TRUE(script.replaceWithText(sessionScript));
    // Ardour keeps its configuration under HOME: the test's own, never the user's.
    HostProcess ardour({ "env", "HOME=" + home.getFile().getFullPathName().toStdString(),
                         "LV2_PATH=" + juce::File(MORVA_LV2_BUNDLE).getParentDirectory().getFullPathName().toStdString() + ":/usr/lib/lv2",
                         "ardour7-lua", script.getFullPathName().toStdString(), MORVA_LV2_URI,
                         home.getFile().getChildFile("session").getFullPathName().toStdString() });
    ASSERT_TRUE(ardour.started());
    // A script error leaves the interpreter waiting: the error line ends the wait.
    ASSERT_TRUE(ardour.waitFor("script finished", 120s, 0, "Error:")) << ardour.output();
    const auto values = readControls(ardour.output());
    ASSERT_EQ(values.count("added"), 1u) << ardour.output();
    ASSERT_EQ(values.count("reloaded"), 1u) << ardour.output();

    MorvaProcessor defaults;
    for (int number = 1; number <= rackControls; ++number)
    {
        const float byDefault = defaults.getParameters()[number - 1]->getDefaultValue();
        const float saved = number == 2 ? 0.25f : number == 40 ? 0.75f : byDefault;
        ASSERT_EQ(values.at("added").count(number), 1u) << number;
        ASSERT_EQ(values.at("reloaded").count(number), 1u) << number;
        EXPECT_NEAR(values.at("added").at(number), byDefault, 1e-6f) << number;
        EXPECT_NEAR(values.at("reloaded").at(number), saved, 1e-6f) << number;
    }
}

} // namespace kelto::morva::test
