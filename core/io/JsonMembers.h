// Reads the members of a JSON object that describes an analysis's view; the first problem is
// kept, named by the object's key and the member's ("plane.steps").
#pragma once

#include "SettingsFile.h"

#include <QJsonObject>

#include <cstdint>
#include <vector>

namespace settingsfile {

class Members {
  public:
    Members(const QJsonObject& o, const char* object) : m_o(o), m_object(object) {}
    const Problem& problem() const { return m_why; }

    // One of a, b, c, d, xo, yo.
    void value(const char* key, Value& out);
    // A real as its round-trip text.
    void real(const char* key, double& out);
    // Two reals that differ.
    void range(const char* from, const char* to, Range& out);
    void whole(const char* key, long long lo, long long hi, std::int32_t& out);
    // One of two words; whether it is the second.
    void choice(const char* key, const char* first, const char* second, bool& isSecond);
    // One of the words; its index.
    void oneOf(const char* key, const std::vector<const char*>& words, int& index);
    void flag(const char* key, bool& out);
    // transient and steps (T + K within 2^31 - 1); periodTolerance (not negative) and
    // chaosThreshold where they are given, else their defaults.
    void depth(Depth& out);
    void fail(Problem::Kind kind, const char* key);

  private:
    const QJsonObject& m_o;
    QLatin1String m_object;
    Problem m_why;
};

// A whole number held exactly by a JSON number, in [lo, hi]; false with the problem otherwise.
// The depth of a view as depth() reads it: the two tolerances only where they are not the
// defaults, so that a view at the defaults reads as ever.
void writeDepth(QJsonObject& o, const Depth& d);

bool wholeNumber(const QJsonValue& v, double lo, double hi, long long& out, Problem& why,
                 const char* key);

} // namespace settingsfile
