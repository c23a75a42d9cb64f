// flash.geom: Point, Rectangle, Matrix, ColorTransform, Transform.
#include "flash/avm1/Builtins.h"

#include <cmath>

namespace flash::avm1::Builtins {

namespace {

// N reads a named property of o and converts it with the machine's toNumber. S writes a Number
// under that name. All geometry below keeps its state only in these script-visible properties.
double N(Machine& m, const Value& o, const char* name) { return m.toNumber(m.get(o, QString::fromLatin1(name))); }
void S(Machine& m, const Value& o, const char* name, double v) { m.set(o, QString::fromLatin1(name), Value(v)); }

// Builds a fresh instance by calling the machine's construct with ctor and the given arguments.
// The clone, add and transform methods use it, so they return new objects and never alias self.
Value NewOf(Machine& m, const ObjectPtr& ctor, std::vector<Value> args) { return m.construct(Value(ctor), std::move(args)); }

}  // namespace

void InstallGeom(Machine& m)
{
    // Creates the flash package and its geom, filters and display sub-objects; only geom is filled
    // here. flash is DontEnum on the global object, while the sub-packages use flags 0.
    ObjectPtr flashPkg = m.newObject(), geomPkg = m.newObject(), filtersPkg = m.newObject(), displayPkg = m.newObject();
    m.constant(m.global, QStringLiteral("flash"), Value(flashPkg), DontEnum);
    m.constant(flashPkg, QStringLiteral("geom"), Value(geomPkg), 0);
    m.constant(flashPkg, QStringLiteral("filters"), Value(filtersPkg), 0);
    m.constant(flashPkg, QStringLiteral("display"), Value(displayPkg), 0);

    // Point
    ObjectPtr pp = m.newObject();
    // A missing x or y becomes 0, so new Point() is (0, 0) and new Point(3) is (3, 0).
    auto point = m.newNative([](Machine& m, const Value& self, std::vector<Value>& args) {
        S(m, self, "x", args.empty() ? 0.0 : m.toNumber(args[0]));
        S(m, self, "y", args.size() < 2 ? 0.0 : m.toNumber(args[1]));
        return Value();
    }, pp);
    m.constant(geomPkg, QStringLiteral("Point"), Value(ObjectPtr(point)), 0);
    m.method(pp, QStringLiteral("toString"), [](Machine& m, const Value& self, std::vector<Value>&) {
        return Value(QStringLiteral("(x=%1, y=%2)").arg(m.toString(m.get(self, QStringLiteral("x"))), m.toString(m.get(self, QStringLiteral("y")))));
    });
    // Returns a new Point and leaves both operands unchanged. For example, (1, 2) plus (3, 4)
    // gives (4, 6).
    m.method(pp, QStringLiteral("add"), [point](Machine& m, const Value& self, std::vector<Value>& args) {
        return NewOf(m, point, {Value(N(m, self, "x") + N(m, Arg(args, 0), "x")), Value(N(m, self, "y") + N(m, Arg(args, 0), "y"))});
    });
    m.method(pp, QStringLiteral("subtract"), [point](Machine& m, const Value& self, std::vector<Value>& args) {
        return NewOf(m, point, {Value(N(m, self, "x") - N(m, Arg(args, 0), "x")), Value(N(m, self, "y") - N(m, Arg(args, 0), "y"))});
    });
    m.method(pp, QStringLiteral("clone"), [point](Machine& m, const Value& self, std::vector<Value>&) {
        return NewOf(m, point, {Value(N(m, self, "x")), Value(N(m, self, "y"))});
    });
    // Unlike add, offset changes self in place and returns undefined.
    m.method(pp, QStringLiteral("offset"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        S(m, self, "x", N(m, self, "x") + m.toNumber(Arg(args, 0)));
        S(m, self, "y", N(m, self, "y") + m.toNumber(Arg(args, 1)));
        return Value();
    });
    // Compares with double ==, so a point with a NaN coordinate never equals anything, even
    // itself.
    m.method(pp, QStringLiteral("equals"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        return Value(N(m, self, "x") == N(m, Arg(args, 0), "x") && N(m, self, "y") == N(m, Arg(args, 0), "y"));
    });
    // A getter with no setter, recomputed on each read from x and y. For example, (3, 4) reads 5.
    m.addProperty(pp, QStringLiteral("length"), [](Machine& m, const Value& self, std::vector<Value>&) {
        return Value(std::hypot(N(m, self, "x"), N(m, self, "y")));
    }, nullptr);
    // distance, interpolate and polar are set on the constructor, not the prototype. They are
    // called as Point.distance(p1, p2) and ignore this.
    m.method(point, QStringLiteral("distance"), [](Machine& m, const Value&, std::vector<Value>& args) {
        return Value(std::hypot(N(m, Arg(args, 0), "x") - N(m, Arg(args, 1), "x"), N(m, Arg(args, 0), "y") - N(m, Arg(args, 1), "y")));
    });
    // Computes p2 + f * (p1 - p2), so f = 1 gives the first point and f = 0 the second. For
    // example, p1 = (10, 0), p2 = (0, 0) and f = 0.25 give (2.5, 0).
    m.method(point, QStringLiteral("interpolate"), [point](Machine& m, const Value&, std::vector<Value>& args) {
        const double f = m.toNumber(Arg(args, 2));
        return NewOf(m, point, {Value(N(m, Arg(args, 1), "x") + f * (N(m, Arg(args, 0), "x") - N(m, Arg(args, 1), "x"))),
                                Value(N(m, Arg(args, 1), "y") + f * (N(m, Arg(args, 0), "y") - N(m, Arg(args, 1), "y")))});
    });
    m.method(point, QStringLiteral("polar"), [point](Machine& m, const Value&, std::vector<Value>& args) {
        // The angle is in radians, so polar(2, 0) gives (2, 0).
        const double len = m.toNumber(Arg(args, 0)), a = m.toNumber(Arg(args, 1));
        return NewOf(m, point, {Value(len * std::cos(a)), Value(len * std::sin(a))});
    });

    // Rectangle
    ObjectPtr rp = m.newObject();
    // Arguments fill x, y, width and height in that order, and any missing one becomes 0.
    auto rect = m.newNative([](Machine& m, const Value& self, std::vector<Value>& args) {
        const char* names[] = {"x", "y", "width", "height"};
        for (int i = 0; i < 4; ++i)
            S(m, self, names[i], std::size_t(i) < args.size() ? m.toNumber(args[std::size_t(i)]) : 0.0);
        return Value();
    }, rp);
    m.constant(geomPkg, QStringLiteral("Rectangle"), Value(ObjectPtr(rect)), 0);
    m.method(rp, QStringLiteral("toString"), [](Machine& m, const Value& self, std::vector<Value>&) {
        return Value(QStringLiteral("(x=%1, y=%2, w=%3, h=%4)")
                         .arg(m.toString(m.get(self, QStringLiteral("x"))), m.toString(m.get(self, QStringLiteral("y"))),
                              m.toString(m.get(self, QStringLiteral("width"))), m.toString(m.get(self, QStringLiteral("height")))));
    });
    m.method(rp, QStringLiteral("clone"), [rect](Machine& m, const Value& self, std::vector<Value>&) {
        return NewOf(m, rect, {Value(N(m, self, "x")), Value(N(m, self, "y")), Value(N(m, self, "width")), Value(N(m, self, "height"))});
    });
    // The left and top edges are inside and the right and bottom edges are outside. The rectangle
    // (0, 0, 10, 10) contains (0, 0) but not (10, 5).
    m.method(rp, QStringLiteral("contains"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        const double x = m.toNumber(Arg(args, 0)), y = m.toNumber(Arg(args, 1));
        const double rx = N(m, self, "x"), ry = N(m, self, "y");
        return Value(x >= rx && y >= ry && x < rx + N(m, self, "width") && y < ry + N(m, self, "height"));
    });
    m.method(rp, QStringLiteral("isEmpty"), [](Machine& m, const Value& self, std::vector<Value>&) {
        // Uses !(v > 0), so a NaN width or height counts as empty, as do zero and negative sizes.
        return Value(!(N(m, self, "width") > 0) || !(N(m, self, "height") > 0));
    });
    // right, bottom, left and top are read-only getters derived from x, y, width and height on
    // each read; nothing extra is stored.
    m.addProperty(rp, QStringLiteral("right"), [](Machine& m, const Value& self, std::vector<Value>&) { return Value(N(m, self, "x") + N(m, self, "width")); }, nullptr);
    m.addProperty(rp, QStringLiteral("bottom"), [](Machine& m, const Value& self, std::vector<Value>&) { return Value(N(m, self, "y") + N(m, self, "height")); }, nullptr);
    m.addProperty(rp, QStringLiteral("left"), [](Machine& m, const Value& self, std::vector<Value>&) { return Value(N(m, self, "x")); }, nullptr);
    m.addProperty(rp, QStringLiteral("top"), [](Machine& m, const Value& self, std::vector<Value>&) { return Value(N(m, self, "y")); }, nullptr);

    // Matrix
    ObjectPtr mp = m.newObject();
    // With no arguments the matrix is the identity (a = d = 1, the rest 0). Partial arguments fill
    // from a onward, so new Matrix(2) gives a = 2, b = c = 0, d = 1.
    auto matrix = m.newNative([](Machine& m, const Value& self, std::vector<Value>& args) {
        const char* names[] = {"a", "b", "c", "d", "tx", "ty"};
        const double defaults[] = {1, 0, 0, 1, 0, 0};
        for (int i = 0; i < 6; ++i)
            S(m, self, names[i], std::size_t(i) < args.size() ? m.toNumber(args[std::size_t(i)]) : defaults[i]);
        return Value();
    }, mp);
    m.constant(geomPkg, QStringLiteral("Matrix"), Value(ObjectPtr(matrix)), 0);
    // readM and writeM map a, b, c, d, tx, ty onto QTransform's m11, m12, m21, m22, dx, dy. With
    // QTransform's mapping this means x' = a*x + c*y + tx and y' = b*x + d*y + ty.
    auto readM = [](Machine& m, const Value& v) {
        return QTransform(N(m, v, "a"), N(m, v, "b"), N(m, v, "c"), N(m, v, "d"), N(m, v, "tx"), N(m, v, "ty"));
    };
    auto writeM = [](Machine& m, const Value& v, const QTransform& t) {
        S(m, v, "a", t.m11());
        S(m, v, "b", t.m12());
        S(m, v, "c", t.m21());
        S(m, v, "d", t.m22());
        S(m, v, "tx", t.dx());
        S(m, v, "ty", t.dy());
    };
    m.method(mp, QStringLiteral("toString"), [](Machine& m, const Value& self, std::vector<Value>&) {
        QStringList parts;
        for (const char* n : {"a", "b", "c", "d", "tx", "ty"})
            parts << QString::fromLatin1(n) + QLatin1Char('=') + m.toString(m.get(self, QString::fromLatin1(n)));
        return Value(QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')'));
    });
    // A default QTransform is the identity, so this rewrites all six fields to 1, 0, 0, 1, 0, 0.
    m.method(mp, QStringLiteral("identity"), [writeM](Machine& m, const Value& self, std::vector<Value>&) {
        writeM(m, self, QTransform());
        return Value();
    });
    m.method(mp, QStringLiteral("clone"), [matrix](Machine& m, const Value& self, std::vector<Value>&) {
        return NewOf(m, matrix, {Value(N(m, self, "a")), Value(N(m, self, "b")), Value(N(m, self, "c")), Value(N(m, self, "d")),
                                 Value(N(m, self, "tx")), Value(N(m, self, "ty"))});
    });
    // Right-multiplying a QTransform applies the existing matrix first and the new step after.
    // Scaling an identity by 2 and then translating by (5, 0) leaves tx = 5, not 10. scale, rotate
    // and concat follow the same order.
    m.method(mp, QStringLiteral("translate"), [readM, writeM](Machine& m, const Value& self, std::vector<Value>& args) {
        writeM(m, self, readM(m, self) * QTransform::fromTranslate(m.toNumber(Arg(args, 0)), m.toNumber(Arg(args, 1))));
        return Value();
    });
    m.method(mp, QStringLiteral("scale"), [readM, writeM](Machine& m, const Value& self, std::vector<Value>& args) {
        writeM(m, self, readM(m, self) * QTransform::fromScale(m.toNumber(Arg(args, 0)), m.toNumber(Arg(args, 1))));
        return Value();
    });
    m.method(mp, QStringLiteral("rotate"), [readM, writeM](Machine& m, const Value& self, std::vector<Value>& args) {
        const double a = m.toNumber(Arg(args, 0));
        // The angle is in radians and sets a = cos, b = sin, c = -sin, d = cos. For example, a =
        // pi/2 maps (1, 0) to (0, 1).
        writeM(m, self, readM(m, self) * QTransform(std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0));
        return Value();
    });
    m.method(mp, QStringLiteral("concat"), [readM, writeM](Machine& m, const Value& self, std::vector<Value>& args) {
        // The argument's six fields are read through N, so a missing field reads through toNumber
        // like any other property.
        writeM(m, self, readM(m, self) * readM(m, Arg(args, 0)));
        return Value();
    });
    m.method(mp, QStringLiteral("invert"), [readM, writeM](Machine& m, const Value& self, std::vector<Value>&) {
        // QTransform::inverted returns the identity for a singular matrix, so inverting an
        // all-zero matrix resets it to the identity.
        writeM(m, self, readM(m, self).inverted());
        return Value();
    });
    // Overwrites all six fields without using the previous ones. Rotation, tx and ty default to 0,
    // so createBox(2, 3) gives a = 2, d = 3 and b = c = tx = ty = 0.
    m.method(mp, QStringLiteral("createBox"), [writeM](Machine& m, const Value& self, std::vector<Value>& args) {
        const double sx = m.toNumber(Arg(args, 0)), sy = m.toNumber(Arg(args, 1));
        const double r = args.size() > 2 ? m.toNumber(args[2]) : 0, tx = args.size() > 3 ? m.toNumber(args[3]) : 0,
                     ty = args.size() > 4 ? m.toNumber(args[4]) : 0;
        // Rotation first, then the scale: b scales with y and c with x.
        writeM(m, self, QTransform(sx * std::cos(r), sy * std::sin(r), -sx * std::sin(r), sy * std::cos(r), tx, ty));
        return Value();
    });
    m.method(mp, QStringLiteral("createGradientBox"), [writeM](Machine& m, const Value& self, std::vector<Value>& args) {
        const double w = m.toNumber(Arg(args, 0)), h = m.toNumber(Arg(args, 1));
        const double r = args.size() > 2 ? m.toNumber(args[2]) : 0, tx = args.size() > 3 ? m.toNumber(args[3]) : 0,
                     ty = args.size() > 4 ? m.toNumber(args[4]) : 0;
        // Width and height are divided by 1638.4 to get the scale, and the translation moves to
        // the box centre. With w = h = 1638.4 and no other arguments, a = d = 1 and tx = ty =
        // 819.2.
        const double sx = w / 1638.4, sy = h / 1638.4;
        writeM(m, self, QTransform(sx * std::cos(r), sy * std::sin(r), -sx * std::sin(r), sy * std::cos(r), tx + w / 2, ty + h / 2));
        return Value();
    });
    m.method(mp, QStringLiteral("transformPoint"), [readM, point](Machine& m, const Value& self, std::vector<Value>& args) {
        // Applies the full matrix including translation and returns a new Point. With tx = 5, (0,
        // 0) maps to (5, 0).
        const QPointF p = readM(m, self).map(QPointF(N(m, Arg(args, 0), "x"), N(m, Arg(args, 0), "y")));
        return NewOf(m, point, {Value(p.x()), Value(p.y())});
    });
    m.method(mp, QStringLiteral("deltaTransformPoint"), [readM, point](Machine& m, const Value& self, std::vector<Value>& args) {
        QTransform t = readM(m, self);
        // Dropping tx and ty leaves only the linear part, so (0, 0) always stays (0, 0) here.
        t = QTransform(t.m11(), t.m12(), t.m21(), t.m22(), 0, 0);
        const QPointF p = t.map(QPointF(N(m, Arg(args, 0), "x"), N(m, Arg(args, 0), "y")));
        return NewOf(m, point, {Value(p.x()), Value(p.y())});
    });

