// Array, with the sort flags of Flash 7.
#include "flash/avm1/Builtins.h"

#include <cmath>

namespace flash::avm1::Builtins {

namespace {

// Null for anything but an Array object. Most methods then answer undefined, and toString answers
// "[object Object]".
ArrayObject* AsArray(const Value& v) { return v.isObject() && v.o->kind == Kind::Array ? static_cast<ArrayObject*>(v.o.get()) : nullptr; }

// The bit values match the constants installed on the Array constructor below. Flags combine with
// |, so 18 is DESCENDING with NUMERIC.
enum SortFlags { CaseInsensitive = 1, Descending = 2, UniqueSort = 4, ReturnIndexedArray = 8, Numeric = 16 };

QString Join(Machine& m, ArrayObject& a, const QString& sep)
{
    QString out;
    for (std::size_t i = 0; i < a.items.size(); ++i) {
        if (i)
            out += sep;
        const Value& v = a.items[i];
        // Undefined items print as the word "undefined", not through toString. The length is
        // checked after each item, so an over-long result aborts the script instead of growing
        // further.
        out += v.isUndefined() ? QStringLiteral("undefined") : m.toString(v);
        if (out.size() > Machine::kMaxStringLength)
            throw AbortScript{};
    }
    return out;
}

// Compares a and b for sort(); negative when a comes first.
int Compare(Machine& m, const Value& a, const Value& b, int flags, const Value& fn)
{
    // With a compare function the flags are not applied. Its result counts by sign only, and NaN
    // counts as equal.
    if (fn.isObject()) {
        const double r = m.toNumber(m.call(fn, Value(), {a, b}));
        return std::isnan(r) ? 0 : (r < 0 ? -1 : r > 0 ? 1 : 0);
    }
    int r;
    if (flags & Numeric) {
        // Both sides are converted to numbers. A NaN is neither less nor greater, so it compares
        // equal to everything.
        const double x = m.toNumber(a), y = m.toNumber(b);
        r = x < y ? -1 : x > y ? 1 : 0;
    } else {
        const QString x = m.toString(a), y = m.toString(b);
        // Strings compare by QString's order of UTF-16 code units, ignoring case with
        // CASEINSENSITIVE. The result is reduced to -1, 0 or 1 before DESCENDING flips it.
        r = (flags & CaseInsensitive) ? x.compare(y, Qt::CaseInsensitive) : x.compare(y);
        r = r < 0 ? -1 : r > 0 ? 1 : 0;
    }
    return (flags & Descending) ? -r : r;
}

Value SortItems(Machine& m, ArrayObject& a, const std::vector<Value>& keys, int flags, const Value& fn,
                const std::function<int(const Value&, const Value&)>& cmp)
{
    // The sort moves indices, not values, so the original positions stay known for
    // RETURNINDEXEDARRAY. stable_sort keeps equal items in their original order.
    std::vector<std::size_t> order(a.items.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    bool duplicate = false;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        const int r = cmp(keys[x], keys[y]);
        // Any comparison of two distinct items that comes out equal marks a duplicate.
        if (r == 0 && x != y)
            duplicate = true;
        return r < 0;
    });
    (void)fn;
    // With UNIQUESORT and a duplicate, the answer is 0 and the array stays unchanged.
    if ((flags & UniqueSort) && duplicate)
        return Value(0.0);
    // The indexed answer is a new array of original positions, and the array itself is left as it
    // was: sorting ["b","a","c"] gives [1,0,2].
    if (flags & ReturnIndexedArray) {
        std::vector<Value> idx;
        for (std::size_t i : order)
            idx.emplace_back(double(i));
        return Value(ObjectPtr(m.newArray(std::move(idx))));
    }
    std::vector<Value> sorted;
    sorted.reserve(order.size());
    for (std::size_t i : order)
        sorted.push_back(a.items[i]);
    a.items = std::move(sorted);
    // Undefined tells the callers to answer the array itself.
    return Value();
}

}  // namespace

