/*
 * Keeps the analyses' rows in one fixed list, built on first use, and finds a grid analysis by
 * scanning that list for its tile kind.
 */
#include "AnalysisRows.h"

namespace analyses {

const std::vector<const Row*>& rows() {
    static const std::vector<const Row*> all{&OrbitAnalysisRow, &PlaneRow,  &DiagramRow,
                                             &BasinsRow,        &CyclesRow, &ManifoldsRow};
    return all;
}

const GridAnalysis* gridOfTile(std::uint32_t kind) {
    for (const Row* row : rows())
        if (row->grid && row->grid->tileKind() == kind) return row->grid;
    return nullptr;
}

} // namespace analyses
