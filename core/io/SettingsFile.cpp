/*
 * Turns a Picture into the settings JSON and back, and carries that JSON either as a file of its
 * own or as a text chunk inside a PNG. Writing runs from toJson into writeSettings or pngBytes;
 * reading runs from read, which picks the container, into fromJson, which checks the values. One
 * table of keys and member pointers serves both directions for the reals, so the writer and the
 * reader cannot drift apart. Failures come back as a Problem whose detail names the key or the
 * reason, and a Problem that tests false means success. An own map travels as its formula and is
 * registered with ownmaps while the file is being read, before the remaining keys are looked at.
 */
#include "SettingsFile.h"

#include "AnalysisRows.h"
#include "JsonMembers.h"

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
// Both the version written and the highest one accepted: fromJson takes 1 to FormatVersion, so
// with 1 here a file marked 2 is refused.
constexpr int FormatVersion = 1;
// The PNG text chunk that carries the settings.
const QString ChunkKey = QStringLiteral("Zyrkola");

// Pairs a JSON key with the Settings member it stands for, so that a loop can write or read the
// reals without naming them.
struct RealField {
    const char* key;
    double Settings::*member;
};
// The keys are part of the file format, both at the top level and inside "home" of a formula.
// fromJson demands each of them at the top level, so a key added here makes files without it count
// as Damaged. The whole number n is missing because it is stored as a JSON number, not as text.
constexpr RealField RealFields[] = {
    {"xa", &Settings::xa}, {"xe", &Settings::xe}, {"ya", &Settings::ya}, {"ye", &Settings::ye},
    {"xo", &Settings::xo}, {"yo", &Settings::yo}, {"a", &Settings::a},   {"b", &Settings::b},
    {"c", &Settings::c},   {"d", &Settings::d},
};

Problem problem(Problem::Kind kind, const QString& detail = {}) {
    return Problem{kind, detail};
}

// The home of an own map is held as a preset. It is applied to a fresh Settings first, so that the
// full set of values can be written with the same table as the picture's own settings.
QJsonObject formulaOf(const ownmaps::OwnMap& m) {
    Settings home;
    catalogue::apply(m.definition.home, home);
    QJsonObject h;
    h.insert(QStringLiteral("n"), home.n);
    for (const RealField& f : RealFields)
        h.insert(QLatin1String(f.key), realText(home.*f.member));
    return QJsonObject{{QStringLiteral("name"), QString::fromStdString(m.definition.name)},
                       {QStringLiteral("x"), QString::fromStdString(m.definition.x)},
                       {QStringLiteral("y"), QString::fromStdString(m.definition.y)},
                       {QStringLiteral("home"), h}};
}

