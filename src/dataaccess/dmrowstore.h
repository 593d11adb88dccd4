// DMRowStore: the rows of a record batch, each an ordered run of VARIANT cells, kept in a few
// large cell blocks instead of one heap block per row. Rows are addressed by index (0 .. Rows-1);
// a row's cells are contiguous in one block, at an offset with a length and a room (the cells it
// may grow into). New room is always taken at the end of the last block, so rows appended in
// order lie one after the other; the row at the end of its block grows in place, any other row
// that outgrows its room moves to the end (its old room is left unused). Blocks grow with the
// store, or as the row count given to ReserveRows and the rows' width predict. When more than
// half of the cells held lie unused (deleted rows, moved rows), the rows are packed again.
//
// Cells are owned by the store and moved bitwise (a VARIANT holds no pointer into itself).
// Values taken out of the store are freed by the caller, or by the store only after the store
// is consistent again, so that a release which calls back into the batch sees whole rows.
// Operations that take memory raise std::bad_alloc and then leave the store as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "atl/ccomvariant.h"
#include "com/com.h"

class DMRowStore {
 public:
  DMRowStore() = default;
  DMRowStore(const DMRowStore&) = delete;
  DMRowStore& operator=(const DMRowStore&) = delete;
  ~DMRowStore() { Clear(); }

  size_t Rows() const noexcept { return m_rows.size(); }
  size_t Length(size_t row) const noexcept { return m_rows[row].length; }
  // The row's Length cells, valid until the store changes.
  VARIANT* Cells(size_t row) noexcept {
    const Row& r = m_rows[row];
    return r.block != kNoBlock ? m_blocks[r.block].cells.get() + r.offset : nullptr;
  }

  // The row's place in the row table: the same for every holder of the row's index while the
  // rows do not change.
  void* Identity(size_t row) noexcept { return &m_rows[row]; }

  // Room for that many rows in the row table; new blocks are then sized for them.
  void ReserveRows(size_t rows);
  // Appends a row of width VT_EMPTY cells and answers them.
  VARIANT* AppendRow(size_t width);
  // Room for at least that many cells in the row.
  void ReserveCells(size_t row, size_t cells);
  // Puts value at position at (0 .. Length) of the row, taking it over: value is VT_EMPTY after.
  void InsertCell(size_t row, size_t at, VARIANT& value);
  // Takes the cell at position at out of the row into taken (VT_EMPTY before); the cells after
  // it move up.
  void TakeCell(size_t row, size_t at, VARIANT& taken) noexcept;
  // Takes every cell of the row out into taken (appended); the row stays, empty. The caller
  // reserves room in taken for Length cells first.
  void TakeCells(size_t row, std::vector<CComVariant>& taken) noexcept;
  // Empties the row; its values are freed after.
  void ClearRow(size_t row);
  // Removes the row (those after it move up one index); its values are freed after.
  void EraseRow(size_t row);
  // Removes every row; the values are freed after.
  void Clear() noexcept;

 private:
  struct Row {
    uint32_t block;   // index into m_blocks, kNoBlock for an empty row before any block
    uint32_t offset;  // of the first cell in the block
    uint32_t length;  // cells in use
    uint32_t room;    // cells reserved, from offset
  };
  struct Block {
    std::unique_ptr<VARIANT[]> cells;
    uint32_t used;      // cells handed out, from the start
    uint32_t capacity;
  };
  static constexpr uint32_t kNoBlock = UINT32_MAX;

  bool AtBlockEnd(const Row& row) const noexcept;
  // A room of cells cells at the end of the last block (a new block when it has none left).
  Row Place(size_t cells);
  // Gives the row room for cells cells: in place at the end of the last block, else a room of
  // moved cells (at least cells) where the row moves.
  void Grow(size_t row, size_t cells, size_t moved);
  // Marks a row's room as unused; the end of a block is handed out again.
  void Abandon(const Row& row) noexcept;
  // Packs the rows into new blocks when more than half of the cells held lie unused.
  void PackIfSparse() noexcept;

  std::vector<Row> m_rows;
  std::vector<Block> m_blocks;
  size_t m_cellsHeld = 0;    // capacity of all blocks
  size_t m_cellsUnused = 0;  // in rooms left by deleted and moved rows
  size_t m_rowsExpected = 0; // ReserveRows' count
};
