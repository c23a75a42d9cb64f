/*
 * Builds an immutable movie from a file. LoadFile reads a bounded prefix of the file, Load splits
 * header and body with Unpack, and readTags walks the tags once, filling the character table and
 * the frames of the root timeline and of each sprite. Running counters (operations, frames,
 * filters, shape elements) are shared by the root and every sprite, so one budget bounds the whole
 * file. Bitmaps stay encoded until bitmap() decodes them on first request. Decoded pictures are
 * kept most recent first under a mutex, within a byte budget.
 */
#include "flash/movie/Movie.h"

#include "flash/movie/Text.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <new>

#include "flash/media/BitmapDecoder.h"

namespace flash::movie {

using namespace swf;

namespace {

// Cost of a shape against the shared element budget: one per edge record, plus every fill and line
// style of every style set.
std::size_t ShapeElements(const Shape& s)
{
    std::size_t n = s.records.size();
    for (const StyleSet& set : s.styleSets)
        n += set.fills.size() + set.lines.size();
    return n;
}

}  // namespace

QImage BitmapChar::decode() const
{
    QImage image;
    // Picks the decoder by the defining tag. Any other code leaves the image null.
    switch (tagCode) {
    case tags::DefineBits:
        image = media::DecodeJpegWithTables(jpegTables, data);
        break;
    case tags::DefineBitsJPEG2:
        image = media::DecodeJpeg2(data);
        break;
    case tags::DefineBitsJPEG3:
    case tags::DefineBitsJPEG4: {
        // JPEG3/4 body: a u32 length of the image data, a u16 deblocking value in JPEG4 only, that
        // many image bytes, and then the zlib alpha plane up to the end.
        Reader r(data);
        const std::uint32_t alphaOffset = r.u32();
        if (tagCode == tags::DefineBitsJPEG4)
            r.u16();  // deblocking: ignored
        const QByteArray image_ = r.bytes(alphaOffset);
        image = media::DecodeJpeg3(image_, r.rest());
        break;
    }
    case tags::DefineBitsLossless:
        image = media::DecodeLossless(1, data);
        break;
    case tags::DefineBitsLossless2:
        image = media::DecodeLossless(2, data);
        break;
    default:
        break;
    }
    // Makes sure the result has the promised premultiplied format, whatever the decoder returned.
    if (!image.isNull() && image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return image;
}

const std::array<SoundEvent, 4>* Movie::buttonSounds(std::uint16_t buttonId) const
{
    auto it = m_buttonSounds.find(buttonId);
    // Null when no DefineButtonSound was read for this button id.
    return it == m_buttonSounds.end() ? nullptr : &it->second;
}

// Adding 10 before dividing by 20 rounds twips to the nearest pixel: 11000 twips give 550 pixels,
// and 10989 twips give 549.
QSize Movie::stagePixels() const
{
    // In 64 bits: a stage may be up to 2^31 - 1 twips wide.
    const qint64 w = (qint64(m_header.stageTwips.width()) + 10) / 20;
    const qint64 h = (qint64(m_header.stageTwips.height()) + 10) / 20;
    // A zero or negative side gives a side of 0 rather than a negative size.
    if (w <= 0 || h <= 0)
        return QSize(int(std::max<qint64>(w, 0)), int(std::max<qint64>(h, 0)));
    // A huge stage shrinks, aspect kept, to the largest picture anything here draws.
    const qint64 longest = std::max(w, h);
    if (longest <= kMaxStageSide)
        return QSize(int(w), int(h));
    // Both sides are scaled by the same factor, so a stage twice as wide as high comes out
    // kMaxStageSide by kMaxStageSide/2. The floor of 1 keeps a very thin stage from collapsing to
    // zero.
    return QSize(int(std::max<qint64>(1, w * kMaxStageSide / longest)), int(std::max<qint64>(1, h * kMaxStageSide / longest)));
}

const Character* Movie::character(std::uint16_t id) const
{
    auto it = m_chars.find(id);
    return it == m_chars.end() ? nullptr : it->second.get();
}

Movie::Bitmap Movie::bitmap(std::uint16_t id, bool mayDecode, std::uint64_t* decodedPixels) const
{
    // Stays 0 unless a decode actually happens in this call, including on a cache hit.
    if (decodedPixels)
        *decodedPixels = 0;
    const Character* c = character(id);
    if (!c || c->kind != CharKind::Bitmap)
        return {};
    std::lock_guard lock(m_bitmapMutex);
    // Linear search of the cache. splice moves the hit to the front without invalidating it, so
    // it->second is still the cached entry.
    for (auto it = m_bitmaps.begin(); it != m_bitmaps.end(); ++it) {
        if (it->first == id) {
            m_bitmaps.splice(m_bitmaps.begin(), m_bitmaps, it);
            return it->second;
        }
    }
    // On a miss, a caller that may not decode gets an empty Bitmap.
    if (!mayDecode)
        return {};
    // Decoded pictures are kept up to a total size; the least recently drawn go first and
    // are decoded again when they are needed again.
    Bitmap b;
    try {
        b.image = static_cast<const BitmapChar*>(c)->decode();
    } catch (const std::bad_alloc&) {
        // A picture that does not fit in memory is drawn as nothing, like a damaged one.
    }
    // A failed or out-of-memory decode leaves a null image of size 0. It is still cached below, so
    // it is not retried until evicted.
    b.size = b.image.size();
    if (decodedPixels)
        *decodedPixels = std::uint64_t(b.size.width()) * std::uint64_t(b.size.height());
    const qint64 pixels = qint64(b.size.width()) * b.size.height();
    if (pixels > kMaxKeptBitmapPixels) {
        // k scales each side so the area lands near the limit. If the limit were a quarter of the
        // picture's pixels, k is 0.5 and a 4000×4000 picture is kept at 2000×2000.
        const double k = std::sqrt(double(kMaxKeptBitmapPixels) / double(pixels));
        const QSize kept(std::max(1, int(b.size.width() * k)), std::max(1, int(b.size.height() * k)));
        b.image = b.image.scaled(kept, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (b.image.format() != QImage::Format_ARGB32_Premultiplied)
            b.image = b.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    m_bitmaps.emplace_front(id, b);
    m_bitmapBytes += std::size_t(b.image.sizeInBytes());
    // Evicts from the back, the least recently used. At least one entry always stays, so the
    // picture just decoded survives even when it alone exceeds the budget.
    while (m_bitmapBytes > kMaxDecodedBitmapBytes && m_bitmaps.size() > 1) {
        m_bitmapBytes -= std::size_t(m_bitmaps.back().second.image.sizeInBytes());
        m_bitmaps.pop_back();
    }
    return b;
}

std::shared_ptr<const Movie> Movie::LoadFile(const QString& path, QString* error)
{
    QFile f(path);
    // error is written only when the caller passed one.
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return nullptr;
    }
    // A movie file larger than any body we accept is cut; the reader plays what it got.
    return Load(f.read(qint64(kMaxBodyBytes) + 8), error, path);
}

std::shared_ptr<const Movie> Movie::Load(const QByteArray& file, QString* error, const QString& path)
{
    auto movie = std::shared_ptr<Movie>(new Movie);
    movie->m_path = path;
    // Unpack fills the header and the body. A false result means the data is not read as a movie.
    if (!Unpack(file, movie->m_header, movie->m_body)) {
        if (error)
            *error = QStringLiteral("not a Flash movie");
        return nullptr;
    }
    Reader body(movie->m_body);
    ReadMovieHeader(body, movie->m_header);
    movie->readTags(body, movie->m_root, false);
    // Guarantees the root timeline has at least one frame to show.
    if (movie->m_root.frames.empty())
        movie->m_root.frames.emplace_back();
    // The body buffer is dropped once every tag has been read from it.
    movie->m_body.clear();
    return movie;
}

const FontChar* Movie::fontNamed(const QString& name, bool bold, bool italic) const
{
    // Only fonts with glyphs whose name matches case-insensitively are considered. Null when none
    // do.
    const FontChar* best = nullptr;
    int bestScore = -1;
    for (const FontChar* f : m_fonts) {
        if (f->glyphs.empty() || f->name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // A matching bold flag is worth 2 and a matching italic flag 1, so a font matching only in
        // weight beats one matching only in slant. On a tie, the font defined first stays chosen.
        const int score = (f->bold == bold) * 2 + (f->italic == italic);
        if (score > bestScore) {
            best = f;
            bestScore = score;
        }
    }
    return best;
}

void Movie::define(std::shared_ptr<Character> c)
{
    // The first definition of an id wins, as in the reference player.
    if (m_chars.size() >= kMaxCharacters || m_chars.count(c->id))
        return;
    // The dynamic_cast keeps font characters that are not FontChar objects (such as DefineFont4's
    // RawChar) out of m_fonts. m_chars owns the object that the stored pointer refers to.
    if (c->kind == CharKind::Font)
        if (auto* f = dynamic_cast<const FontChar*>(c.get()))
            m_fonts.push_back(f);
    m_chars.emplace(c->id, std::move(c));
}

// Tags accumulate into frame until ShowFrame closes it. Sprites recurse one level with inSprite
// set.
void Movie::readTags(Reader& stream, Timeline& timeline, bool inSprite)
{
    TagIterator it(stream);
    Tag tag;
    Frame frame;
    auto addOp = [&](FrameOp op) {
        // Operations past the shared limit are silently dropped.
        if (m_ops >= kMaxOps)
            return;
        ++m_ops;
        frame.ops.push_back(std::move(op));
    };
    while (it.next(tag)) {
        Reader& r = tag.data;
        switch (tag.code) {
        case tags::ShowFrame:
            // A frame beyond either limit is still reset below, so its content is discarded rather
            // than merged into the next one.
            if (timeline.frames.size() < kMaxFrames && m_frames < kMaxTotalFrames) {
                ++m_frames;
                timeline.frames.push_back(std::move(frame));
            }
            frame = Frame{};
            break;
        case tags::PlaceObject:
        case tags::PlaceObject2:
        case tags::PlaceObject3: {
            // Checked before parsing, so no PlaceObject is read once no operation can be stored.
            if (m_ops >= kMaxOps)
                break;
            auto p = std::make_shared<PlaceObject>(ReadPlaceObject(r, tag.code, m_header.version));
            // The filter budget is checked before adding, so the placement that crosses it keeps
            // its filters and later ones lose theirs.
            if (m_filters >= kMaxTotalFilters)
                p->filters.clear();
            m_filters += p->filters.size();
            FrameOp op;
            op.kind = FrameOp::Place;
            op.depth = p->depth;
            op.place = std::move(p);
            addOp(std::move(op));
            break;
        }
        case tags::RemoveObject:
        case tags::RemoveObject2: {
            // RemoveObject carries a character id before the depth; only the depth is used.
            if (tag.code == tags::RemoveObject)
                r.u16();
            FrameOp op;
            op.kind = FrameOp::Remove;
            op.depth = r.u16();
            if (r.ok())
                addOp(std::move(op));
            break;
        }
        case tags::SetBackgroundColor:
            if (!inSprite && !m_backgroundSet) {
                // The player keeps the first background a movie sets; later ones are ignored.
                const Rgba c = ReadRgb(r);
                if (r.ok()) {
                    m_background = QColor(c.r, c.g, c.b);
                    m_backgroundSet = true;
                }
            }
            break;
        case tags::FrameLabel:
            frame.label = r.cstring();
            break;
        case tags::DoAction:
            frame.actions.push_back(r.rest());
            // Records how many operations precede this script, so it can run at that point of the
            // frame.
            frame.actionAt.push_back(frame.ops.size());
            break;
        case tags::StartSound:
        case tags::StartSound2: {
            SoundEvent e;
            QByteArray className;
            if (tag.code == tags::StartSound)
                e.soundId = r.u16();
            else
                className = r.cstring();
            e.info = ReadSoundInfo(r);
            // Sound events beyond the per-frame limit, or with a damaged body, are dropped.
            if (!r.ok() || frame.soundEvents.size() >= kMaxSoundEvents)
                break;
            if (tag.code == tags::StartSound2) {
                // The name may be exported later in the file: resolved once the file is read.
                auto found = m_exports.find(QString::fromUtf8(className));
                if (found == m_exports.end())
                    break;
                e.soundId = found->second;
            }
            frame.soundEvents.push_back(std::move(e));
            break;
        }
        case tags::SoundStreamHead:
        case tags::SoundStreamHead2:
            // Only the first stream head of a timeline is used.
            if (!timeline.hasStream) {
                timeline.streamHead = ReadStreamHead(r);
                timeline.hasStream = true;
                m_hasSound = true;
            }
            break;
        case tags::SoundStreamBlock:
            frame.streamBlocks.push_back(r.rest());
            break;
        case tags::DefineButtonSound: {
            const std::uint16_t id = r.u16();
            std::array<SoundEvent, 4> sounds;
            for (SoundEvent& e : sounds) {
                e.soundId = r.u16();
                // A zero sound id means the slot has no sound and no SoundInfo follows it.
                if (e.soundId != 0)
                    e.info = ReadSoundInfo(r);
            }
            m_buttonSounds.emplace(id, sounds);
            break;
        }
        case tags::DoInitAction: {
            const std::uint16_t sprite = r.u16();
            if (r.ok())
                m_initActions.emplace_back(sprite, r.rest());
            break;
        }
        case tags::ExportAssets: {
            const int count = r.u16();
            for (int i = 0; i < count && r.ok(); ++i) {
                const std::uint16_t id = r.u16();
                const QByteArray name = r.cstring();
                if (r.ok())
                    m_exports.emplace(QString::fromUtf8(name), id);
            }
            break;
        }
        case tags::JPEGTables:
            if (m_jpegTables.isEmpty())
                m_jpegTables = r.rest();
            break;
        case tags::DefineShape:
        case tags::DefineShape2:
        case tags::DefineShape3:
        case tags::DefineShape4: {
            const int version = tag.code == tags::DefineShape ? 1 : tag.code == tags::DefineShape2 ? 2 : tag.code == tags::DefineShape3 ? 3 : 4;
            auto c = std::make_shared<ShapeChar>(r.u16());
            const int nbits = int(r.ub(5));
            double declared[4] = {};
            for (double& v : declared)
                v = double(r.sb(nbits));
            r.align();
            bool nonZero = false;
            // DefineShape4 adds an edge-bounds RECT, read and discarded, and a flags byte whose
            // 0x04 bit is passed to BuildShape as nonZero.
            if (version == 4) {
                const int eb = int(r.ub(5));
                for (int k = 0; k < 4; ++k)
                    r.sb(eb);
                r.align();
                nonZero = (r.u8() & 0x04) != 0;
            }
            // Checked before reading the shape, so one shape may overshoot the budget. Once it is
            // reached, later shapes are not defined at all.
            if (m_shapeElements >= kMaxShapeElements)
                break;
            const Shape shape = ReadShapeWithStyle(r, version);
            m_shapeElements += ShapeElements(shape);
            c->geometry = geom::BuildShape(shape, nonZero);
            c->geometry.declaredBoundsTwips = QRectF(QPointF(declared[0], declared[2]), QPointF(declared[1], declared[3]));
            // Lets the geometry resolve bitmap fills through this movie's bitmap cache.
            c->geometry.bitmapLibrary = this;
            define(std::move(c));
            break;
        }
        case tags::DefineMorphShape:
        case tags::DefineMorphShape2: {
            if (m_shapeElements >= kMaxShapeElements)
                break;
            auto c = std::make_shared<MorphChar>(r.u16());
            c->morph = ReadMorphShape(r, tag.code == tags::DefineMorphShape2 ? 2 : 1);
            m_shapeElements += ShapeElements(c->morph.start) + ShapeElements(c->morph.end) + c->morph.endFills.size() + c->morph.endLines.size();
            define(std::move(c));
            break;
        }
        case tags::DefineBits:
        case tags::DefineBitsJPEG2:
        case tags::DefineBitsJPEG3:
        case tags::DefineBitsJPEG4:
        case tags::DefineBitsLossless:
        case tags::DefineBitsLossless2: {
            auto c = std::make_shared<BitmapChar>(r.u16());
            c->tagCode = tag.code;
            c->data = r.rest();
            if (tag.code == tags::DefineBits)
                c->jpegTables = m_jpegTables;
            define(std::move(c));
            break;
        }
        case tags::DefineSprite: {
            if (inSprite)
                break;  // sprites define no sprites; ignoring them also bounds nesting
            auto c = std::make_shared<SpriteChar>(r.u16());
            // The sprite's tags are read from the same reader, which ends at the end of this tag's
            // body.
            r.u16();  // frame count: the ShowFrame tags decide
            readTags(r, c->timeline, true);
            define(std::move(c));
            break;
        }
        case tags::DefineVideoStream: {
            auto c = std::make_shared<VideoChar>(r.u16());
            c->frameCount = r.u16();
            c->width = r.u16();
            c->height = r.u16();
            // Four reserved bits, then three bits of deblocking and one of smoothing.
            r.ub(4);
            c->deblocking = int(r.ub(3));
            c->smoothing = r.ub(1);
            c->codec = r.u8();
            define(std::move(c));
            break;
        }
        case tags::VideoFrame: {
            const std::uint16_t id = r.u16();
            const int number = r.u16();
            auto found = m_chars.find(id);
            // Frames for an id not yet defined as a video are dropped. For each frame number, the
            // first frame read wins.
            if (found != m_chars.end() && found->second->kind == CharKind::Video) {
                auto* v = static_cast<VideoChar*>(found->second.get());
                if (!v->frames.count(number))
                    v->frames.emplace(number, r.rest());
            }
            break;
        }
        case tags::DefineFont:
        case tags::DefineFont2:
        case tags::DefineFont3: {
            const std::uint16_t id = r.u16();
            auto font = std::make_shared<FontChar>(id, tag.code, QByteArray());
            // A copy of the reader at the current position, because rest() consumes r. data keeps
            // the whole body while ReadFont parses the copy.
            Reader body = r;
            font->data = r.rest();
            // Once the shape budget is spent, the font is still defined but has no glyphs, so
            // fontNamed never picks it.
            if (m_shapeElements < kMaxShapeElements)
                ReadFont(body, tag.code, *font, m_shapeElements);
            define(std::move(font));
            break;
        }
        case tags::DefineFont4:
            {
                // The id first: arguments of one call are read in no fixed order.
                const std::uint16_t id = r.u16();
                define(std::make_shared<RawChar>(CharKind::Font, id, tag.code, r.rest()));
            }
            break;
        case tags::DefineText:
        case tags::DefineText2: {
            const std::uint16_t id = r.u16();
            auto text = std::make_shared<TextChar>(id, tag.code, QByteArray());
            // Same copy-before-rest pattern as for fonts.
            Reader body = r;
            text->data = r.rest();
            ReadStaticText(body, tag.code, *text);
            define(std::move(text));
            break;
        }
        case tags::DefineEditText: {
            const std::uint16_t id = r.u16();
            auto text = std::make_shared<EditTextChar>(id, tag.code, QByteArray());
            ReadEditText(r, *text);
            define(std::move(text));
            break;
        }
        case tags::DefineFontInfo:
        case tags::DefineFontInfo2:
        case tags::DefineFontName:
        case tags::DefineFontAlignZones: {
            auto found = m_chars.find(r.u16());
            // Only FontChar targets are updated. A missing id or a DefineFont4 character skips the
            // tag.
            auto* font = found == m_chars.end() ? nullptr : dynamic_cast<FontChar*>(found->second.get());
            if (!font || !r.ok())
                break;
            if (tag.code == tags::DefineFontName) {
                const QByteArray name = r.cstring();
                // An empty name leaves the font's name unchanged.
                if (r.ok() && !name.isEmpty())
                    font->name = QString::fromUtf8(name);
            } else if (tag.code == tags::DefineFontAlignZones) {
                ReadAlignZones(r, *font);
            } else {
                ReadFontInfo(r, tag.code, *font);
            }
            break;
        }
        case tags::DefineScalingGrid: {
            auto found = m_chars.find(r.u16());
            const int bits = int(r.ub(5));
            // Each initializer in one declaration is sequenced, so the RECT fields are read in
            // file order: xmin, xmax, ymin, ymax.
            const std::int32_t x0 = r.sb(bits), x1 = r.sb(bits), y0 = r.sb(bits), y1 = r.sb(bits);
            // An empty or inverted rectangle is ignored. Only sprites and buttons take a grid.
            if (found == m_chars.end() || !r.ok() || x1 <= x0 || y1 <= y0)
                break;
            if (found->second->kind == CharKind::Sprite || found->second->kind == CharKind::Button)
                found->second->scalingGrid = QRectF(x0, y0, double(x1) - x0, double(y1) - y0);
            break;
        }
        case tags::CSMTextSettings: {
            auto found = m_chars.find(r.u16());
            auto* text = found == m_chars.end() ? nullptr : dynamic_cast<EditTextChar*>(found->second.get());
            auto* staticText = found == m_chars.end() ? nullptr : dynamic_cast<TextChar*>(found->second.get());
            // All fields are read whatever the target, so r.ok() covers the whole record. flags >>
            // 6 gives the top two bits.
            const std::uint8_t flags = r.u8();
            const float thickness = r.f32(), sharpness = r.f32();
            if (text && r.ok()) {
                text->useFlashType = flags >> 6;
                text->thickness = thickness;
                text->sharpness = sharpness;
                text->rendering = ReadTextSettings(flags, thickness, sharpness);
            }
            if (staticText && r.ok())
                staticText->rendering = ReadTextSettings(flags, thickness, sharpness);
            break;
        }
        case tags::DefineButton:
        case tags::DefineButton2: {
            const std::uint16_t id = r.u16();
            auto b = std::make_shared<ButtonChar>(id, tag.code, r.rest());
            b->button = ReadButton(b->data, tag.code);
            define(std::move(b));
            break;
        }
        case tags::DefineButtonCxform: {  // one colour transform for every state of a DefineButton
            auto found = m_chars.find(r.u16());
            const ColorTransform cx = ReadColorTransform(r, false);
            // Replaces the colour transform of every record of the button, whatever was read
            // before.
            if (found != m_chars.end() && found->second->kind == CharKind::Button && r.ok())
                for (ButtonRecord& rec : static_cast<ButtonChar*>(found->second.get())->button.records)
                    rec.colorTransform = cx;
            break;
        }
        case tags::FileAttributes:
            // Bit 0x08 of the flags marks an ActionScript 3 movie. Only the root's attributes
            // count.
            if (!inSprite && (r.u8() & 0x08))
                m_as3 = true;
            break;
        case 72:  // DoABC of the first Flash 9 movies
        case tags::DoABC:
            m_as3 = true;
            break;
        case tags::DefineSound: {
            auto c = std::make_shared<SoundChar>(r.u16());
            c->sound = ReadDefineSound(r);
            m_hasSound = true;
            define(std::move(c));
            break;
        }
        default:
            break;  // other tags carry nothing this engine draws yet
        }
    }
    // Tags after the last ShowFrame still take effect when the frame is complete in effect.
    if (!frame.ops.empty() && timeline.frames.size() < kMaxFrames && m_frames < kMaxTotalFrames) {
        ++m_frames;
        timeline.frames.push_back(std::move(frame));
    }
}

}  // namespace flash::movie
