#include "flash/player/Player.h"

#include "flash/geom/Morph.h"
#include "flash/movie/Text.h"
#include "flash/player/VideoState.h"

#include <cmath>

namespace flash::player {

using movie::CharKind;

DisplayObject::DisplayObject() = default;
DisplayObject::~DisplayObject() = default;

Player::Player(std::shared_ptr<const movie::Movie> movie) : m_movie(std::move(movie))
{
    m_root.timeline = &m_movie->timeline();
}

Player::~Player() = default;

qint64 Player::timeMs() const
{
    const double rate = m_movie->frameRate() > 0 ? m_movie->frameRate() : 12.0;
    return m_advanced <= 0 ? 0 : qint64(std::floor((m_advanced - 1) * 1000.0 / rate));
}

void Player::advanceFrame()
{
    ++m_advanced;
    advanceTimeline(m_root);
}

void Player::advanceTimeline(TimelineState& t)
{
    // Children that were already there move on first; the ones this frame places start at
    // their first frame.
    for (auto& [depth, obj] : t.list)
        if (obj->sprite)
            advanceTimeline(*obj->sprite);

    const int count = int(t.timeline->frames.size());
    if (count == 0)
        return;
    const int next = t.current + 1;
    if (next < count) {
        t.current = next;
        runFrame(t, next, nullptr);
    } else if (count > 1) {
        // Looping back to frame 1 rebuilds it; objects still there with the same character
        // survive with their own state.
        std::map<int, std::unique_ptr<DisplayObject>> old = std::move(t.list);
        t.list.clear();
        t.current = 0;
        runFrame(t, 0, &old);
        for (auto& [d, o] : old)
            release(*o);
    }
}

void Player::runFrame(TimelineState& t, int frame, std::map<int, std::unique_ptr<DisplayObject>>* reuse)
{
    const movie::Frame& f = t.timeline->frames[std::size_t(frame)];
    for (const movie::FrameOp& op : f.ops) {
        if (op.kind == movie::FrameOp::Remove) {
            auto it = t.list.find(op.depth);
            if (it != t.list.end()) {
                release(*it->second);
                t.list.erase(it);
            }
        } else {
            place(t, *op.place, reuse);
        }
    }
    frameSounds(t, frame);
}

void Player::release(DisplayObject& o)
{
    --m_objects;
    if (o.sprite) {
        for (auto& [d, child] : o.sprite->list)
            release(*child);
        o.sprite->list.clear();
        clipGone(*o.sprite);
    }
}

std::unique_ptr<DisplayObject> Player::instantiate(const movie::Character* c, int nesting)
{
    if (m_objects >= kMaxObjects)
        return nullptr;
    auto o = std::make_unique<DisplayObject>();
    o->character = c;
    ++m_objects;
    if (c->kind == CharKind::Sprite && nesting < kMaxNesting) {
        o->sprite = std::make_unique<TimelineState>();
        o->sprite->timeline = &static_cast<const movie::SpriteChar*>(c)->timeline;
        o->sprite->nesting = nesting + 1;
        // A new sprite shows its first frame at once.
        if (!o->sprite->timeline->frames.empty()) {
            o->sprite->current = 0;
            runFrame(*o->sprite, 0, nullptr);
        }
    } else if (c->kind == CharKind::Video) {
        o->video = std::make_unique<VideoState>(*static_cast<const movie::VideoChar*>(c));
    }
    return o;
}

void Player::place(TimelineState& t, const swf::PlaceObject& p, std::map<int, std::unique_ptr<DisplayObject>>* reuse)
{
    const int depth = p.depth;
    auto it = t.list.find(depth);
    DisplayObject* obj = it == t.list.end() ? nullptr : it->second.get();
    const movie::Character* c = p.hasCharacter ? m_movie->character(p.characterId) : nullptr;

    if (!p.move || !obj) {
        // A new placement. Without a character (or an unknown one) there is nothing to place.
        if (!c)
            return;
        if (obj && !p.move)
            return;  // the depth is taken: the reference player keeps what is there
        std::unique_ptr<DisplayObject> fresh;
        if (reuse) {
            auto old = reuse->find(depth);
            if (old != reuse->end() && old->second->character == c) {
                fresh = std::move(old->second);
                reuse->erase(old);
                // Reset what the placement does not set.
                fresh->matrix = swf::Matrix{};
                fresh->colorTransform = swf::ColorTransform{};
                fresh->ratio = 0;
                fresh->clipDepth = 0;
                fresh->blendMode = 0;
                fresh->filters.clear();
                fresh->visible = true;
            }
        }
        if (!fresh)
            fresh = instantiate(c, t.nesting);
        if (!fresh)
            return;
        fresh->depth = std::uint16_t(depth);
        obj = fresh.get();
        t.list[depth] = std::move(fresh);
    } else if (c && c != obj->character) {
        // Move with a new character: same depth and properties, other content.
        if (obj->character->kind == CharKind::Sprite || c->kind == CharKind::Sprite || c->kind == CharKind::Video ||
            obj->character->kind == CharKind::Video) {
            auto fresh = instantiate(c, t.nesting);
            if (!fresh)
                return;
            fresh->depth = obj->depth;
            fresh->matrix = obj->matrix;
            fresh->colorTransform = obj->colorTransform;
            fresh->ratio = obj->ratio;
            fresh->clipDepth = obj->clipDepth;
            fresh->blendMode = obj->blendMode;
            fresh->filters = obj->filters;
            fresh->name = obj->name;
            release(*obj);
            obj = fresh.get();
            t.list[depth] = std::move(fresh);
        } else {
            obj->character = c;
        }
    }
    if (p.hasMatrix)
        obj->matrix = p.matrix;
    if (p.hasColorTransform)
        obj->colorTransform = p.colorTransform;
    if (p.hasRatio)
        obj->ratio = p.ratio;
    if (p.hasName)
        obj->name = p.name;
    if (p.hasClipDepth)
        obj->clipDepth = p.clipDepth;
    if (p.hasBlendMode)
        obj->blendMode = p.blendMode;
    if (p.hasFilters)
        obj->filters = p.filters;
    if (p.hasVisible)
        obj->visible = p.visible;
}

const geom::ShapeGeometry* Player::morphGeometry(const movie::MorphChar& m, std::uint16_t ratio) const
{
    for (auto it = m_morphCache.begin(); it != m_morphCache.end(); ++it) {
        if (it->id == m.id && it->ratio == ratio) {
            m_morphCache.splice(m_morphCache.begin(), m_morphCache, it);
            return &m_morphCache.front().geometry;
        }
    }
    MorphEntry e{m.id, ratio, geom::BuildShape(geom::InterpolateMorph(m.morph, ratio / 65535.0), false)};
    m_morphCache.push_front(std::move(e));
    if (m_morphCache.size() > 64)
        m_morphCache.pop_back();
    return &m_morphCache.front().geometry;
}

void Player::render(render::RenderSink& sink) const
{
    renderList(m_root, QTransform(), swf::ColorTransform{}, sink, false);
}

void Player::renderList(const TimelineState& t, const QTransform& m, const swf::ColorTransform& cx, render::RenderSink& sink,
                        bool asMask) const
{
    std::vector<int> clipEnds;  // clip depths of the masks in force, innermost last
    for (const auto& [depth, obj] : t.list) {
        while (!clipEnds.empty() && depth > clipEnds.back()) {
            sink.popMask();
            clipEnds.pop_back();
        }
        if (obj->clipDepth > 0 && asMask) {
            // Inside a mask, a clip layer is just more of the mask's shape.
            renderObject(*obj, m, cx, sink, true);
            continue;
        }
        if (obj->clipDepth > 0) {
            if (obj->clipDepth <= depth)
                continue;  // masks nothing
            sink.pushMask();
            renderObject(*obj, m, cx, sink, true);
            sink.activateMask();
            clipEnds.push_back(obj->clipDepth);
            continue;
        }
        if (!obj->visible)
            continue;
        renderObject(*obj, m, cx, sink, asMask);
    }
    while (!clipEnds.empty()) {
        sink.popMask();
        clipEnds.pop_back();
    }
}

void Player::renderObject(const DisplayObject& o, const QTransform& parent, const swf::ColorTransform& parentCx,
                          render::RenderSink& sink, bool asMask) const
{
    const QTransform m = o.matrix.toQt() * parent;
    const swf::ColorTransform cx = parentCx.after(o.colorTransform);
    const bool layered = !asMask && o.clipDepth == 0 && ((o.blendMode > 1 && o.blendMode <= 14) || !o.filters.empty());
    if (layered)
        sink.pushLayer();
    switch (o.character->kind) {
    case CharKind::Shape:
        sink.drawShape(static_cast<const movie::ShapeChar*>(o.character)->geometry, m, cx);
        break;
    case CharKind::Morph:
        sink.drawShape(*morphGeometry(*static_cast<const movie::MorphChar*>(o.character), o.ratio), m, cx);
        break;
    case CharKind::Sprite:
        if (o.sprite)
            renderList(*o.sprite, m, cx, sink, asMask);
        break;
    case CharKind::Video: {
        const auto* v = static_cast<const movie::VideoChar*>(o.character);
        const QImage& img = o.video->frame(o.ratio);
        if (!img.isNull()) {
            // The picture fills the stream's declared size, in pixels of 20 twips.
            QTransform toTwips = QTransform::fromScale(20.0 * v->width / img.width(), 20.0 * v->height / img.height());
            sink.drawImage(img, toTwips * m, cx, v->smoothing);
        }
        break;
    }
    case CharKind::Text:
        renderText(*static_cast<const movie::TextChar*>(o.character), m, cx, sink);
        break;
    default:
        break;  // edit texts, buttons: drawn once their stage exists
    }
    if (layered)
        sink.popLayer(o.blendMode, o.filters);
}

void Player::renderText(const movie::TextChar& text, const QTransform& m, const swf::ColorTransform& cx,
                        render::RenderSink& sink) const
{
    const QTransform base = text.matrix.toQt() * m;
    for (const movie::TextChar::Run& run : text.runs) {
        const movie::Character* c = m_movie->character(run.fontId);
        if (!c || c->kind != CharKind::Font)
            continue;
        const auto* font = dynamic_cast<const movie::FontChar*>(c);
        if (!font)
            continue;
        // Glyphs are drawn white; this transform turns them into the run's colour first.
        swf::ColorTransform paint;
        paint.mr = paint.mg = paint.mb = 0;
        paint.ar = run.color.r;
        paint.ag = run.color.g;
        paint.ab = run.color.b;
        paint.ma = run.color.a / 255.0;
        const swf::ColorTransform total = cx.after(paint);
        const double scale = run.height / font->emSquare;
        for (const movie::TextChar::Glyph& g : run.glyphs) {
            if (g.index >= font->glyphs.size())
                continue;
            const QTransform t = QTransform(scale, 0, 0, scale, g.x, run.y) * base;
            sink.drawShape(font->glyphs[g.index], t, total);
        }
    }
}

void Player::mouseMove(QPointF stagePixels) { m_mouse = stagePixels; }

void Player::mouseButton(QPointF stagePixels, bool down)
{
    m_mouse = stagePixels;
    m_mouseDown = down;
}

}  // namespace flash::player
