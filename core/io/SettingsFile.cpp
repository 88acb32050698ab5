#include "SettingsFile.h"

#include "Catalogue.h"

#include "Files.h"
#include "NumText.h"

#include <QBuffer>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <charconv>
#include <cmath>
#include <limits>

namespace settingsfile {

namespace {

const QString FormatName = QStringLiteral("zyrkola-settings");
constexpr int FormatVersion = 1;
// The PNG text chunk that carries the settings.
const QString ChunkKey = QStringLiteral("Zyrkola");

struct RealField {
    const char* key;
    double Settings::*member;
};
constexpr RealField RealFields[] = {
    {"xa", &Settings::xa}, {"xe", &Settings::xe}, {"ya", &Settings::ya}, {"ye", &Settings::ye},
    {"xo", &Settings::xo}, {"yo", &Settings::yo}, {"a", &Settings::a},   {"b", &Settings::b},
    {"c", &Settings::c},   {"d", &Settings::d},
};

Problem problem(Problem::Kind kind, const QString& detail = {}) {
    return Problem{kind, detail};
}

// A whole number held exactly by a JSON number.
bool wholeNumber(const QJsonValue& v, double lo, double hi, long long& out, Problem& why,
                 const char* key) {
    if (!v.isDouble()) {
        why = problem(Problem::Damaged, QLatin1String(key));
        return false;
    }
    const double d = v.toDouble();
    if (d != std::floor(d) || d < lo || d > hi) {
        why = problem(Problem::OutOfRange, QLatin1String(key));
        return false;
    }
    out = static_cast<long long>(d);
    return true;
}

} // namespace

QString realText(double v) {
    return QString::fromStdString(numtext::roundTrip(v));
}

bool parseRealText(const QString& text, double& out) {
    return numtext::parseRoundTrip(text.toStdString(), out);
}

QByteArray toJson(const Picture& p) {
    QJsonObject o;
    o.insert(QStringLiteral("format"), FormatName);
    o.insert(QStringLiteral("version"), FormatVersion);
    o.insert(QStringLiteral("entry"), p.kind);
    o.insert(QStringLiteral("entryName"), QString::fromUtf8(catalogue::entryName(p.kind)));
    o.insert(QStringLiteral("n"), p.settings.n);
    for (const RealField& f : RealFields)
        o.insert(QLatin1String(f.key), realText(p.settings.*f.member));
    o.insert(QStringLiteral("axes"), p.axes);
    o.insert(QStringLiteral("grid"), p.grid);
    o.insert(QStringLiteral("density"), p.density);
    // What goes beyond a plain picture only where it is there, so that a plain one reads as ever.
    if (p.points > 0 && p.points != p.settings.n) o.insert(QStringLiteral("points"), p.points);
    if (!p.added.empty()) {
        QJsonArray orbits;
        for (const AddedOrbit& a : p.added)
            orbits.append(QJsonObject{{QStringLiteral("xo"), realText(a.xo)},
                                      {QStringLiteral("yo"), realText(a.yo)},
                                      {QStringLiteral("points"), a.points}});
        o.insert(QStringLiteral("orbits"), orbits);
    }
    if (p.appearance.scale != density::Scale::Grey)
        o.insert(QStringLiteral("colours"), QLatin1String(density::scaleName(p.appearance.scale)));
    if (p.appearance.contrast != density::Contrast::Normal)
        o.insert(QStringLiteral("contrast"),
                 QLatin1String(density::contrastName(p.appearance.contrast)));
    if (p.plane) {
        const PlaneView& v = *p.plane;
        QJsonObject plane;
        plane.insert(QStringLiteral("p"), QLatin1String(valueName(v.p)));
        plane.insert(QStringLiteral("q"), QLatin1String(valueName(v.q)));
        plane.insert(QStringLiteral("pFrom"), realText(v.pRange.from));
        plane.insert(QStringLiteral("pTo"), realText(v.pRange.to));
        plane.insert(QStringLiteral("qFrom"), realText(v.qRange.from));
        plane.insert(QStringLiteral("qTo"), realText(v.qRange.to));
        plane.insert(QStringLiteral("transient"), v.transient);
        plane.insert(QStringLiteral("steps"), v.steps);
        plane.insert(QStringLiteral("colour"),
                     v.lyapunov ? QStringLiteral("lyapunov") : QStringLiteral("period"));
        plane.insert(QStringLiteral("width"), v.width);
        plane.insert(QStringLiteral("height"), v.height);
        o.insert(QStringLiteral("plane"), plane);
    }
    if (p.diagram) {
        const DiagramView& v = *p.diagram;
        QJsonObject diagram;
        diagram.insert(QStringLiteral("p"), QLatin1String(valueName(v.p)));
        diagram.insert(QStringLiteral("pFrom"), realText(v.pRange.from));
        diagram.insert(QStringLiteral("pTo"), realText(v.pRange.to));
        diagram.insert(QStringLiteral("coordinate"),
                       v.y ? QStringLiteral("y") : QStringLiteral("x"));
        diagram.insert(QStringLiteral("vFrom"), realText(v.vRange.from));
        diagram.insert(QStringLiteral("vTo"), realText(v.vRange.to));
        diagram.insert(QStringLiteral("transient"), v.transient);
        diagram.insert(QStringLiteral("steps"), v.steps);
        diagram.insert(QStringLiteral("follow"), v.follow);
        diagram.insert(QStringLiteral("width"), v.width);
        diagram.insert(QStringLiteral("height"), v.height);
        o.insert(QStringLiteral("diagram"), diagram);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

namespace {

// Reads the members of an object that describes an analysis; the first problem is kept, named
// by the object's key and the member's.
class Members {
  public:
    Members(const QJsonObject& o, const char* object) : m_o(o), m_object(object) {}
    const Problem& problem() const { return m_why; }

    void value(const char* key, Value& out) {
        const QJsonValue v = m_o.value(QLatin1String(key));
        if (!v.isString()) return fail(Problem::Damaged, key);
        const std::optional<Value> named = valueNamed(v.toString().toLatin1().constData());
        if (!named) return fail(Problem::OutOfRange, key);
        out = *named;
    }
    void real(const char* key, double& out) {
        const QJsonValue v = m_o.value(QLatin1String(key));
        if (!v.isString()) return fail(Problem::Damaged, key);
        if (!parseRealText(v.toString(), out)) fail(Problem::OutOfRange, key);
    }
    void range(const char* from, const char* to, Range& out) {
        real(from, out.from);
        real(to, out.to);
        if (!m_why && !(out.from != out.to)) fail(Problem::OutOfRange, to);
    }
    template <class Whole>
    void whole(const char* key, long long lo, long long hi, Whole& out) {
        long long v = 0;
        Problem why;
        if (!wholeNumber(m_o.value(QLatin1String(key)), static_cast<double>(lo),
                         static_cast<double>(hi), v, why, key))
            return fail(why.kind, key);
        out = static_cast<Whole>(v);
    }
    void choice(const char* key, const char* first, const char* second, bool& isSecond) {
        const QString v = m_o.value(QLatin1String(key)).toString();
        if (v == QLatin1String(first) || v == QLatin1String(second))
            isSecond = v == QLatin1String(second);
        else
            fail(m_o.value(QLatin1String(key)).isString() ? Problem::OutOfRange : Problem::Damaged,
                 key);
    }
    void flag(const char* key, bool& out) {
        const QJsonValue v = m_o.value(QLatin1String(key));
        if (!v.isBool()) return fail(Problem::Damaged, key);
        out = v.toBool();
    }
    void fail(Problem::Kind kind, const char* key) {
        if (!m_why) m_why = Problem{kind, QStringLiteral("%1.%2").arg(m_object, key)};
    }

  private:
    const QJsonObject& m_o;
    QLatin1String m_object;
    Problem m_why;
};

constexpr int LargestSide = 16384;

Problem readPlane(const QJsonObject& o, PlaneView& v) {
    Members m(o, "plane");
    m.value("p", v.p);
    m.value("q", v.q);
    if (!m.problem() && v.p == v.q) m.fail(Problem::OutOfRange, "q");
    m.range("pFrom", "pTo", v.pRange);
    m.range("qFrom", "qTo", v.qRange);
    m.whole("transient", 0, std::numeric_limits<std::int32_t>::max(), v.transient);
    m.whole("steps", 1, std::numeric_limits<std::int32_t>::max() - v.transient, v.steps);
    m.choice("colour", "period", "lyapunov", v.lyapunov);
    m.whole("width", 2, LargestSide, v.width);
    m.whole("height", 2, LargestSide, v.height);
    return m.problem();
}

Problem readDiagram(const QJsonObject& o, DiagramView& v) {
    Members m(o, "diagram");
    m.value("p", v.p);
    m.range("pFrom", "pTo", v.pRange);
    m.choice("coordinate", "x", "y", v.y);
    m.range("vFrom", "vTo", v.vRange);
    m.whole("transient", 0, std::numeric_limits<std::int32_t>::max(), v.transient);
    m.whole("steps", 1, std::numeric_limits<std::int32_t>::max() - v.transient, v.steps);
    m.flag("follow", v.follow);
    m.whole("width", 2, LargestSide, v.width);
    m.whole("height", 2, LargestSide, v.height);
    return m.problem();
}

// A view the command line would refuse for the map: a file may not ask for it either.
Problem viewProblem(const Picture& p) {
    const auto reads = [&](Value v) {
        return !isParameter(v) || (catalogue::row(p.kind).uses & (1u << static_cast<int>(v))) != 0;
    };
    const bool orbit = catalogue::isOrbit(p.kind);
    if (p.plane) {
        if (!orbit) return problem(Problem::OutOfRange, QStringLiteral("plane"));
        if (!reads(p.plane->p)) return problem(Problem::OutOfRange, QStringLiteral("plane.p"));
        if (!reads(p.plane->q)) return problem(Problem::OutOfRange, QStringLiteral("plane.q"));
    }
    if (p.diagram) {
        if (!orbit || catalogue::row(p.kind).uses == 0)
            return problem(Problem::OutOfRange, QStringLiteral("diagram"));
        if (!isParameter(p.diagram->p) || !reads(p.diagram->p))
            return problem(Problem::OutOfRange, QStringLiteral("diagram.p"));
    }
    return {};
}

Problem readOrbit(const QJsonObject& o, AddedOrbit& a) {
    Members m(o, "orbits");
    m.real("xo", a.xo);
    m.real("yo", a.yo);
    m.whole("points", 1, std::numeric_limits<std::int32_t>::max(), a.points);
    return m.problem();
}

// What goes beyond a plain picture: the points of its own orbit, added orbits, colours, contrast.
Problem readExtras(const QJsonObject& o, Picture& p) {
    const QJsonValue points = o.value(QStringLiteral("points"));
    if (!points.isUndefined()) {
        Problem why;
        long long v = 0;
        if (!wholeNumber(points, 1, std::numeric_limits<std::int32_t>::max(), v, why, "points"))
            return why;
        p.points = static_cast<std::int32_t>(v);
    }
    const QJsonValue orbits = o.value(QStringLiteral("orbits"));
    if (!orbits.isUndefined()) {
        if (!orbits.isArray()) return problem(Problem::Damaged, QStringLiteral("orbits"));
        const QJsonArray list = orbits.toArray();
        if (list.size() > MaxAddedOrbits)
            return problem(Problem::OutOfRange, QStringLiteral("orbits"));
        for (const QJsonValue& v : list) {
            if (!v.isObject()) return problem(Problem::Damaged, QStringLiteral("orbits"));
            const Problem why = readOrbit(v.toObject(), p.added.emplace_back());
            if (why) return why;
        }
    }
    const auto named = [&](const char* key, auto reader, auto& out) -> Problem {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined()) return {};
        if (!v.isString()) return problem(Problem::Damaged, QLatin1String(key));
        if (!reader(v.toString(), out)) return problem(Problem::OutOfRange, QLatin1String(key));
        return {};
    };
    if (Problem why = named("colours", density::scaleNamed, p.appearance.scale)) return why;
    return named("contrast", density::contrastNamed, p.appearance.contrast);
}

} // namespace

Problem fromJson(const QByteArray& json, Picture& out) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return problem(Problem::NotSettings);
    const QJsonObject o = doc.object();
    if (o.value(QStringLiteral("format")).toString() != FormatName)
        return problem(Problem::NotSettings);

    Problem why;
    long long version = 0;
    if (!wholeNumber(o.value(QStringLiteral("version")), 1, FormatVersion, version, why, "version"))
        return why;
    Picture p;
    long long kind = 0;
    if (!wholeNumber(o.value(QStringLiteral("entry")), -1, catalogue::Count - 1, kind, why,
                     "entry"))
        return why;
    p.kind = static_cast<int>(kind);
    const QJsonValue name = o.value(QStringLiteral("entryName"));
    if (!name.isString()) return problem(Problem::Damaged, QStringLiteral("entryName"));
    if (name.toString() != QString::fromUtf8(catalogue::entryName(p.kind)))
        return problem(Problem::OutOfRange, QStringLiteral("entryName"));
    long long n = 0;
    if (!wholeNumber(o.value(QStringLiteral("n")), std::numeric_limits<std::int32_t>::min(),
                     std::numeric_limits<std::int32_t>::max(), n, why, "n"))
        return why;
    p.settings.n = static_cast<std::int32_t>(n);
    for (const RealField& f : RealFields) {
        const QJsonValue v = o.value(QLatin1String(f.key));
        if (!v.isString()) return problem(Problem::Damaged, QLatin1String(f.key));
        if (!parseRealText(v.toString(), p.settings.*f.member))
            return problem(Problem::OutOfRange, QLatin1String(f.key));
    }
    struct Switch {
        const char* key;
        bool Picture::*member;
        bool required;
    };
    constexpr Switch switches[] = {{"axes", &Picture::axes, true},
                                   {"grid", &Picture::grid, true},
                                   {"density", &Picture::density, false}};
    for (const Switch& s : switches) {
        const QJsonValue v = o.value(QLatin1String(s.key));
        if (v.isUndefined() && !s.required) continue;
        if (!v.isBool()) return problem(Problem::Damaged, QLatin1String(s.key));
        p.*s.member = v.toBool();
    }
    // The grid is part of the overlay.
    p.grid = p.grid && p.axes;
    if (const Problem why = readExtras(o, p)) return why;
    for (const auto& [key, read] :
         {std::pair{"plane", +[](const QJsonObject&v,
                                 Picture&to) { return readPlane(v, to.plane.emplace()); }},
          std::pair{"diagram", +[](const QJsonObject&v, Picture&to) {
                        return readDiagram(v, to.diagram.emplace());
                    }}}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined()) continue;
        if (!v.isObject()) return problem(Problem::Damaged, QLatin1String(key));
        const Problem why = read(v.toObject(), p);
        if (why) return why;
    }
    if (const Problem why = viewProblem(p)) return why;
    out = p;
    return {};
}

