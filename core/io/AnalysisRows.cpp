#include "AnalysisRows.h"

namespace analyses {

const std::vector<const Row*>& rows() {
    static const std::vector<const Row*> all{&OrbitAnalysisRow, &PlaneRow, &DiagramRow};
    return all;
}

} // namespace analyses
