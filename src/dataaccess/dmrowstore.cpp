#include "dmrowstore.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Blocks start small and double with the store up to this many cells (96 KiB), staying below
// the size for which malloc maps memory of its own; a longer row has a block to itself.
constexpr size_t kFirstBlockCells = 16;
constexpr size_t kLastBlockCells = 4096;
// Rows are packed again only when this many cells or more lie unused.
constexpr size_t kPackCells = 1024;

// Cells taken out of a row, freed when it goes: on the stack for short rows.
class TakenCells {
 public:
  TakenCells(const VARIANT* cells, size_t count) : m_count(count) {
    if (count > std::size(m_local)) m_heap.reset(new VARIANT[count]);
    if (count != 0) std::memcpy(static_cast<void*>(Data()), cells, count * sizeof(VARIANT));
  }
  TakenCells(const TakenCells&) = delete;
  TakenCells& operator=(const TakenCells&) = delete;
  ~TakenCells() {
    for (size_t i = 0; i < m_count; ++i) ::VariantClear(&Data()[i]);
  }

 private:
  VARIANT* Data() noexcept { return m_heap ? m_heap.get() : m_local; }

  VARIANT m_local[16];
  std::unique_ptr<VARIANT[]> m_heap;
  size_t m_count;
};

}  // namespace

void DMRowStore::ReserveRows(size_t rows) {
  m_rows.reserve(rows);
  m_rowsExpected = rows;
}

VARIANT* DMRowStore::AppendRow(size_t width) {
  m_rows.push_back(Row{kNoBlock, 0, 0, 0});
  try {
    m_rows.back() = Place(width);
  } catch (...) {
    m_rows.pop_back();
    throw;
  }
  Row& row = m_rows.back();
  row.length = static_cast<uint32_t>(width);
  VARIANT* cells = Cells(m_rows.size() - 1);
  if (width != 0) std::memset(static_cast<void*>(cells), 0, width * sizeof(VARIANT));  // VT_EMPTY
  return cells;
}

void DMRowStore::ReserveCells(size_t row, size_t cells) {
  if (cells > m_rows[row].room) Grow(row, cells, cells);
}

void DMRowStore::InsertCell(size_t row, size_t at, VARIANT& value) {
  const size_t length = m_rows[row].length;
  if (length == m_rows[row].room) Grow(row, length + 1, std::max<size_t>(4, 2 * length));
  Row& r = m_rows[row];
  VARIANT* cells = Cells(row);
  std::memmove(static_cast<void*>(cells + at + 1), cells + at, (r.length - at) * sizeof(VARIANT));
  cells[at] = value;
  value.vt = VT_EMPTY;
  ++r.length;
}

void DMRowStore::TakeCell(size_t row, size_t at, VARIANT& taken) noexcept {
  Row& r = m_rows[row];
  VARIANT* cells = Cells(row);
  taken = cells[at];
  std::memmove(static_cast<void*>(cells + at), cells + at + 1, (r.length - at - 1) * sizeof(VARIANT));
  --r.length;
  cells[r.length].vt = VT_EMPTY;
}

void DMRowStore::TakeCells(size_t row, std::vector<CComVariant>& taken) noexcept {
  VARIANT* cells = Cells(row);
  for (size_t i = 0; i < m_rows[row].length; ++i) {
    taken.emplace_back();
    static_cast<VARIANT&>(taken.back()) = cells[i];
    cells[i].vt = VT_EMPTY;
  }
  m_rows[row].length = 0;
}

void DMRowStore::ClearRow(size_t row) {
  if (m_rows[row].length == 0) return;
  TakenCells taken(Cells(row), m_rows[row].length);
  m_rows[row].length = 0;
}

void DMRowStore::EraseRow(size_t row) {
  const Row old = m_rows[row];
  TakenCells taken(Cells(row), old.length);
  m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(row));
  Abandon(old);
  PackIfSparse();
}

void DMRowStore::Clear() noexcept {
  std::vector<Row> rows;
  std::vector<Block> blocks;
  rows.swap(m_rows);
  blocks.swap(m_blocks);
  m_cellsHeld = m_cellsUnused = m_rowsExpected = 0;
  for (const Row& row : rows) {
    for (uint32_t i = 0; i < row.length; ++i) ::VariantClear(&blocks[row.block].cells[row.offset + i]);
  }
}

bool DMRowStore::AtBlockEnd(const Row& row) const noexcept {
  return row.block != kNoBlock && row.block + 1 == m_blocks.size() && row.offset + row.room == m_blocks.back().used;
}

