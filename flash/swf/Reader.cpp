/*
 * Implements the Reader's primitive reads over a bounded span. Every byte read goes through u8,
 * which returns zero and sets the overrun flag past the end; wider integers are built from it
 * little-endian. Bit reads keep one buffered byte in m_bitBuf, with m_bitCount unread bits, and
 * hand out its bits most significant first. Each byte-level call (u8, skip, bytes, cstring, sub)
 * drops leftover bits, so it starts on a whole byte.
 */
#include "flash/swf/Reader.h"

#include <cstring>

namespace flash::swf {

std::uint8_t Reader::u8()
{
    m_bitCount = 0;
    if (m_pos >= m_size) {
        m_overrun = true;
        return 0;
    }
    return m_data[m_pos++];
}

std::uint16_t Reader::u16()
{
    const std::uint16_t lo = u8();
    // The low byte is read in its own statement so it is consumed first: bytes 0x34 0x12 give
    // 0x1234.
    return std::uint16_t(lo | (u8() << 8));
}

std::uint32_t Reader::u32()
{
    const std::uint32_t lo = u16();
    // The lower half comes first, as in u16.
    return lo | (std::uint32_t(u16()) << 16);
}

float Reader::f32()
{
    const std::uint32_t v = u32();
    float f;
    // memcpy reinterprets the bits as a float without breaking aliasing rules.
    std::memcpy(&f, &v, sizeof f);
    return f;
}

// Seven bits per byte, lowest group first; a set high bit means another byte follows, up to five.
// 0x96 0x01 gives 22 + 1*128 = 150.
std::uint32_t Reader::encodedU32()
{
    std::uint32_t v = 0;
    for (int i = 0; i < 5; ++i) {
        const std::uint8_t b = u8();
        v |= std::uint32_t(b & 0x7f) << (7 * i);
        if (!(b & 0x80))
            break;
    }
    return v;
}

std::uint32_t Reader::ub(int bits)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bits; ++i) {
        // Past the end a zero byte is loaded and overrun is flagged, but eight bits still count,
        // so later bits read as zeros.
        if (m_bitCount == 0) {
            if (m_pos >= m_size) {
                m_overrun = true;
                m_bitBuf = 0;
            } else {
                m_bitBuf = m_data[m_pos++];
            }
            m_bitCount = 8;
        }
        --m_bitCount;
        // Three bits from 0b10100000 give 0b101 = 5.
        v = (v << 1) | ((m_bitBuf >> m_bitCount) & 1u);
    }
    return v;
}

std::int32_t Reader::sb(int bits)
{
    // A zero-width field reads no bits and is 0.
    if (bits <= 0)
        return 0;
    const std::uint32_t v = ub(bits);
    if (bits >= 32)
        return std::int32_t(v);
    // Sign extension by flipping and subtracting the top bit: 5 bits 0b11110 (30) gives (30^16)-16
    // = -2.
    const std::uint32_t sign = 1u << (bits - 1);
    return std::int32_t((v ^ sign) - sign);
}

void Reader::skip(std::size_t n)
{
    m_bitCount = 0;
    // Skipping too far lands at the end with overrun set; ReadFilterList passes remaining()+1 to
    // force that.
    if (n > remaining()) {
        m_overrun = true;
        m_pos = m_size;
    } else {
        m_pos += n;
    }
}

QByteArray Reader::bytes(std::size_t n)
{
    m_bitCount = 0;
    if (n > remaining()) {
        m_overrun = true;
        n = remaining();
    }
    QByteArray out(reinterpret_cast<const char*>(m_data + m_pos), qsizetype(n));
    m_pos += n;
    return out;
}

QByteArray Reader::cstring()
{
    m_bitCount = 0;
    std::size_t end = m_pos;
    // Without a NUL, the rest of the span is returned and overrun is set.
    while (end < m_size && m_data[end] != 0)
        ++end;
    QByteArray out(reinterpret_cast<const char*>(m_data + m_pos), qsizetype(end - m_pos));
    if (end >= m_size) {
        m_overrun = true;
        m_pos = m_size;
    } else {
        m_pos = end + 1;
    }
    return out;
}

Reader Reader::sub(std::size_t n)
{
    m_bitCount = 0;
    if (n > remaining()) {
        m_overrun = true;
        n = remaining();
    }
    // The new reader shares the bytes but has its own position and overrun flag, so overruns
    // inside it do not mark this reader.
    Reader r(m_data + m_pos, n);
    m_pos += n;
    return r;
}

}  // namespace flash::swf
