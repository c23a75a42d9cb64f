/*
 * Keeps finished pictures in a list ordered by recent use, with a running byte total and a frame
 * counter. beginFrame advances the counter and drops entries left unused too long; find matches
 * hash and signature, stamps the hit with the current frame and moves it to the front; store
 * replaces any entry with the same key, then evicts from the back until the byte budget fits.
 * Removal goes through drop so the byte total stays in step.
 */
#include "flash/render/FilterCache.h"

namespace flash::render {

namespace {

qint64 Bytes(const QImage& image) { return qint64(image.sizeInBytes()); }

}  // namespace

void FilterCache::beginFrame()
{
    ++m_frame;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        // Taken before any drop, since erasing invalidates `it`.
        auto next = std::next(it);
        // An entry last used at frame 5 survives frames 6 to 8 and is dropped once m_frame reaches
        // 9 (5 + 3 < 9).
        if (it->lastFrame + kKeptFrames < m_frame)
            drop(it);
        it = next;
    }
}

const FilterCache::Entry* FilterCache::find(std::uint64_t hash, const Signature& signature)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->hash == hash && it->signature == signature) {
            it->lastFrame = m_frame;
            // Splicing relinks the node without copying its picture, so the returned pointer stays
            // usable until the entry is dropped.
            m_entries.splice(m_entries.begin(), m_entries, it);
            ++m_hits;
            return &m_entries.front();
        }
    }
    ++m_misses;
    return nullptr;
}

void FilterCache::store(Entry entry)
{
    const qint64 bytes = Bytes(entry.picture);
    if (entry.picture.isNull() || qint64(entry.picture.width()) * entry.picture.height() > kMaxPicturePixels)
        return;
    // One picture per signature: a clip that moved out of its kept part replaces it.
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->hash == entry.hash && it->signature == entry.signature) {
            drop(it);
            break;
        }
    }
    // Evicts the least recently used pictures first.
    while (!m_entries.empty() && m_bytes + bytes > kMaxBytes)
        drop(std::prev(m_entries.end()));
    // By now the loop has emptied the list, yet the picture alone still exceeds the budget.
    if (bytes > kMaxBytes)
        return;
    entry.lastFrame = m_frame;
    m_bytes += bytes;
    m_entries.push_front(std::move(entry));
}

void FilterCache::clear()
{
    m_entries.clear();
    m_bytes = 0;
}

void FilterCache::drop(std::list<Entry>::iterator it)
{
    // Read before erasing, while the entry still exists.
    m_bytes -= Bytes(it->picture);
    m_entries.erase(it);
}

}  // namespace flash::render
