/*
 * Keeps two stacks of plot windows; a step puts the current window on one and takes the window to
 * show from the other, which must not be empty.
 */
#include "ZoomHistory.h"

void ZoomHistory::clear() {
    m_back.clear();
    m_forward.clear();
}

void ZoomHistory::record(const PlotWindow& left) {
    m_back.push_back(left);
    m_forward.clear();
}

PlotWindow ZoomHistory::back(const PlotWindow& current) {
    const PlotWindow w = m_back.back();
    m_back.pop_back();
    m_forward.push_back(current);
    return w;
}

PlotWindow ZoomHistory::forward(const PlotWindow& current) {
    const PlotWindow w = m_forward.back();
    m_forward.pop_back();
    m_back.push_back(current);
    return w;
}
