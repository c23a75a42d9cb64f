#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <ostream>
#include <vector>

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace tessaly::test {

// Stream facts as ffprobe reads them (key=value lines of -show_entries); empty on failure.
QMap<QString, QString> ProbeVideo(const QString& path);
// The flags of every video packet, in file order ("K_" for a key frame).
QStringList ProbePacketFlags(const QString& path);
// One decoded frame as packed BGR rows, top row first; empty on failure.
QByteArray DecodeFrameBgr(const QString& path, int frame, int width, int height);

// A bottom-up frame of width x height at 24 or 32 bits with padded rows: the top half red,
// the bottom half blue, a faint green texture and a grey square that move with `index`.
std::vector<std::uint8_t> MakeFrame(int width, int height, int bitsPerPixel, int index);

}  // namespace tessaly::test