void InstallArray(Machine& m)
{
    ObjectPtr p = std::make_shared<ArrayObject>();
    p->proto = m.objectProto;
    m.track(p);
    m.arrayProto = p;
    auto make = [](Machine& m, const Value&, std::vector<Value>& args) {
        // One numeric argument gives that many undefined items, e.g. Array(3). A negative or too
        // large count gives an empty array, and a fractional count is truncated. Any other
        // arguments become the items, so Array("3") holds one string.
        if (args.size() == 1 && args[0].isNumber()) {
            const double n = args[0].n;
            std::vector<Value> items;
            if (n >= 0 && n <= double(Machine::kMaxArrayLength))
                items.resize(std::size_t(n));
            return Value(ObjectPtr(m.newArray(std::move(items))));
        }
        return Value(ObjectPtr(m.newArray(args)));
    };
    auto ctor = m.defineClass(QStringLiteral("Array"), make, p);
    // The same maker serves plain calls and `new`.
    ctor->constructNative = make;
    for (auto [name, value] : {std::pair{"CASEINSENSITIVE", 1}, {"DESCENDING", 2}, {"UNIQUESORT", 4}, {"RETURNINDEXEDARRAY", 8}, {"NUMERIC", 16}})
        m.constant(ctor, QString::fromLatin1(name), Value(double(value)));

    m.method(p, QStringLiteral("push"), [](Machine&, const Value& self, std::vector<Value>& args) {
        ArrayObject* a = AsArray(self);
        if (!a)
            return Value();
        // Items past kMaxArrayLength are dropped one by one; the answer is the new length either
        // way.
        for (Value& v : args)
            if (a->items.size() < Machine::kMaxArrayLength)
                a->items.push_back(std::move(v));
        return Value(double(a->items.size()));
    });
    m.method(p, QStringLiteral("pop"), [](Machine&, const Value& self, std::vector<Value>&) {
        ArrayObject* a = AsArray(self);
        if (!a || a->items.empty())
            return Value();
        Value v = std::move(a->items.back());
        a->items.pop_back();
        return v;
    });
    m.method(p, QStringLiteral("shift"), [](Machine&, const Value& self, std::vector<Value>&) {
        ArrayObject* a = AsArray(self);
        if (!a || a->items.empty())
            return Value();
        Value v = std::move(a->items.front());
        a->items.erase(a->items.begin());
        return v;
    });
    m.method(p, QStringLiteral("unshift"), [](Machine&, const Value& self, std::vector<Value>& args) {
        ArrayObject* a = AsArray(self);
        if (!a)
            return Value();
        // Either all arguments are inserted or, when that would pass the limit, none; the length
        // is answered either way.
        if (a->items.size() + args.size() <= Machine::kMaxArrayLength)
            a->items.insert(a->items.begin(), args.begin(), args.end());
        return Value(double(a->items.size()));
    });
    m.method(p, QStringLiteral("join"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        ArrayObject* a = AsArray(self);
        if (!a)
            return Value();
        // An absent or undefined separator gives a comma.
        return Value(Join(m, *a, args.empty() || args[0].isUndefined() ? QStringLiteral(",") : m.toString(args[0])));
    });
    m.method(p, QStringLiteral("toString"), [](Machine& m, const Value& self, std::vector<Value>&) {
        ArrayObject* a = AsArray(self);
        return a ? Value(Join(m, *a, QStringLiteral(","))) : Value(QStringLiteral("[object Object]"));
    });
    m.method(p, QStringLiteral("reverse"), [](Machine&, const Value& self, std::vector<Value>&) {
        if (ArrayObject* a = AsArray(self))
            std::reverse(a->items.begin(), a->items.end());
        // Answers self even when self is not an array.
        return self;
    });
    m.method(p, QStringLiteral("concat"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        ArrayObject* a = AsArray(self);
        std::vector<Value> items = a ? a->items : std::vector<Value>{};
        for (const Value& v : args) {
            // Array arguments are flattened one level, and anything else is appended as one item.
            // Passing the limit aborts the script.
            if (ArrayObject* b = AsArray(v))
                items.insert(items.end(), b->items.begin(), b->items.end());
            else
                items.push_back(v);
            if (items.size() > Machine::kMaxArrayLength)
                throw AbortScript{};
        }
        return Value(ObjectPtr(m.newArray(std::move(items))));
    });
    // Turns a slice or splice position into an index in 0..size. Undefined gives the fallback, NaN
    // gives 0, and a negative counts from the end. With size 5, -2 gives 3, -9 gives 0 and 9 gives
    // 5.
    auto range = [](Machine& m, const Value& v, qsizetype size, qsizetype fallback) {
        if (v.isUndefined())
            return fallback;
        double n = m.toNumber(v);
        if (std::isnan(n))
            n = 0;
        if (n < 0)
            n += double(size);
        return qsizetype(std::clamp(n, 0.0, double(size)));
    };
    m.method(p, QStringLiteral("slice"), [range](Machine& m, const Value& self, std::vector<Value>& args) {
        ArrayObject* a = AsArray(self);
        if (!a)
            return Value();
        const qsizetype size = qsizetype(a->items.size());
        const qsizetype s = range(m, Arg(args, 0), size, 0), e = range(m, Arg(args, 1), size, size);
        std::vector<Value> items;
        // An end at or before the start gives an empty array.
        if (e > s)
            items.assign(a->items.begin() + s, a->items.begin() + e);
        return Value(ObjectPtr(m.newArray(std::move(items))));
    });
    m.method(p, QStringLiteral("splice"), [range](Machine& m, const Value& self, std::vector<Value>& args) {
        ArrayObject* a = AsArray(self);
        if (!a || args.empty())
            return Value();
        const qsizetype size = qsizetype(a->items.size());
        const qsizetype s = range(m, args[0], size, 0);
        // Without a count, everything from the start on is removed. A count is clamped to
        // 0..size-s, so NaN or a negative count removes nothing.
        qsizetype count = size - s;
        if (args.size() > 1) {
            const double c = m.toNumber(args[1]);
            count = std::isnan(c) ? 0 : qsizetype(std::clamp(c, 0.0, double(size - s)));
        }
        std::vector<Value> removed(a->items.begin() + s, a->items.begin() + s + count);
        a->items.erase(a->items.begin() + s, a->items.begin() + s + count);
        // The limit check also counts the start and count arguments. When it fails, the removal
        // still happens but nothing is inserted.
        if (args.size() > 2 && a->items.size() + args.size() <= Machine::kMaxArrayLength)
            a->items.insert(a->items.begin() + s, args.begin() + 2, args.end());
        return Value(ObjectPtr(m.newArray(std::move(removed))));
    });
    m.method(p, QStringLiteral("sort"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        ArrayObject* a = AsArray(self);
        if (!a)
            return Value();
        Value fn;
        int flags = 0;
        // When the first argument is a function, the flags come second; otherwise the first
        // argument is the flags.
        if (!args.empty() && args[0].isObject() && args[0].o->kind == Kind::Function) {
            fn = args[0];
            if (args.size() > 1)
                flags = m.toInt32(args[1]);
        } else if (!args.empty()) {
            flags = m.toInt32(args[0]);
        }
        const Value r = SortItems(m, *a, a->items, flags, fn, [&](const Value& x, const Value& y) { return Compare(m, x, y, flags, fn); });
        return r.isUndefined() ? self : r;
    });
    m.method(p, QStringLiteral("sortOn"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        ArrayObject* a = AsArray(self);
        if (!a || args.empty())
            return Value();
        std::vector<QString> fields;
        std::vector<int> fieldFlags;
        // A non-array second argument gives the flags for every field. An array gives per-field
        // flags, and then common is 0: fields it does not reach get 0, and so do the UNIQUESORT
        // and RETURNINDEXEDARRAY checks.
        const int common = args.size() > 1 && !AsArray(args[1]) ? m.toInt32(args[1]) : 0;
        if (ArrayObject* names = AsArray(args[0])) {
            for (std::size_t i = 0; i < names->items.size(); ++i) {
                fields.push_back(m.toString(names->items[i]));
                ArrayObject* fl = args.size() > 1 ? AsArray(args[1]) : nullptr;
                fieldFlags.push_back(fl && i < fl->items.size() ? m.toInt32(fl->items[i]) : common);
            }
        } else {
            fields.push_back(m.toString(args[0]));
            fieldFlags.push_back(common);
        }
        // Fields are compared in order, and the first one that differs decides. If all are equal,
        // the pair counts as a duplicate for UNIQUESORT.
        const Value r = SortItems(m, *a, a->items, common, Value(), [&](const Value& x, const Value& y) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                const int c = Compare(m, m.get(x, fields[i]), m.get(y, fields[i]), fieldFlags[i], Value());
                if (c)
                    return c;
            }
            return 0;
        });
        return r.isUndefined() ? self : r;
    });
}

}  // namespace flash::avm1::Builtins
