// Color: a clip's colour transform by RGB or by percentages and offsets.
#include "flash/avm1/Builtins.h"

#include <cmath>

namespace flash::avm1::Builtins {

namespace {

// The target stored at construction may be a clip, or a path string resolved on every call.
// Anything else gives null, and each method then does nothing.
player::DisplayObject* Target(Machine& m, const Value& self)
{
    const Value t = m.get(self, QStringLiteral("\x01target"));
    if (player::DisplayObject* d = m.clipOf(t))
        return d;
    if (t.isString())
        return m.resolvePath(t.s, nullptr);
    return nullptr;
}

}  // namespace

// A Color keeps only its target; every method reads or writes that clip's colorTransform directly.
void InstallColor(Machine& m)
{
    ObjectPtr p = m.newObject();
    m.defineClass(QStringLiteral("Color"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        // Stored as a DontEnum constant on the new object.
        if (self.isObject())
            m.constant(self.o, QStringLiteral("\x01target"), Arg(args, 0), DontEnum);
        return Value();
    }, p);
    m.method(p, QStringLiteral("setRGB"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        if (player::DisplayObject* d = Target(m, self)) {
            const std::uint32_t c = std::uint32_t(m.toInt32(Arg(args, 0)));
            // Zero multipliers with the colour as offsets paint the clip flat; for example,
            // 0xFF8000 gives offsets 255, 128 and 0. Alpha is left alone.
            d->colorTransform.mr = d->colorTransform.mg = d->colorTransform.mb = 0;
            d->colorTransform.ar = (c >> 16) & 0xFF;
            d->colorTransform.ag = (c >> 8) & 0xFF;
            d->colorTransform.ab = c & 0xFF;
            d->scriptMoved = true;
        }
        return Value();
    });
    m.method(p, QStringLiteral("getRGB"), [](Machine& m, const Value& self, std::vector<Value>&) {
        player::DisplayObject* d = Target(m, self);
        if (!d)
            return Value();
        const auto& cx = d->colorTransform;
        // Offsets are converted to whole numbers and cut to 8 bits, so an offset of -1 reads back
        // as 255.
        auto channel = [&m](double v) { return m.toInt32(Value(v)) & 0xFF; };
        return Value(double((channel(cx.ar) << 16) | (channel(cx.ag) << 8) | channel(cx.ab)));
    });
    m.method(p, QStringLiteral("setTransform"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        player::DisplayObject* d = Target(m, self);
        if (!d || args.empty() || !args[0].isObject())
            return Value();
        auto& cx = d->colorTransform;
        // Percentages are scaled by 0.01, so ra = 50 gives a multiplier of 0.5. A missing or
        // non-finite value leaves that part as it was.
        auto field = [&](const char* name, double& into, double scale) {
            const Value v = m.get(args[0], QString::fromLatin1(name));
            if (!v.isUndefined()) {
                const double n = m.toNumber(v);
                if (std::isfinite(n))
                    into = n * scale;
            }
        };
        field("ra", cx.mr, 0.01);
        field("ga", cx.mg, 0.01);
        field("ba", cx.mb, 0.01);
        field("aa", cx.ma, 0.01);
        field("rb", cx.ar, 1);
        field("gb", cx.ag, 1);
        field("bb", cx.ab, 1);
        field("ab", cx.aa, 1);
        d->scriptMoved = true;
        return Value();
    });
    m.method(p, QStringLiteral("getTransform"), [](Machine& m, const Value& self, std::vector<Value>&) {
        player::DisplayObject* d = Target(m, self);
        if (!d)
            return Value();
        const auto& cx = d->colorTransform;
        ObjectPtr o = m.newObject();
        // Multipliers are scaled back to percentages; offsets are returned as stored.
        const std::pair<const char*, double> f[] = {{"ra", cx.mr * 100}, {"rb", cx.ar}, {"ga", cx.mg * 100}, {"gb", cx.ag},
                                                    {"ba", cx.mb * 100}, {"bb", cx.ab}, {"aa", cx.ma * 100}, {"ab", cx.aa}};
        for (auto [name, v] : f)
            m.set(Value(o), QString::fromLatin1(name), Value(v));
        return Value(o);
    });
}

}  // namespace flash::avm1::Builtins
