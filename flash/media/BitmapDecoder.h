#pragma once

#include <QByteArray>
#include <QImage>

// Decoders for the bitmap characters of a movie. Every function returns an image in
// QImage::Format_ARGB32_Premultiplied, or a null image when the input cannot be decoded.
// Input comes from untrusted files: nothing here may crash, and memory stays bounded
// (no side over kMaxBitmapSide, no size the data cannot possibly hold).
namespace flash::media {

constexpr int kMaxBitmapSide = 8192;

// DefineBits: the image's JPEG data completed by the movie's JPEGTables (may be empty).
QImage DecodeJpegWithTables(const QByteArray& jpegTables, const QByteArray& imageData);

// DefineBitsJPEG2: JPEG (possibly with the stray EOI/SOI header of old files), PNG or GIF89a.
QImage DecodeJpeg2(const QByteArray& data);

// DefineBitsJPEG3/4: the image data (JPEG, PNG or GIF89a) and the zlib-compressed alpha plane,
// which applies to JPEG data only; the JPEG's colours are stored premultiplied by that alpha.
QImage DecodeJpeg3(const QByteArray& imageData, const QByteArray& zlibAlpha);

// DefineBitsLossless (version 1) and DefineBitsLossless2 (version 2): the tag body after the
// character id (format, width, height, [colour table size], zlib data).
QImage DecodeLossless(int version, const QByteArray& bodyAfterCharacterId);

// Inflates a zlib stream, producing at most maxOut bytes. Returns what could be inflated
// (possibly less than maxOut on a short or damaged stream).
QByteArray InflateBounded(const char* data, qsizetype size, qsizetype maxOut);

}  // namespace flash::media
