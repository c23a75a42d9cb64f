/*
 * Lists the sound server's recording sources once, when the object is constructed.
 */
#include "platform/AudioMixer.h"

#include "platform/PulseAudio.h"

CAudioMixer::CAudioMixer()
{
    std::vector<platform::PulseSourceInfo> sources;
    // When the server cannot be asked, the lists stay empty and the current index stays -1.
    if (!platform::QueryPulseSources(&sources))
        return;
    for (const auto& s : sources) {
        // The first source marked default becomes current; m_names and m_monitor stay parallel,
        // one entry per source.
        if (s.isDefault && m_current < 0)
            m_current = static_cast<int>(m_names.size());
        m_names << QString::fromStdString(s.description);
        m_monitor.push_back(s.monitor);
    }
}

int CAudioMixer::GetInputSourceName(QStringList& names) const
{
    names = m_names;
    return static_cast<int>(m_names.size());
}

int CAudioMixer::GetCurrentInputSource() const
{
    return m_current;
}

bool CAudioMixer::IsMonitorSource(int index) const
{
    return index >= 0 && index < static_cast<int>(m_monitor.size()) && m_monitor[index];
}
