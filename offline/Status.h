#pragma once

namespace offline {

// What became of one conversion. The values are also tessaly-convert's exit statuses.
enum class Status : int {
    Ok = 0,
    Failed = 1,            // a batch in which movies failed for different reasons
    Usage = 2,             // bad options
    InputMissing = 3,      // the movie file is not there or cannot be read
    NotAMovie = 4,         // the file is not a Flash movie
    Unsupported = 5,       // the movie needs what the player does not do (ActionScript 3)
    OutputUnwritable = 6,  // the output cannot be created or written
    DiskFull = 7,          // the disk filled up; the partial output is removed
    EncoderFailed = 8,     // an encoder refused the pictures or the sound
    Cancelled = 9,
    Crashed = 10,          // the worker converting the movie died
};

const char* StatusName(Status s);

}  // namespace offline
