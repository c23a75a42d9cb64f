#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>

namespace flash::swf {

// Little-endian byte and bit reader over a bounded span. Reading past the end never touches
// memory outside the span: it yields zeros and marks the reader as overrun, so hostile input
// degrades into short records instead of crashes.
class Reader {
public:
    Reader() = default;
    Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    explicit Reader(const QByteArray& bytes)
        : m_data(reinterpret_cast<const std::uint8_t*>(bytes.constData())), m_size(std::size_t(bytes.size())) {}

    bool ok() const { return !m_overrun; }
    bool atEnd() const { return m_pos >= m_size; }
    std::size_t pos() const { return m_pos; }
    std::size_t size() const { return m_size; }
    std::size_t remaining() const { return m_pos < m_size ? m_size - m_pos : 0; }

    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::int16_t s16() { return std::int16_t(u16()); }
    std::int32_t s32() { return std::int32_t(u32()); }
    double fixed8() { return s16() / 256.0; }     // 8.8 signed
    double fixed16() { return s32() / 65536.0; }  // 16.16 signed
    float f32();
    std::uint32_t encodedU32();

    // Bit fields start at the current byte; align() drops the rest of a partly read byte.
    std::uint32_t ub(int bits);
    std::int32_t sb(int bits);
    double fb(int bits) { return sb(bits) / 65536.0; }
    void align() { m_bitCount = 0; }

    void skip(std::size_t n);
    QByteArray bytes(std::size_t n);
    QByteArray rest() { return bytes(remaining()); }
    QByteArray cstring();  // NUL-terminated; the NUL is consumed, not returned

    // A reader over the next n bytes (clamped); this reader moves past them.
    Reader sub(std::size_t n);
    const std::uint8_t* here() const { return m_data + (m_pos < m_size ? m_pos : m_size); }

private:
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_pos = 0;
    std::uint8_t m_bitBuf = 0;
    int m_bitCount = 0;
    bool m_overrun = false;
};

}  // namespace flash::swf