DMRowStore::Row DMRowStore::Place(size_t cells) {
  if (cells == 0) {
    if (m_blocks.empty()) return Row{kNoBlock, 0, 0, 0};
    return Row{static_cast<uint32_t>(m_blocks.size() - 1), m_blocks.back().used, 0, 0};
  }
  if (m_blocks.empty() || m_blocks.back().capacity - m_blocks.back().used < cells) {
    // Room for the rows still expected at the width of this row (or of the one before it),
    // else as many cells as the store holds.
    size_t want = std::clamp(m_cellsHeld, kFirstBlockCells, kLastBlockCells);
    if (m_rowsExpected >= m_rows.size()) {
      const size_t width = std::max(cells, m_rows.size() >= 2 ? m_rows[m_rows.size() - 2].length : size_t{0});
      want = std::min((m_rowsExpected + 1 - m_rows.size()) * width, kLastBlockCells);
    }
    const size_t capacity = std::max(want, cells);
    m_blocks.push_back(Block{std::unique_ptr<VARIANT[]>(new VARIANT[capacity]), 0, static_cast<uint32_t>(capacity)});
    m_cellsHeld += capacity;
    // What the block before leaves at its end is never handed out.
    if (m_blocks.size() >= 2) m_cellsUnused += m_blocks[m_blocks.size() - 2].capacity - m_blocks[m_blocks.size() - 2].used;
  }
  Block& last = m_blocks.back();
  const Row placed{static_cast<uint32_t>(m_blocks.size() - 1), last.used, 0, static_cast<uint32_t>(cells)};
  last.used += static_cast<uint32_t>(cells);
  return placed;
}

void DMRowStore::Grow(size_t row, size_t cells, size_t moved) {
  Row& r = m_rows[row];
  if (AtBlockEnd(r) && m_blocks.back().capacity - r.offset >= cells) {
    m_blocks.back().used = r.offset + static_cast<uint32_t>(cells);
    r.room = static_cast<uint32_t>(cells);
    return;
  }
  const Row old = r;
  Row placed = Place(std::max(cells, moved));
  if (old.length != 0) {
    std::memcpy(static_cast<void*>(m_blocks[placed.block].cells.get() + placed.offset),
                m_blocks[old.block].cells.get() + old.offset, old.length * sizeof(VARIANT));
  }
  placed.length = old.length;
  m_rows[row] = placed;
  Abandon(old);
}

void DMRowStore::Abandon(const Row& row) noexcept {
  if (row.room == 0) return;
  if (AtBlockEnd(row)) {
    m_blocks.back().used -= row.room;
  } else {
    m_cellsUnused += row.room;
  }
}

void DMRowStore::PackIfSparse() noexcept {
  if (m_cellsUnused < kPackCells || m_cellsUnused * 2 <= m_cellsHeld) return;
  // Every new block first (nothing changes when one cannot be had), then the rows moved in.
  size_t total = 0;
  for (const Row& row : m_rows) total += row.length;
  std::vector<Block> blocks;
  std::vector<Row> placed;
  try {
    placed.resize(m_rows.size());
    size_t left = total;
    for (size_t i = 0; i < m_rows.size(); ++i) {
      const size_t length = m_rows[i].length;
      if (blocks.empty() || blocks.back().capacity - blocks.back().used < length) {
        const size_t capacity = std::max(length, std::min(left, kLastBlockCells));
        if (capacity == 0) {
          placed[i] = Row{kNoBlock, 0, 0, 0};
          continue;
        }
        blocks.push_back(Block{std::unique_ptr<VARIANT[]>(new VARIANT[capacity]), 0, static_cast<uint32_t>(capacity)});
      }
      Block& block = blocks.back();
      placed[i] = Row{static_cast<uint32_t>(blocks.size() - 1), block.used, static_cast<uint32_t>(length),
                      static_cast<uint32_t>(length)};
      block.used += static_cast<uint32_t>(length);
      left -= length;
    }
  } catch (const std::bad_alloc&) {
    return;
  }
  m_cellsHeld = 0;
  for (const Block& block : blocks) m_cellsHeld += block.capacity;
  for (size_t i = 0; i < m_rows.size(); ++i) {
    if (placed[i].length == 0) continue;
    std::memcpy(static_cast<void*>(blocks[placed[i].block].cells.get() + placed[i].offset), Cells(i),
                placed[i].length * sizeof(VARIANT));
  }
  m_rows.swap(placed);
  m_blocks.swap(blocks);
  m_cellsUnused = 0;
}
