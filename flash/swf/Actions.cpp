/*
 * Parses the records that carry action bytecode: clip event actions placed with an object, and the
 * character records and transition actions of a button. Both functions read through a Reader and
 * stop at the first zero terminator, the first read failure or a fixed count cap. Anything parsed
 * before that point is kept. The action blocks are copied out as raw bytes, undecoded.
 */
#include "flash/swf/Actions.h"

namespace flash::swf {

std::vector<ClipAction> ReadClipActions(const QByteArray& bytes, int swfVersion)
{
    std::vector<ClipAction> out;
    Reader r(bytes);
    // From version 6 on, event flag fields are 32 bits wide; earlier versions use 16 bits.
    const bool wide = swfVersion >= 6;
    // The reserved word and the combined all-events field are skipped. Only the per-record events
    // are kept.
    r.u16();  // reserved
    if (wide)
        r.u32();
    else
        r.u16();
    while (r.ok() && !r.atEnd() && out.size() < 256) {
        const std::uint32_t events = wide ? r.u32() : r.u16();
        // A zero event field ends the list.
        if (events == 0 || !r.ok())
            break;
        std::uint32_t size = r.u32();
        ClipAction a;
        a.events = events;
        // For key-press events, the first byte inside the record's size is the key code, so it is
        // taken off size. If size is 0, no key code is read.
        if ((events & EvKeyPress) && size > 0) {
            a.keyCode = r.u8();
            --size;
        }
        a.actions = r.bytes(size);
        if (!r.ok())
            break;
        out.push_back(std::move(a));
    }
    return out;
}

Button ReadButton(const QByteArray& body, int tagCode)
{
    Button b;
    Reader r(body);
    // Tag code 34 is DefineButton2, and any other code is read as plain DefineButton.
    const bool two = tagCode == 34;
    std::uint16_t actionOffset = 0;
    std::size_t actionStart = 0;
    if (two) {
        b.trackAsMenu = r.u8() & 1;
        // The action offset counts from the position of the offset field itself.
        actionStart = r.pos();
        actionOffset = r.u16();
    }
    while (r.ok() && !r.atEnd() && b.records.size() < 4096) {
        const std::uint8_t flags = r.u8();
        if (flags == 0)
            break;
        ButtonRecord rec;
        // The low four bits are the states; in DefineButton2, bit 0x10 marks a filter list and
        // 0x20 a blend mode.
        rec.states = flags & 0x0F;
        rec.characterId = r.u16();
        rec.depth = r.u16();
        rec.matrix = ReadMatrix(r);
        if (two) {
            rec.colorTransform = ReadColorTransform(r, true);
            if (flags & 0x10)
                rec.filters = ReadFilterList(r);
            if (flags & 0x20)
                rec.blendMode = r.u8();
        }
        if (!r.ok())
            break;
        b.records.push_back(std::move(rec));
    }
    // A plain DefineButton has a single action block after the records, and it runs on release
    // inside the button.
    if (!two) {
        ButtonAction a;
        a.conditions = CondOverDownToOverUp;
        a.actions = r.rest();
        b.actions.push_back(std::move(a));
        return b;
    }
    // An offset of 0 means the button has no condition actions.
    if (actionOffset == 0)
        return b;
    Reader all(body);
    all.skip(actionStart + actionOffset);
    while (all.ok() && !all.atEnd() && b.actions.size() < 256) {
        const std::size_t start = all.pos();
        const std::uint16_t size = all.u16();
        ButtonAction a;
        a.conditions = all.u16();
        // A size of 0 marks the last record, whose actions run to the end of the body.
        if (size == 0) {
            a.actions = all.rest();
        } else {
            // size counts from the record's start, including its two 16-bit fields. For example,
            // size 10 leaves 10 - 4 = 6 bytes of actions.
            const std::size_t used = all.pos() - start;
            a.actions = size > used ? all.bytes(size - used) : QByteArray();
        }
        if (!all.ok())
            break;
        b.actions.push_back(std::move(a));
        if (size == 0)
            break;
    }
    return b;
}

}  // namespace flash::swf