Problem read(const QByteArray& path, Picture& p) {
    const bool png = files::looksLikePng(path);
    const files::Read r =
        png ? files::pngText(path, ChunkKey.toLatin1(), Largest) : files::readAll(path, Largest);
    switch (r.status) {
    case files::Read::Ok:
        break;
    case files::Read::CannotOpen:
        return problem(Problem::CannotOpen, r.reason);
    case files::Read::NotRegular:
        return problem(Problem::NotRegular);
    case files::Read::TooLarge:
        return problem(png ? Problem::NotSettings : Problem::TooLarge);
    }
    if (png && r.data.isEmpty()) return problem(Problem::NotSettings);
    return fromJson(r.data, p);
}

Problem writeSettings(const QByteArray& path, const Picture& p) {
    const files::Failure failure = files::writeAll(path, toJson(p));
    if (!failure.isEmpty()) return problem(Problem::CannotWrite, failure);
    return {};
}

QString description(const Picture& p) {
    const Settings& s = p.settings;
    const QString name = catalogue::isEntry(p.kind)
                             ? QString::fromUtf8(catalogue::entryName(p.kind))
                             : QStringLiteral("(none)");
    return QStringLiteral("%1, n = %2, window x [%3, %4], y [%5, %6], start (%7, %8), "
                          "a = %9, b = %10, c = %11, d = %12")
        .arg(name)
        .arg(s.n)
        .arg(realText(s.xa), realText(s.xe), realText(s.ya), realText(s.ye), realText(s.xo),
             realText(s.yo), realText(s.a))
        .arg(realText(s.b), realText(s.c), realText(s.d));
}

QByteArray pngBytes(const QImage& image, const Picture& p) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setText(QStringLiteral("Software"), QStringLiteral("Zyrkola " ZYRKOLA_VERSION));
    writer.setText(QStringLiteral("Description"), description(p));
    writer.setText(ChunkKey, QString::fromUtf8(toJson(p)));
    if (!writer.write(image)) return {};
    return buffer.data();
}

Problem writePng(const QByteArray& path, const QImage& image, const Picture& p) {
    const QByteArray png = pngBytes(image, p);
    if (png.isEmpty())
        return problem(Problem::CannotWrite, QStringLiteral("Das Bild lässt sich nicht kodieren"));
    const files::Failure failure = files::writeAll(path, png);
    if (!failure.isEmpty()) return problem(Problem::CannotWrite, failure);
    return {};
}

} // namespace settingsfile
