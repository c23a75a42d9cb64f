#include "flash/avm1/PropertyMap.h"

#include <random>

namespace flash::avm1 {

namespace {

std::uint32_t Seed()
{
    static const std::uint32_t seed = [] {
        std::random_device rd;
        return std::uint32_t(rd()) | 1u;
    }();
    return seed;
}

}  // namespace

std::uint32_t KeyHash(QStringView key)
{
    // FNV-1a over the UTF-16 units, then a final mix so the low bits (the bucket) spread.
    std::uint32_t h = 2166136261u ^ Seed();
    for (const QChar c : key) {
        h ^= c.unicode();
        h *= 16777619u;
    }
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    return h;
}

}  // namespace flash::avm1