    // ColorTransform
    ObjectPtr cp = m.newObject();
    // Arguments fill the four multipliers, then the four offsets, in order. Missing multipliers
    // become 1 and missing offsets 0, so the default leaves colours unchanged.
    auto ctf = m.newNative([](Machine& m, const Value& self, std::vector<Value>& args) {
        const char* names[] = {"redMultiplier", "greenMultiplier", "blueMultiplier", "alphaMultiplier", "redOffset", "greenOffset", "blueOffset", "alphaOffset"};
        for (int i = 0; i < 8; ++i)
            S(m, self, names[i], std::size_t(i) < args.size() ? m.toNumber(args[std::size_t(i)]) : (i < 4 ? 1.0 : 0.0));
        return Value();
    }, cp);
    m.constant(geomPkg, QStringLiteral("ColorTransform"), Value(ObjectPtr(ctf)), 0);
    m.method(cp, QStringLiteral("toString"), [](Machine& m, const Value& self, std::vector<Value>&) {
        QStringList parts;
        for (const char* n : {"redMultiplier", "greenMultiplier", "blueMultiplier", "alphaMultiplier", "redOffset", "greenOffset", "blueOffset", "alphaOffset"})
            parts << QString::fromLatin1(n) + QLatin1Char('=') + m.toString(m.get(self, QString::fromLatin1(n)));
        return Value(QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')'));
    });
    m.addProperty(cp, QStringLiteral("rgb"), [](Machine& m, const Value& self, std::vector<Value>&) {
        auto channel = [&](const char* name) { return m.toInt32(m.get(self, QString::fromLatin1(name))) & 0xFF; };
        // Packs the red, green and blue offsets, each masked to 0..255, as 0xRRGGBB; the
        // multipliers are ignored. For example, red 255, green 0, blue 16 gives 16711696.
        return Value(double((channel("redOffset") << 16) | (channel("greenOffset") << 8) | channel("blueOffset")));
    }, [](Machine& m, const Value& self, std::vector<Value>& args) {
        // The value goes through toInt32 and then unsigned, and only its low 24 bits are used.
        const std::uint32_t c = std::uint32_t(m.toInt32(Arg(args, 0)));
        // Zeroes the three colour multipliers and stores each byte as an offset; the alpha fields
        // are left as they were. For example, 0x00FF00 gives greenOffset 255 and red and blue
        // offsets 0.
        S(m, self, "redMultiplier", 0);
        S(m, self, "greenMultiplier", 0);
        S(m, self, "blueMultiplier", 0);
        S(m, self, "redOffset", (c >> 16) & 0xFF);
        S(m, self, "greenOffset", (c >> 8) & 0xFF);
        S(m, self, "blueOffset", c & 0xFF);
        return Value();
    });

    // Transform: a clip's matrix and colour transform as objects.
    ObjectPtr tp = m.newObject();
    // Stores the first argument on the new object under a hidden DontEnum key that the matrix and
    // colorTransform accessors read back through clipOf. Nothing is stored when self is not an
    // object.
    auto transform = m.newNative([](Machine& m, const Value& self, std::vector<Value>& args) {
        if (self.isObject())
            m.constant(self.o, QStringLiteral("\x01clip"), Arg(args, 0), DontEnum);
        return Value();
    }, tp);
    m.constant(geomPkg, QStringLiteral("Transform"), Value(ObjectPtr(transform)), 0);
    // Returns a fresh Matrix copy, so editing it does not change the clip until it is assigned
    // back.
    m.addProperty(tp, QStringLiteral("matrix"), [matrix](Machine& m, const Value& self, std::vector<Value>&) {
        player::DisplayObject* d = m.clipOf(m.get(self, QStringLiteral("\x01clip")));
        if (!d)
            return Value();
        const auto& x = d->matrix;
        // The clip stores tx and ty at 20 times the script value, so they are divided here; a
        // stored 100 reads as 5.
        return NewOf(m, matrix, {Value(x.a), Value(x.b), Value(x.c), Value(x.d), Value(x.tx / 20.0), Value(x.ty / 20.0)});
    }, [](Machine& m, const Value& self, std::vector<Value>& args) {
        player::DisplayObject* d = m.clipOf(m.get(self, QStringLiteral("\x01clip")));
        // A missing clip, a missing argument or a non-object argument leaves the clip untouched.
        if (!d || args.empty() || !args[0].isObject())
            return Value();
        d->matrix.a = N(m, args[0], "a");
        d->matrix.b = N(m, args[0], "b");
        d->matrix.c = N(m, args[0], "c");
        d->matrix.d = N(m, args[0], "d");
        // Scales back by 20, the inverse of the getter, so a script tx of 5 is stored as 100.
        d->matrix.tx = N(m, args[0], "tx") * 20;
        d->matrix.ty = N(m, args[0], "ty") * 20;
        d->hasScriptTransform = false;
        d->scriptMoved = true;
        return Value();
    });
    m.addProperty(tp, QStringLiteral("colorTransform"), [ctf](Machine& m, const Value& self, std::vector<Value>&) {
        player::DisplayObject* d = m.clipOf(m.get(self, QStringLiteral("\x01clip")));
        if (!d)
            return Value();
        const auto& c = d->colorTransform;
        // The clip's fields are passed in the constructor's order, multipliers first and then
        // offsets.
        return NewOf(m, ctf, {Value(c.mr), Value(c.mg), Value(c.mb), Value(c.ma), Value(c.ar), Value(c.ag), Value(c.ab), Value(c.aa)});
    }, [](Machine& m, const Value& self, std::vector<Value>& args) {
        // As with the matrix setter, a missing clip or a non-object value is ignored.
        player::DisplayObject* d = m.clipOf(m.get(self, QStringLiteral("\x01clip")));
        if (!d || args.empty() || !args[0].isObject())
            return Value();
        auto& c = d->colorTransform;
        c.mr = N(m, args[0], "redMultiplier");
        c.mg = N(m, args[0], "greenMultiplier");
        c.mb = N(m, args[0], "blueMultiplier");
        c.ma = N(m, args[0], "alphaMultiplier");
        c.ar = N(m, args[0], "redOffset");
        c.ag = N(m, args[0], "greenOffset");
        c.ab = N(m, args[0], "blueOffset");
        c.aa = N(m, args[0], "alphaOffset");
        // Unlike the matrix setter, this sets scriptMoved but does not touch hasScriptTransform.
        d->scriptMoved = true;
        return Value();
    });
    // A clip's transform property.
    m.addProperty(m.clipProto, QStringLiteral("transform"), [transform](Machine& m, const Value& self, std::vector<Value>&) {
        // Each read of clip.transform builds a new Transform around the clip. Two reads give
        // distinct objects that refer to the same clip.
        return NewOf(m, transform, {self});
    }, nullptr);
}

}  // namespace flash::avm1::Builtins
