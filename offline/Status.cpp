/*
 * Maps each Status to the short name shown for it.
 */
#include "offline/Status.h"

namespace offline {

const char* StatusName(Status s)
{
    switch (s) {
    case Status::Ok: return "ok";
    case Status::Failed: return "failed";
    case Status::Usage: return "usage";
    case Status::InputMissing: return "input-missing";
    case Status::NotAMovie: return "not-a-movie";
    case Status::Unsupported: return "unsupported";
    case Status::OutputUnwritable: return "output-unwritable";
    case Status::DiskFull: return "disk-full";
    case Status::EncoderFailed: return "encoder-failed";
    case Status::Cancelled: return "cancelled";
    case Status::Crashed: return "crashed";
    }
    // Reached only by a value outside the enumerators, such as a cast int; it shares Failed's
    // name.
    return "failed";
}

}  // namespace offline
