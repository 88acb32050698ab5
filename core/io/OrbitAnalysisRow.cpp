// The orbit analysis on the command line: --analyse prints one JSON object. It keeps no view
// in a settings file; its window follows the main window's orbit.
#include "AnalysisRows.h"

#include "JsonMembers.h"

#include <algorithm>
#include <cmath>

namespace analyses {

namespace {

using namespace commandline;

// Refuses the kinds of map that the analysis cannot treat; an empty text lets the request go on.
// No view is put into the picture here: run() takes the kind and the settings from r.picture and
// the depth straight from r.depth.
QString build(Request& r) {
    return analysis::refusal(r.picture.kind);
}

// A real as JSON: its shortest round-trip text, null where it has none.
QByteArray jsonReal(double v) {
    // JSON has no literal for NaN or infinity; either one would make the whole object unreadable
    // to a parser.
    if (!std::isfinite(v)) return "null";
    return settingsfile::realText(v).toLatin1();
}

int run(const Request& r, std::FILE* out, std::FILE* err) {
    const analysis::Result a =
        analysis::analyse(r.picture.kind, r.picture.settings, analysis::Options(r.depth));
    const bool periodic = a.orbitClass == analysis::OrbitClass::Periodic;
    // Period, kind and multipliers belong to both classes that have a cycle, Periodic and
    // Converging; the points of the cycle are printed for Periodic alone.
    const bool cycle = periodic || a.orbitClass == analysis::OrbitClass::Converging;
    const bool escape = a.orbitClass == analysis::OrbitClass::Escape;
    const bool chaotic = a.orbitClass == analysis::OrbitClass::Chaotic;
    // The backslashes are doubled before the quotes are escaped: the other way round, the
    // backslash put before a quote would be doubled too and the quote would end the string. An
    // empty text becomes null, which is how "kind" comes out for an orbit without a cycle.
    const auto text = [](const QString& s) {
        return s.isEmpty() ? QByteArray("null")
                           : '"' + s.toUtf8().replace('\\', "\\\\").replace('"', "\\\"") + '"';
    };
    QByteArray json = "{\"class\": \"" + QByteArray(analysis::className(a.orbitClass)) + '"';
    json += ", \"period\": " + (cycle ? QByteArray::number(a.period) : QByteArray("null"));
    json += ", \"kind\": " + text(cycle ? analysis::cycleTypeText(a.cycleType) : QString());
    json += ", \"reason\": " + text(QLatin1String(analysis::doubtName(a.doubt)));
    json += ", \"transientChaos\": " + QByteArray(a.transientChaos ? "true" : "false");
    json += ", \"lambda1\": " + jsonReal(a.lambda1);
    json += ", \"lambda2\": " + jsonReal(a.lambda2);
    json += ", \"lambda1Error\": " + jsonReal(a.lambda1Error);
    json += ", \"lambda2Error\": " + jsonReal(a.lambda2Error);
    json += ", \"label\": \"" + analysis::label(a).toUtf8() + '"';
    // Both Kaplan-Yorke members are computed for a chaotic orbit alone. For other classes the keys
    // stay with null, so a reader finds the same members in every object.
    json += ", \"kaplanYorke\": " +
            (chaotic ? jsonReal(analysis::kaplanYorke(a.lambda1, a.lambda2)) : QByteArray("null"));
    json += ", \"kaplanYorkeError\": " +
            (chaotic ? jsonReal(analysis::kaplanYorkeError(a.lambda1, a.lambda2, a.lambda1Error,
                                                           a.lambda2Error))
                     : QByteArray("null"));
    json += ", \"detLogMean\": " + jsonReal(a.detLogMean);
    json += ", \"detLogError\": " + jsonReal(a.detLogError);
    json += ", \"escapeStep\": " +
            (escape ? QByteArray::number(static_cast<qint64>(a.escapeStep)) : QByteArray("null"));
    json += ", \"transient\": " + QByteArray::number(a.transient);
    json += ", \"steps\": " + QByteArray::number(a.steps);
    json += ", \"multipliers\": ";
    if (cycle) {
        json += '[';
        for (int i = 0; i < 2; ++i)
            json += QByteArray(i ? ", " : "") + "{\"re\": " + jsonReal(a.multipliers[i].re) +
                    ", \"im\": " + jsonReal(a.multipliers[i].im) + '}';
        json += ']';
    } else {
        json += "null";
    }
    const auto point = [](maps::Point p) {
        return "[" + jsonReal(p.x) + ", " + jsonReal(p.y) + "]";
    };
    json += ", \"cycle\": ";
    if (periodic) {
        json += '[';
        for (std::size_t i = 0; i < a.cycle.size(); ++i)
            json += QByteArray(i ? ", " : "") + point(a.cycle[i]);
        json += ']';
    } else {
        json += "null";
    }
    json += ", \"last\": " + (escape ? QByteArray("null") : point(a.end));
    // lambda1 at K/16, K/8, K/4, K/2 and K, as the window's running plot shows it.
    json += ", \"running\": [";
    // A flag, not the position in the loop, decides on the comma, because leading entries can be
    // skipped.
    bool first = true;
    for (const int part : {16, 8, 4, 2, 1}) {
        // Whole-number division: 100000 steps look for the estimates at 6250, 12500, 25000, 50000
        // and 100000. With 10 steps K/16 is 0 and is skipped, leaving 1, 2, 5 and 10 as far as
        // a.running holds them; a step without an estimate is left out, not printed as null.
        const std::int64_t step = a.steps / part;
        const auto it = std::find_if(a.running.begin(), a.running.end(),
                                     [&](const analysis::Estimate& e) { return e.step == step; });
        if (step == 0 || it == a.running.end()) continue;
        json += QByteArray(first ? "" : ", ") + "{\"step\": " + QByteArray::number(qint64(step)) +
                ", \"lambda1\": " + jsonReal(it->lambda1) + '}';
        first = false;
    }
    json += "]}\n";
    std::fputs(json.constData(), out);
    return written(out, err);
}

// The view is dereferenced unchecked, so the picture must hold one; the row's test for the view,
// in the table below, answers that.
QJsonObject write(const Picture& p) {
    const OrbitAnalysisView& v = *p.view<OrbitAnalysisView>();
    QJsonObject o;
    o.insert(QStringLiteral("transient"), v.transient);
    o.insert(QStringLiteral("steps"), v.steps);
    return o;
}

settingsfile::Problem read(const QJsonObject& o, Picture& p) {
    // The default view goes into the picture first and the members are read straight into it.
    // After a problem the picture therefore keeps a partly read view, and the caller must go by
    // the returned problem.
    OrbitAnalysisView& v = p.show(OrbitAnalysisView{});
    settingsfile::Members m(o, "orbitAnalysis");
    m.whole("transient", 0, 2147483647, v.transient);
    m.whole("steps", 1, 2147483647, v.steps);
    // Each number fits an int, but their sum need not: 2000000000 and 2000000000 make 4000000000,
    // which is refused. The sum is taken in 64 bits, since in int it would overflow before the
    // comparison. An earlier problem is left as it is.
    if (!m.problem() && static_cast<std::int64_t>(v.transient) + v.steps > 2147483647)
        m.fail(settingsfile::Problem::OutOfRange, "steps");
    return m.problem();
}

// Kept apart from read() because it depends on the kind of map, not on the members. It asks the
// same refusal as build(), so a settings file and the command line accept the same kinds.
settingsfile::Problem fits(const Picture& p) {
    if (!analysis::refusal(p.kind).isEmpty())
        return {settingsfile::Problem::OutOfRange, QStringLiteral("orbitAnalysis")};
    return {};
}

} // namespace

extern const Row OrbitAnalysisRow;
// The inner braces describe the command, the rest the view in a settings file under its key. The
// command has no check of its own, hence the nullptr, and the row names no grid analysis at its
// end.
const Row OrbitAnalysisRow{
    {
        "--analyse",
        false,
        "zyrkola --analyse [Einstellungen] [--transient T] [--steps K]\n",
        "Für --analyse (die Bahn der Einstellungen, als ein JSON-Objekt auf der Ausgabe):\n"
        "  --analyse               Klasse, Periode, Lyapunov-Exponenten der Bahn\n"
        "  --transient T           Schritte vor der Analyse, Vorgabe 1000\n"
        "  --steps K               analysierte Schritte, Vorgabe 100000\n"
        "  --period-tolerance E    Rückkehr bis auf E * (1 + |x|), Vorgabe 1e-9\n"
        "  --chaos-threshold L     chaotisch ab lambda1 > L, Vorgabe 0.01\n",
        "  zyrkola --analyse --map henon --a 1.4\n",
        {&options::Transient, &options::Steps, &options::PeriodTolerance, &options::ChaosThreshold},
        100000,
        nullptr,
        build,
        run,
    },
    "orbitAnalysis",
    [](const Picture& p) { return p.view<OrbitAnalysisView>() != nullptr; },
    write,
    read,
    fits,
};

} // namespace analyses
