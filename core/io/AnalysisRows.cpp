#include "AnalysisRows.h"

namespace analyses {

// Each defined beside its command line.
extern const Row OrbitAnalysisRow, PlaneRow, DiagramRow;

const std::vector<const Row*>& rows() {
    static const std::vector<const Row*> all{&OrbitAnalysisRow, &PlaneRow, &DiagramRow};
    return all;
}

} // namespace analyses
