#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// The sound system's recording sources: their names (PulseAudio descriptions) and which one is
// current (the default source). A monitor source records what an output plays: it is what
// other systems call "Stereo Mix".
class CAudioMixer {
public:
    CAudioMixer();  // asks the sound server once; no server gives an empty list

    // Fills `names` with the sources' names; returns their count.
    int GetInputSourceName(QStringList& names) const;
    // Index of the current source in that list, or -1 when there is none.
    int GetCurrentInputSource() const;
    bool IsMonitorSource(int index) const;

private:
    QStringList m_names;
    std::vector<bool> m_monitor;
    int m_current = -1;
};
