#pragma once

#include <QJsonObject>
#include <QSize>
#include <QString>
#include <QStringList>

namespace offline {

struct ConvertOptions;

// The pre-flight report of a movie: what it is, what it holds and where a conversion ends.
struct MovieInfo {
    QString path;
    int version = 0;
    QChar signature;
    QSize stage;
    double frameRate = 0;
    int frames = 0;             // of the main timeline
    QString script;             // "none", "ActionScript 1/2", "ActionScript 3"
    bool sound = false;
    bool deviceFonts = false;   // text drawn with the system's fonts
    bool video = false;
    bool preloader = false;
    QString ends;               // where a conversion with these options ends
    std::int64_t outputFrames = 0;
    double seconds = 0;
    QStringList unsupported;    // what the movie uses that the player does not do

    QString text() const;
    QJsonObject json() const;
};

// The movie carries ActionScript 3 code (DoABC). A movie only marked as ActionScript 3 in its
// file attributes, with no code, plays as a plain timeline.
bool CarriesActionScript3Code(const QString& path);

// False (with `error`) when the movie cannot be read; the options decide the end.
bool ReadMovieInfo(const ConvertOptions& options, MovieInfo& info, QString* error);

}  // namespace offline
