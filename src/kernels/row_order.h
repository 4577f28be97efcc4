// Row exchanges kept as an order of rows, and made on the data at once.
//
// A sweep that meets a zero exchanges it with every row below that counts
// as non-zero, one after the other: a rotation of most of the rows below,
// which, made exchange by exchange, moves each of those rows in full. Kept
// as an order (the row of the data standing at each position), the
// exchanges cost nothing, and the data moves once, each row at most once,
// when it is next read in place.
#pragma once

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

namespace trelvo::kernels {

class RowOrder {
 public:
  RowOrder() = default;
  explicit RowOrder(int64_t rows) : rows_(rows) {}

  /// The row of the data standing at `position`.
  int64_t at(int64_t position) const { return moved_ ? order_[position] : position; }
  /// Whether some row stands away from its own place.
  bool moved() const { return moved_; }
  /// The order as it stands, none when no row has moved.
  const std::vector<int64_t>* current() const { return moved_ ? &order_ : nullptr; }
  void exchange(int64_t r, int64_t s) {
    if (r == s) return;
    startMoving();
    std::swap(order_[r], order_[s]);
  }
  /// Exchanges position r with each of the `count` positions `others` in
  /// turn (none of them r, no two alike): the row at r moves to the first
  /// of them, each one's row to the next, the last one's to r. The row on
  /// its way is held at hand, not stored at r and read back at each
  /// exchange.
  void exchangeInTurn(int64_t r, const int64_t* others, int64_t count) {
    if (count == 0) return;
    startMoving();
    int64_t moving = order_[r];
    for (int64_t i = 0; i < count; ++i) std::swap(moving, order_[others[i]]);
    order_[r] = moving;
  }
  /// Then the exchanges that `later`, an order of the same rows begun with
  /// each at its own place, has made since: the row at each position
  /// becomes the one that stood at later.at(position).
  void follow(const RowOrder& later) {
    if (!later.moved_) return;
    startMoving();
    followed_.resize(static_cast<size_t>(rows_));
    for (int64_t k = 0; k < rows_; ++k) followed_[k] = order_[later.order_[k]];
    order_.swap(followed_);
  }
  /// An order for `rows` rows, none moved, in the room of this one.
  void restart(int64_t rows) {
    rows_ = rows;
    moved_ = false;
  }

  /// Moves the rows of each of `data` (row-major, `cols` wide) into this
  /// order, each row at most once, and leaves every row at its own place.
  template <class... T>
  void applyTo(int64_t cols, T*... data) {
    if (!moved_) return;
    (applyOrder(order_, data, rows_, cols), ...);
    moved_ = false;
  }

  /// Row k of `a` becomes the row that stood at order[k]: the rows of each
  /// cycle of the order move along it, the first one through a spare row.
  template <class T>
  static void applyOrder(const std::vector<int64_t>& order, T* a, int64_t rows, int64_t cols) {
    // Kept from one call to the next: orders are applied after most sweeps
    // that exchange, and small ones by the thousand.
    thread_local std::vector<char> done;
    thread_local std::vector<T> spare;
    done.assign(static_cast<size_t>(rows), 0);
    spare.resize(static_cast<size_t>(cols));
    for (int64_t start = 0; start < rows; ++start) {
      if (done[start] || order[start] == start) continue;
      T* const startRow = a + start * cols;
      std::copy(startRow, startRow + cols, spare.begin());
      int64_t k = start;
      for (int64_t from = order[k]; from != start; k = from, from = order[k]) {
        std::copy(a + from * cols, a + (from + 1) * cols, a + k * cols);
        done[k] = 1;
      }
      std::copy(spare.begin(), spare.begin() + cols, a + k * cols);
      done[k] = 1;
    }
  }

 private:
  void startMoving() {
    if (moved_) return;
    // The room of the last order serves: sweeps that exchange come one
    // after the other.
    order_.resize(static_cast<size_t>(rows_));
    std::iota(order_.begin(), order_.end(), int64_t{0});
    moved_ = true;
  }

  int64_t rows_ = 0;
  bool moved_ = false;
  // While moved_, the row of the data at each position; else the room of
  // the last order.
  std::vector<int64_t> order_;
  // The room of follow's result.
  std::vector<int64_t> followed_;
};

}  // namespace trelvo::kernels
