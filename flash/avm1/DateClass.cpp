// Date: wall-clock start plus the movie's virtual clock, local time through Qt.
#include "flash/avm1/Builtins.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <cmath>

namespace flash::avm1::Builtins {

namespace {

// Returns a reference to the Date object's stored milliseconds, so getters read through it and
// setTime writes through it. For anything that is not a Date object it hands back a
// function-static NaN slot instead, which makes every getter report NaN.
double& Time(const Value& self)
{
    static double none = std::nan("");
    if (self.isObject() && self.o->kind == Kind::Date)
        return self.o->primitive.n;
    return none;
}

// Milliseconds as an integer; out-of-range values count as zero (callers check for NaN first).
qint64 Ms(double v) { return std::isfinite(v) && std::fabs(v) < 8.64e15 ? qint64(v) : 0; }

// Passes the value through Ms first, so NaN, infinities and anything at or beyond 8.64e15 ms all
// become the epoch. The QDateTime is always built in UTC and then moved to local time unless utc
// is set.
QDateTime ToDateTime(double ms, bool utc)
{
    // Truncates toward zero, so 1500.7 ms is treated as 1500.
    ms = double(Ms(ms));
    QDateTime t = QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC);
    return utc ? t : t.toLocalTime();
}

}  // namespace

void InstallDate(Machine& m)
{
    ObjectPtr p = m.newObject();
    m.dateProto = p;
    // Static, so it is read once, on the first InstallDate call in the process. Every later
    // Machine shares that starting instant, and the lambda can use it without capturing it.
    static const qint64 start = QDateTime::currentMSecsSinceEpoch();
    // Serves as the native constructor. The number of arguments picks the case: none gives the
    // current virtual time, one gives a raw millisecond count, and two or more give calendar
    // parts.
    auto make = [](Machine& m, const Value&, std::vector<Value>& args) {
        ObjectPtr o = m.newObject(m.dateProto);
        o->kind = Kind::Date;
        double t;
        if (args.empty()) {
            // The start instant plus the player's elapsed milliseconds, so a new Date advances
            // with the movie's clock rather than the system clock.
            t = double(start + m.player().timeMs());
        } else if (args.size() == 1) {
            // A single argument is only converted to a number and used as milliseconds; strings
            // are not parsed as dates.
            t = m.toNumber(args[0]);
        } else {
            const int year = m.toInt32(args[0]);
            // Years 0 to 99 are read as 1900 to 1999, so 5 becomes 1905. The month is added as an
            // offset from January, so 13 rolls over to February of the next year.
            QDate d(year < 100 && year >= 0 ? 1900 + year : year, 1, 1);
            d = d.addMonths(m.toInt32(args[1]));
            // The day defaults to the 1st. A day of 0 steps back one day, giving the last day of
            // the previous month.
            d = d.addDays(args.size() > 2 ? m.toInt32(args[2]) - 1 : 0);
            // Midnight in local time; the time parts below are added to it in milliseconds.
            QDateTime dt(d, QTime(0, 0), Qt::LocalTime);
            qint64 ms = dt.toMSecsSinceEpoch();
            // Each part is scaled to milliseconds and checked separately by Ms, so a non-finite
            // part adds nothing. For example, 2.5 hours adds 9000000.
            ms += Ms(args.size() > 3 ? m.toNumber(args[3]) * 3600000 : 0) + Ms(args.size() > 4 ? m.toNumber(args[4]) * 60000 : 0) +
                  Ms(args.size() > 5 ? m.toNumber(args[5]) * 1000 : 0) + Ms(args.size() > 6 ? m.toNumber(args[6]) : 0);
            t = double(ms);
        }
        o->primitive = Value(t);
        return Value(o);
    };
    // Calling Date as a plain function ignores its arguments and returns the string for the
    // current time.
    auto ctor = m.defineClass(QStringLiteral("Date"), [make](Machine& m, const Value& self, std::vector<Value>& args) {
        (void)self;
        std::vector<Value> none;
        return Value(m.toString(make(m, Value(), none)));
    }, p);
    // new Date(...) reaches make through constructNative and gets a Date object rather than a
    // string.
    ctor->constructNative = make;
    m.method(p, QStringLiteral("getTime"), [](Machine&, const Value& self, std::vector<Value>&) { return Value(Time(self)); });
    m.method(p, QStringLiteral("valueOf"), [](Machine&, const Value& self, std::vector<Value>&) { return Value(Time(self)); });
    m.method(p, QStringLiteral("setTime"), [](Machine& m, const Value& self, std::vector<Value>& args) {
        // Stores any number as it is, NaN included, and echoes back the stored value.
        Time(self) = m.toNumber(Arg(args, 0));
        return Value(Time(self));
    });
    // Pairs a method-name suffix with an extractor. The loop below turns each pair into a local
    // getter and a UTC getter.
    struct Part {
        const char* name;
        int (*get)(const QDateTime&);
    };
    // Month is zero-based (January is 0). Qt's dayOfWeek runs from 1 for Monday to 7 for Sunday,
    // so % 7 maps Sunday to 0.
    const Part parts[] = {
        {"FullYear", [](const QDateTime& t) { return t.date().year(); }},
        {"Month", [](const QDateTime& t) { return t.date().month() - 1; }},
        {"Date", [](const QDateTime& t) { return t.date().day(); }},
        {"Day", [](const QDateTime& t) { return t.date().dayOfWeek() % 7; }},
        {"Hours", [](const QDateTime& t) { return t.time().hour(); }},
        {"Minutes", [](const QDateTime& t) { return t.time().minute(); }},
        {"Seconds", [](const QDateTime& t) { return t.time().second(); }},
        {"Milliseconds", [](const QDateTime& t) { return t.time().msec(); }},
    };
    for (const Part& part : parts) {
        auto getter = part.get;
        // Each part gets two methods, for example getHours reads local time and getUTCHours reads
        // UTC.
        for (bool utc : {false, true}) {
            const QString name = QStringLiteral("get") + (utc ? QStringLiteral("UTC") : QString()) + QString::fromLatin1(part.name);
            m.method(p, name, [getter, utc](Machine&, const Value& self, std::vector<Value>&) {
                const double t = Time(self);
                // A NaN time passes straight through as the result rather than being converted.
                return std::isnan(t) ? Value(t) : Value(double(getter(ToDateTime(t, utc))));
            });
        }
    }
    m.method(p, QStringLiteral("getYear"), [](Machine&, const Value& self, std::vector<Value>&) {
        const double t = Time(self);
        // Years counted from 1900, so a date in 2005 gives 105.
        return std::isnan(t) ? Value(t) : Value(double(ToDateTime(t, false).date().year() - 1900));
    });
    m.method(p, QStringLiteral("getTimezoneOffset"), [](Machine&, const Value& self, std::vector<Value>&) {
        const double t = Time(self);
        // offsetFromUtc is seconds east of UTC. Negating it and dividing by 60 gives minutes west,
        // so UTC+2 yields -120. An invalid date falls back to the offset at the epoch.
        return Value(double(-ToDateTime(std::isnan(t) ? 0 : t, false).offsetFromUtc() / 60));
    });
    m.method(p, QStringLiteral("toString"), [](Machine&, const Value& self, std::vector<Value>&) {
        const double t = Time(self);
        if (std::isnan(t))
            return Value(QStringLiteral("Invalid Date"));
        const QDateTime d = ToDateTime(t, false);
        // Offset in minutes east of UTC. The sign is printed separately and the absolute value is
        // split into hours and minutes, so 330 becomes +0530 and -60 becomes -0100.
        const int off = d.offsetFromUtc() / 60;
        const QString zone = QStringLiteral("GMT%1%2%3").arg(off < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                                 .arg(std::abs(off) / 60, 2, 10, QLatin1Char('0')).arg(std::abs(off) % 60, 2, 10, QLatin1Char('0'));
        // Uses the C locale so day and month names stay in English whatever the system locale is.
        // The zone is placed between the time and the year.
        return Value(QLocale::c().toString(d, QStringLiteral("ddd MMM d HH:mm:ss ")) + zone + QLocale::c().toString(d, QStringLiteral(" yyyy")));
    });
    // Same calendar arithmetic as the constructor, but anchored at UTC midnight. It returns a
    // plain number rather than a Date object.
    m.method(ctor, QStringLiteral("UTC"), [](Machine& m, const Value&, std::vector<Value>& args) {
        const int year = m.toInt32(Arg(args, 0));
        QDate d(year < 100 && year >= 0 ? 1900 + year : year, 1, 1);
        d = d.addMonths(m.toInt32(Arg(args, 1)));
        d = d.addDays(args.size() > 2 ? m.toInt32(args[2]) - 1 : 0);
        qint64 ms = QDateTime(d, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        ms += Ms(args.size() > 3 ? m.toNumber(args[3]) * 3600000 : 0) + Ms(args.size() > 4 ? m.toNumber(args[4]) * 60000 : 0) +
              Ms(args.size() > 5 ? m.toNumber(args[5]) * 1000 : 0) + Ms(args.size() > 6 ? m.toNumber(args[6]) : 0);
        return Value(double(ms));
    });
}

}  // namespace flash::avm1::Builtins