// The own map a file describes, added to the session's; its number in kind.
Problem readFormula(const QJsonValue& v, int& kind) {
    if (!v.isObject()) return problem(Problem::Damaged, QStringLiteral("formula"));
    const QJsonObject o = v.toObject();
    ownmaps::Definition d;
    struct Text {
        const char* key;
        std::string ownmaps::Definition::*member;
    };
    constexpr Text texts[] = {{"name", &ownmaps::Definition::name},
                              {"x", &ownmaps::Definition::x},
                              {"y", &ownmaps::Definition::y}};
    // A missing key gives an undefined value, which is no string either, so absent and mistyped
    // texts both end as Damaged with a detail such as "formula.x".
    for (const Text& t : texts) {
        const QJsonValue text = o.value(QLatin1String(t.key));
        if (!text.isString())
            return problem(Problem::Damaged, QStringLiteral("formula.") + QLatin1String(t.key));
        d.*t.member = text.toString().toStdString();
    }
    const QJsonValue homeValue = o.value(QStringLiteral("home"));
    if (!homeValue.isObject()) return problem(Problem::Damaged, QStringLiteral("formula.home"));
    const QJsonObject h = homeValue.toObject();
    Members m(h, "formula.home");
    Settings home;
    // Each read goes through the same Members object and its problem is asked for once, after the
    // loop. The prefix "formula.home" tells these keys from those of the same name at the top
    // level.
    m.whole("n", std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
            home.n);
    for (const RealField& f : RealFields)
        m.real(f.key, home.*f.member);
    if (m.problem()) return m.problem();
    // The way back from formulaOf: the single values become the preset form that a Definition
    // holds.
    d.home = catalogue::presetOf(home);
    // The result holds either a Refusal or the number of the map. kind is assigned on success
    // alone, so after a refusal the caller still has its old value.
    const auto added = ownmaps::add(d);
    if (const auto* refusal = std::get_if<ownmaps::Refusal>(&added))
        return problem(Problem::BadFormula, QString::fromStdString(refusal->message));
    kind = std::get<int>(added);
    return {};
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
    // The number of an own map means something within the session alone. It is therefore written
    // as entry -1 together with its formula, and reading the file gives the map a new number.
    const ownmaps::OwnMap* own = ownmaps::find(p.kind);
    o.insert(QStringLiteral("entry"), own ? -1 : p.kind);
    o.insert(QStringLiteral("entryName"), QString::fromUtf8(catalogue::entryName(p.kind)));
    if (own) o.insert(QStringLiteral("formula"), formulaOf(*own));
    o.insert(QStringLiteral("n"), p.settings.n);
    for (const RealField& f : RealFields)
        o.insert(QLatin1String(f.key), realText(p.settings.*f.member));
    o.insert(QStringLiteral("axes"), p.axes);
    o.insert(QStringLiteral("grid"), p.grid);
    o.insert(QStringLiteral("density"), p.density);
    // What goes beyond a plain picture only where it is there, so that a plain one reads as ever.
    if (p.points > 0 && p.points != p.settings.n) o.insert(QStringLiteral("points"), p.points);
    // The count under "points" inside an orbit is that orbit's own; the key of the same name at
    // the top level belongs to the picture's orbit.
    if (!p.added.empty()) {
        QJsonArray orbits;
        for (const AddedOrbit& a : p.added)
            orbits.append(QJsonObject{{QStringLiteral("xo"), realText(a.xo)},
                                      {QStringLiteral("yo"), realText(a.yo)},
                                      {QStringLiteral("points"), a.points}});
        o.insert(QStringLiteral("orbits"), orbits);
    }
    // Grey and the normal contrast are left out, and readExtras then keeps what a new Picture
    // starts with. The initial values of Picture must agree with the ones left out here, or a
    // plain picture would change on its way through a file.
    if (p.appearance.scale != density::Scale::Grey)
        o.insert(QStringLiteral("colours"), QLatin1String(density::scaleName(p.appearance.scale)));
    if (p.appearance.contrast != density::Contrast::Normal)
        o.insert(QStringLiteral("contrast"),
                 QLatin1String(density::contrastName(p.appearance.contrast)));
    // An analysis writes its object under its own key when it shows something in this picture. A
    // row without a key has no place in the file; fromJson skips it in the same way.
    for (const analyses::Row* row : analyses::rows())
        if (row->key && row->shows(p)) o.insert(QLatin1String(row->key), row->write(p));
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

namespace {

Problem readOrbit(const QJsonObject& o, AddedOrbit& a) {
    Members m(o, "orbits");
    m.real("xo", a.xo);
    m.real("yo", a.yo);
    // The lower bound is 1: an added orbit without points is refused, not dropped.
    m.whole("points", 1, std::numeric_limits<std::int32_t>::max(), a.points);
    return m.problem();
}

// What goes beyond a plain picture: the points of its own orbit, added orbits, colours, contrast.
Problem readExtras(const QJsonObject& o, Picture& p) {
    const QJsonValue points = o.value(QStringLiteral("points"));
    // An absent key is fine and leaves the initial value of Picture; a key that is there must be
    // valid.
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
        // Checked before the loop, so an overlong list is turned away before p.added grows.
        // Exactly MaxAddedOrbits entries still pass.
        if (list.size() > MaxAddedOrbits)
            return problem(Problem::OutOfRange, QStringLiteral("orbits"));
        for (const QJsonValue& v : list) {
            if (!v.isObject()) return problem(Problem::Damaged, QStringLiteral("orbits"));
            // The new element is filled in place. If its reading fails, a half-read orbit stays in
            // p, which does no harm because fromJson hands over a local Picture and drops it on a
            // problem.
            const Problem why = readOrbit(v.toObject(), p.added.emplace_back());
            if (why) return why;
        }
    }
    // Reads an optional word and turns it into an enum value: absent keeps out as it is, a value
    // that is no string is Damaged, and a word the reader does not know is OutOfRange.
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
    // A missing or mistyped "format" reads as an empty text and so differs from FormatName as
    // well. Until this test has passed the answer is NotSettings; after it the file counts as ours
    // and problems name a key.
    if (o.value(QStringLiteral("format")).toString() != FormatName)
        return problem(Problem::NotSettings);

    Problem why;
    long long version = 0;
    if (!wholeNumber(o.value(QStringLiteral("version")), 1, FormatVersion, version, why, "version"))
        return why;
    // The values gather in this local copy, and out is assigned at the very end, so a file that
    // fails halfway leaves the caller's picture as it was.
    Picture p;
    long long kind = 0;
    // The indices of the catalogue run from 0 to Count - 1; -1 stands for an entry outside the
    // list, with or without a formula.
    if (!wholeNumber(o.value(QStringLiteral("entry")), -1, catalogue::Count - 1, kind, why,
                     "entry"))
        return why;
    p.kind = static_cast<int>(kind);
    const QJsonValue formula = o.value(QStringLiteral("formula"));
    if (!formula.isUndefined()) {
        // A formula beside a catalogue index would name two maps at once. On success readFormula
        // replaces the -1 by the number of the added map.
        if (p.kind != -1) return problem(Problem::OutOfRange, QStringLiteral("entry"));
        if (const Problem why = readFormula(formula, p.kind)) return why;
    }
    const QJsonValue name = o.value(QStringLiteral("entryName"));
    if (!name.isString()) return problem(Problem::Damaged, QStringLiteral("entryName"));
    // Guards against an index that means another map than it did when the file was written: both
    // index and name must fit. For an own map this has to come after readFormula, since p.kind is
    // its session number by then.
    if (name.toString() != QString::fromUtf8(catalogue::entryName(p.kind)))
        return problem(Problem::OutOfRange, QStringLiteral("entryName"));
    long long n = 0;
    if (!wholeNumber(o.value(QStringLiteral("n")), std::numeric_limits<std::int32_t>::min(),
                     std::numeric_limits<std::int32_t>::max(), n, why, "n"))
        return why;
    p.settings.n = static_cast<std::int32_t>(n);
    for (const RealField& f : RealFields) {
        const QJsonValue v = o.value(QLatin1String(f.key));
        // A real given as a JSON number is Damaged, even if its value would be fine; a string that
        // does not parse is OutOfRange.
        if (!v.isString()) return problem(Problem::Damaged, QLatin1String(f.key));
        if (!parseRealText(v.toString(), p.settings.*f.member))
            return problem(Problem::OutOfRange, QLatin1String(f.key));
    }
    // The switches with their members. One that is not required may be absent and then keeps the
    // initial value of Picture; any other absent one is Damaged, as undefined is no bool.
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
    // Emptied before the rows read, so that the views come from the file and not from the initial
    // state of a Picture. The rows' fits run in a second loop, when every analysis has been read
    // and p is complete.
    p.views.clear();
    for (const analyses::Row* row : analyses::rows()) {
        if (!row->key) continue;
        const QJsonValue v = o.value(QLatin1String(row->key));
        if (v.isUndefined()) continue;
        if (!v.isObject()) return problem(Problem::Damaged, QLatin1String(row->key));
        if (const Problem why = row->read(v.toObject(), p)) return why;
    }
    // A view the command line would refuse for the map: a file may not ask for it either.
    for (const analyses::Row* row : analyses::rows())
        if (row->key && row->shows(p))
            if (const Problem why = row->fits(p)) return why;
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
        // For a PNG the limit applies to the settings text, not to the picture, so one that is too
        // long is reported as no settings of ours instead of as a file that is too large.
        return problem(png ? Problem::NotSettings : Problem::TooLarge);
    }
    // A PNG without a settings text is an ordinary picture, not a damaged file.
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
    const QString name = catalogue::isMap(p.kind) ? QString::fromUtf8(catalogue::entryName(p.kind))
                                                  : QStringLiteral("(none)");
    return QStringLiteral("%1, n = %2, window x [%3, %4], y [%5, %6], start (%7, %8), "
                          "a = %9, b = %10, c = %11, d = %12")
        .arg(name)
        .arg(s.n)
        .arg(realText(s.xa), realText(s.xe), realText(s.ya), realText(s.ye), realText(s.xo),
             realText(s.yo), realText(s.a))
        .arg(realText(s.b), realText(s.c), realText(s.d));
}

// Returns an empty array if the encoding fails; callers test for that. The texts have to be set
// before write, which puts them into the file along with the image.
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

// The picture is encoded in memory first, so a failed encoding returns before anything at path is
// touched.
Problem writePng(const QByteArray& path, const QImage& image, const Picture& p) {
    const QByteArray png = pngBytes(image, p);
    if (png.isEmpty())
        return problem(Problem::CannotWrite, QStringLiteral("Das Bild lässt sich nicht kodieren"));
    const files::Failure failure = files::writeAll(path, png);
    if (!failure.isEmpty()) return problem(Problem::CannotWrite, failure);
    return {};
}

} // namespace settingsfile
