// A picture computed pixel by pixel on all cores, progressively: every 32nd pixel of every 32nd
// row first, then the pixels between, down to every pixel. Rows are shared out to the threads
// and each pixel is written by its place, so the result is the same whatever the threads and the
// passes. What a pixel is comes from outside: any function of its column and row. The parameter
// plane is one such function and a colouring of its cells.
#pragma once

#include "Pool.h"

#include <atomic>
#include <memory>
#include <vector>

namespace grid {

// The strides of the passes, coarse to fine.
std::vector<int> passes();

// Cell: a value type with a `bool done`.
template <class Cell>
class PixelGrid {
  public:
    // Cells only for the rows from firstRow up to endRow where they are given (a tile).
    PixelGrid(int width, int height, int firstRow = 0, int endRow = -1)
        : m_width(width), m_height(height), m_firstRow(firstRow),
          m_cells(static_cast<std::size_t>(width) *
                  static_cast<std::size_t>((endRow < 0 ? height : endRow) - firstRow)),
          m_rows(new std::atomic<int>[static_cast<std::size_t>(height)]) {
        for (int y = 0; y < height; ++y)
            m_rows[y].store(0);
    }
    int width() const { return m_width; }
    int height() const { return m_height; }

    // Computes the pass of this stride: the pixels whose column and row are multiples of it and
    // that a coarser pass left, one row after the other, on `threads` threads. pixel(x, y, cell)
    // fills a cell and returns false when it was cancelled (the cell then stays to be done).
    // Rows are marked done with the stride as they end (rowDone), which another thread may read;
    // a cancelled pass leaves its row unfinished.
    // Only the rows from firstRow up to endRow (-1: the last) where they are given.
    template <class Pixel>
    void computePass(int stride, int threads, const pool::FpuControl& control,
                     const std::atomic<bool>& cancel, Pixel&& pixel,
                     std::atomic<int>* rowsDone = nullptr, int firstRow = 0, int endRow = -1) {
        const auto row = [&](int y, const std::vector<int>& columns, auto cellAt) {
            for (const int x : columns) {
                Cell& c = cellAt(x);
                if (!pixel(x, y, c)) return false;
                c.done = true;
            }
            return true;
        };
        computeRowsPass(stride, threads, control, cancel, row, rowsDone, firstRow, endRow);
    }

    // The same pass a row at a time: row(y, columns, cellAt) fills the cells of the row's columns
    // still to be done, in any order, marking each done as it is filled, and returns false when
    // it was cancelled.
    template <class Row>
    void computeRowsPass(int stride, int threads, const pool::FpuControl& control,
                         const std::atomic<bool>& cancel, Row&& row,
                         std::atomic<int>* rowsDone = nullptr, int firstRow = 0, int endRow = -1) {
        std::vector<int> rows;
        for (int y = firstRow; y < (endRow < 0 ? m_height : endRow); y += stride)
            rows.push_back(y);
        pool::forEach(static_cast<int>(rows.size()), threads, control, cancel, [&](int i) {
            const int y = rows[static_cast<std::size_t>(i)];
            std::vector<int> columns;
            for (int x = 0; x < m_width; x += stride)
                if (!m_cells[index(x, y)].done) columns.push_back(x);
            if (!row(y, columns, [&](int x) -> Cell& { return m_cells[index(x, y)]; })) return;
            m_rows[y].store(stride, std::memory_order_release);
            if (rowsDone) rowsDone->fetch_add(1, std::memory_order_relaxed);
        });
    }

    // The finest stride whose pass has ended for this row; 0 for none yet.
    int rowDone(int row) const { return m_rows[row].load(std::memory_order_acquire); }
    const Cell& cell(int column, int row) const { return m_cells[index(column, row)]; }
    // A cell to change once its pass has ended (a later naming of what it holds).
    Cell& at(int column, int row) { return m_cells[index(column, row)]; }
    bool complete() const {
        for (int y = 0; y < m_height; ++y)
            if (rowDone(y) != 1) return false;
        return true;
    }

  private:
    std::size_t index(int column, int row) const {
        return static_cast<std::size_t>(row - m_firstRow) * static_cast<std::size_t>(m_width) +
               static_cast<std::size_t>(column);
    }

    int m_width, m_height, m_firstRow;
    std::vector<Cell> m_cells;
    std::unique_ptr<std::atomic<int>[]> m_rows;
};

} // namespace grid
