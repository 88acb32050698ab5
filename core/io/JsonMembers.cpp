/*
 * Reads a view's JSON object member by member into typed values. A reader that fails notes the
 * problem and returns as usual, so a caller can read all members in a row and ask problem() once
 * at the end. A missing key reads as an undefined value and is Damaged, like one of the wrong
 * type; the right type with a value that is not allowed is OutOfRange.
 */
#include "JsonMembers.h"

#include <cmath>
#include <limits>

namespace settingsfile {

bool wholeNumber(const QJsonValue& v, double lo, double hi, long long& out, Problem& why,
                 const char* key) {
    if (!v.isDouble()) {
        why = Problem{Problem::Damaged, QLatin1String(key)};
        return false;
    }
    const double d = v.toDouble();
    // Tested before the cast, which is undefined for a double that long long cannot hold. 3.0
    // passes, 2.5 does not, and a NaN fails because it differs from its own floor.
    if (d != std::floor(d) || d < lo || d > hi) {
        why = Problem{Problem::OutOfRange, QLatin1String(key)};
        return false;
    }
    out = static_cast<long long>(d);
    return true;
}

void Members::value(const char* key, Value& out) {
    const QJsonValue v = m_o.value(QLatin1String(key));
    if (!v.isString()) return fail(Problem::Damaged, key);
    const std::optional<Value> named = valueNamed(v.toString().toLatin1().constData());
    if (!named) return fail(Problem::OutOfRange, key);
    out = *named;
}

void Members::real(const char* key, double& out) {
    const QJsonValue v = m_o.value(QLatin1String(key));
    if (!v.isString()) return fail(Problem::Damaged, key);
    if (!parseRealText(v.toString(), out)) fail(Problem::OutOfRange, key);
}

void Members::range(const char* from, const char* to, Range& out) {
    real(from, out.from);
    real(to, out.to);
    // Compared only when nothing has failed so far, as a failed real() may not have set its end. A
    // range that runs backwards passes; only equal ends are refused, under the second key.
    if (!m_why && !(out.from != out.to)) fail(Problem::OutOfRange, to);
}

void Members::whole(const char* key, long long lo, long long hi, std::int32_t& out) {
    long long v = 0;
    Problem why;
    // Only the kind is taken from wholeNumber's problem: its name lacks the object, which fail()
    // puts before the key. The bounds must lie within 32 bits, because the result is narrowed.
    if (!wholeNumber(m_o.value(QLatin1String(key)), static_cast<double>(lo),
                     static_cast<double>(hi), v, why, key))
        return fail(why.kind, key);
    out = static_cast<std::int32_t>(v);
}

void Members::choice(const char* key, const char* first, const char* second, bool& isSecond) {
    // Starts from the present value, so that an unknown word leaves isSecond as it was.
    int index = isSecond ? 1 : 0;
    oneOf(key, {first, second}, index);
    isSecond = index == 1;
}

void Members::oneOf(const char* key, const std::vector<const char*>& words, int& index) {
    const QJsonValue v = m_o.value(QLatin1String(key));
    for (std::size_t i = 0; i < words.size(); ++i)
        if (v.toString() == QLatin1String(words[i])) {
            index = static_cast<int>(i);
            return;
        }
    fail(v.isString() ? Problem::OutOfRange : Problem::Damaged, key);
}

void Members::flag(const char* key, bool& out) {
    const QJsonValue v = m_o.value(QLatin1String(key));
    if (!v.isBool()) return fail(Problem::Damaged, key);
    out = v.toBool();
}

void Members::depth(Depth& out) {
    whole("transient", 0, std::numeric_limits<std::int32_t>::max(), out.transient);
    // Read after transient, which sets its upper bound: T = 1000 leaves K at most 2147482647.
    whole("steps", 1, std::numeric_limits<std::int32_t>::max() - out.transient, out.steps);
    // Set first, so that a tolerance left out becomes the default and not whatever `out` held
    // before.
    const Depth defaults;
    out.periodTolerance = defaults.periodTolerance;
    out.chaosThreshold = defaults.chaosThreshold;
    if (m_o.contains(QLatin1String("periodTolerance"))) {
        real("periodTolerance", out.periodTolerance);
        if (!m_why && !(out.periodTolerance >= 0)) fail(Problem::OutOfRange, "periodTolerance");
    }
    if (m_o.contains(QLatin1String("chaosThreshold"))) real("chaosThreshold", out.chaosThreshold);
}

void writeDepth(QJsonObject& o, const Depth& d) {
    const Depth defaults;
    o.insert(QStringLiteral("transient"), d.transient);
    o.insert(QStringLiteral("steps"), d.steps);
    // Bit for bit: another zero is another tolerance.
    if (realText(d.periodTolerance) != realText(defaults.periodTolerance))
        o.insert(QStringLiteral("periodTolerance"), realText(d.periodTolerance));
    // Written as text, not as a JSON number, because real() accepts only strings.
    if (realText(d.chaosThreshold) != realText(defaults.chaosThreshold))
        o.insert(QStringLiteral("chaosThreshold"), realText(d.chaosThreshold));
}

void Members::fail(Problem::Kind kind, const char* key) {
    if (!m_why) m_why = Problem{kind, QStringLiteral("%1.%2").arg(m_object, key)};
}

} // namespace settingsfile
