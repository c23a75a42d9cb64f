#pragma once

#include "flash/swf/Reader.h"

#include <QByteArray>
#include <QRect>
#include <cstdint>

namespace flash::swf {

// The body of a movie is never allowed to grow past this, whatever its header claims.
constexpr std::size_t kMaxBodyBytes = 256u * 1024u * 1024u;

struct Header {
    char signature = 0;        // 'F', 'C' or 'Z'
    int version = 0;
    std::uint32_t declaredLength = 0;
    QRect stageTwips;          // x, y, width, height in twips
    double frameRate = 0;      // frames per second (8.8 in the file)
    std::uint16_t frameRate88 = 0;
    int frameCount = 0;
};

// Unpacks an FWS/CWS/ZWS file into its uncompressed body (everything after the 8-byte file
// header). A truncated compressed stream yields what could be unpacked. Returns false only
// when the signature is not a movie's.
bool Unpack(const QByteArray& file, Header& header, QByteArray& body);

// Reads the movie header from the start of the body; the reader is left at the first tag.
void ReadMovieHeader(Reader& body, Header& header);

struct Tag {
    int code = -1;
    Reader data;  // exactly the tag's bytes (clamped to what the file holds)
};

// Walks the tags of a tag stream (a movie body after its header, or a sprite's body).
class TagIterator {
public:
    explicit TagIterator(Reader& stream) : m_stream(stream) {}
    // False at End, at the end of the stream, or when a tag header is cut off.
    bool next(Tag& tag);

private:
    Reader& m_stream;
};

namespace tags {
enum : int {
    End = 0, ShowFrame = 1, DefineShape = 2, PlaceObject = 4, RemoveObject = 5, DefineBits = 6,
    DefineButton = 7, JPEGTables = 8, SetBackgroundColor = 9, DefineFont = 10, DefineText = 11,
    DoAction = 12, DefineFontInfo = 13, DefineSound = 14, StartSound = 15, DefineButtonSound = 17,
    SoundStreamHead = 18, SoundStreamBlock = 19, DefineBitsLossless = 20, DefineBitsJPEG2 = 21,
    DefineShape2 = 22, DefineButtonCxform = 23, Protect = 24, PlaceObject2 = 26, RemoveObject2 = 28,
    DefineShape3 = 32, DefineText2 = 33, DefineButton2 = 34, DefineBitsJPEG3 = 35,
    DefineBitsLossless2 = 36, DefineEditText = 37, DefineSprite = 39, FrameLabel = 43,
    SoundStreamHead2 = 45, DefineMorphShape = 46, DefineFont2 = 48, ExportAssets = 56,
    ImportAssets = 57, DoInitAction = 59, DefineVideoStream = 60, VideoFrame = 61,
    DefineFontInfo2 = 62, FileAttributes = 69, PlaceObject3 = 70, DefineFontAlignZones = 73,
    CSMTextSettings = 74, DefineFont3 = 75, SymbolClass = 76, DefineScalingGrid = 78, DoABC = 82,
    DefineShape4 = 83, DefineMorphShape2 = 84, DefineSceneAndFrameLabelData = 86,
    DefineBinaryData = 87, DefineFontName = 88, StartSound2 = 89, DefineBitsJPEG4 = 90, DefineFont4 = 91,
};
}

}  // namespace flash::swf
