#pragma once

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

namespace tessaly::test {

struct ToolRun {
    int code = -1;
    bool crashed = false;
    QByteArray out, err;
};

// Runs a program with an argument vector (no shell); `setup` runs in the child before exec.
ToolRun RunProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
               std::function<void()> setup = {});
ToolRun Convert(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(), std::function<void()> setup = {});

// A program on PATH; under CI a missing one fails the test, elsewhere it skips.
bool Have(const char* program);

// ffprobe's streams, frames counted.
QJsonObject Probe(const QString& path);
// Every picture of the first video stream as ARGB32 (straight alpha).
std::vector<QImage> DecodePictures(const QString& path, QSize size, const QStringList& decoderArgs = {});
// The first sound stream as interleaved stereo s16 at 44.1 kHz.
std::vector<std::int16_t> DecodeSound(const QString& path);

// A small movie of its own: a square crossing the stage over `frames` frames on a coloured
// background, with a second square that changes colour every frame.
QByteArray MovingSquareMovie(int width, int height, double rate, int frames, char signature = 'F');

}  // namespace tessaly::test
