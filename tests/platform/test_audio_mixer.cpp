/*
 * Checks the mixer's list of input sources against what the sound server itself reports, and what
 * the mixer gives when no server answers. The first test asks the server directly and compares,
 * skipping or failing when none answers. The second points the sound library at a socket path that
 * cannot exist, through a guard object that puts back the earlier setting when it goes out of
 * scope.
 */
#include "platform/AudioMixer.h"
#include "platform/PulseAudio.h"

#include <QDir>
#include <QTemporaryDir>
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Points the sound library at another server for the life of this object.
class PulseServerOverride {
public:
    explicit PulseServerOverride(const std::string& server)
    {
        // Only a variable that was set is remembered, so the destructor can tell an unset variable
        // from one set to an empty string.
        if (const char* old = std::getenv("PULSE_SERVER"))
            m_saved = old;
        // The final 1 overwrites any value already there.
        setenv("PULSE_SERVER", server.c_str(), 1);
    }
    ~PulseServerOverride()
    {
        if (m_saved)
            setenv("PULSE_SERVER", m_saved->c_str(), 1);
        else
            unsetenv("PULSE_SERVER");
    }

private:
    std::optional<std::string> m_saved;
};

}  // namespace

TEST(AudioMixer, ListsTheSourcesWithTheDefaultOneCurrent)
{
    std::vector<platform::PulseSourceInfo> sources;
    if (!platform::QueryPulseSources(&sources))
        TESSALY_SKIP_OR_FAIL("no PulseAudio server answers; scripts/pulse start runs one");
    CAudioMixer mixer;
    QStringList names;
    const int count = mixer.GetInputSourceName(names);
    // The returned count must match the list it filled.
    ASSERT_EQ(count, names.size());
    ASSERT_FALSE(names.isEmpty());
    const int current = mixer.GetCurrentInputSource();
    ASSERT_GE(current, 0);
    ASSERT_LT(current, names.size());
    // The list is the server's, with the default source first.
    ASSERT_EQ(static_cast<size_t>(names.size()), sources.size());
    for (int i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i].toStdString(), sources[i].description);
        EXPECT_EQ(mixer.IsMonitorSource(i), sources[i].monitor);
    }
    EXPECT_TRUE(sources[current].isDefault);
    // An index out of range on either side answers false.
    EXPECT_FALSE(mixer.IsMonitorSource(-1));
    EXPECT_FALSE(mixer.IsMonitorSource(static_cast<int>(names.size())));

    // The test server's null sink: its monitor is listed as a monitor, under its description.
    for (const auto& s : sources)
        if (s.name == "tessaly_null.monitor") {
            EXPECT_TRUE(s.monitor);
            EXPECT_EQ(s.description, "Monitor of Null Output");
        }
}

TEST(AudioMixer, NoServerGivesAnEmptyList)
{
    QTemporaryDir dir;
    // The temporary directory exists but holds no such socket, so no server can answer there.
    PulseServerOverride dead("unix:" + dir.path().toStdString() + "/no-such-socket");
    CAudioMixer mixer;
    // The list starts non-empty so the test shows the call clears it rather than only appending.
    QStringList names{QStringLiteral("stale")};
    EXPECT_EQ(mixer.GetInputSourceName(names), 0);
    EXPECT_TRUE(names.isEmpty());
    EXPECT_EQ(mixer.GetCurrentInputSource(), -1);
    EXPECT_FALSE(mixer.IsMonitorSource(0));
}
