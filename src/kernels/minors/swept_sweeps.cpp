// The sweeps of a set of minors: at each position the decisions of the
// minors left and right of it, and the set parted where they differ.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "kernels/minors/swept_row.h"

namespace trelvo::kernels::minors::swept {

// The sweep from position `first` to the last a minor's sweep visits. At
// position k the members left of k test column k + 1, the others column k.
void SweptRow::sweepFrom(SweptSteps& s, int64_t first) {
  for (int64_t k = first; k + 3 <= n_ && !s.members.empty(); ++k) {
    const bool right = s.members.back() > k;
    const bool left = s.members.front() <= k;
    // Mostly neither diagonal entry counts as zero, and the sweep does
    // nothing here.
    if ((!right || !countsAsZero(s, k, k)) && (!left || !countsAsZero(s, k, k + 1))) continue;
    decide(s, k, right, left);
    const Decision& high = high_;
    const Decision& low = low_;
    if (!right || !left || high == low) {
      settle(s, k, right ? high : low);
      s.zeroHidesBelowPassed |= right && left && low.hidesNonZero;
      continue;
    }
    const auto split = std::upper_bound(s.members.begin(), s.members.end(), k);
    if (static_cast<int64_t>(pending_.size()) < maxWaiting_) {
      SweptSteps part = copyOf(s);
      part.members.assign(s.members.begin(), split);
      settle(part, k, low);
      pending_.push_back({std::move(part), k + 1});
    } else {
      // Each goes alone from here, its own sweep taking this position on.
      place(s);
      std::for_each(s.members.begin(), split,
                    [&](int64_t j) { detOf(s.leftOut(j)) = alone(s, j); });
    }
    s.members.erase(s.members.begin(), split);
    settle(s, k, high);
  }
  place(s);
}

// The rows where the sweep's exchanges have put them.
void SweptRow::place(SweptSteps& s) const { s.order.applyTo(n_, s.a.data()); }

// The entry at position p of the column counts as zero (inline: the sweeps
// test it at every position, after every step).
bool SweptRow::countsAsZero(const SweptSteps& s, int64_t p, int64_t column) const {
  return s.a[s.order.at(p) * n_ + column] == 0.0f || s.exact.isExactZero(p, column);
}

// The decisions at position k into high_ (column k, when `right`) and low_
// (column k + 1, when `left`).
void SweptRow::decide(const SweptSteps& s, int64_t k, bool right, bool left) {
  high_.clear();
  low_.clear();
  const bool highActs = right && countsAsZero(s, k, k);
  const bool lowActs = left && countsAsZero(s, k, k + 1);
  if (highActs) nonZeroBelow(s, k, k, high_.rows);
  if (lowActs) nonZeroBelow(s, k, k + 1, low_.rows);
  if (highActs && high_.rows.empty()) decideFlushes(s, k, k, high_);
  if (lowActs && low_.rows.empty()) decideFlushes(s, k, k + 1, low_);
}

// Into `rows`, the positions below k whose entry in `column` counts as
// non-zero, but the last (the missing row). Each is tested without a
// branch on it: small whole numbers make it zero or not at random.
void SweptRow::nonZeroBelow(const SweptSteps& s, int64_t k, int64_t column,
                            std::vector<int64_t>& rows) {
  const int64_t from = k + 1;
  const int64_t to = n_ - 1;
  if (from >= to) return;
  bool* zero = zero_.get();
  for (int64_t p = from; p < to; ++p) zero[p - from] = s.a[s.order.at(p) * n_ + column] == 0.0f;
  s.exact.countZeros(from, to, column, zero);
  rows.resize(static_cast<size_t>(to - from));
  int64_t count = 0;
  for (int64_t p = from; p < to; ++p) {
    rows[count] = p;
    count += zero[p - from] ? 0 : 1;
  }
  rows.resize(static_cast<size_t>(count));
}

void SweptRow::decideFlushes(const SweptSteps& s, int64_t k, int64_t column, Decision& d) const {
  d.column = column;
  for (int64_t p = k; p + 1 < n_; ++p) {
    const bool floatZero = s.a[s.order.at(p) * n_ + column] == 0.0f;
    const bool exactZero = s.exact.isExactZero(p, column);
    if (!floatZero && exactZero) d.cleared.push_back(p);
    d.hidesNonZero |= p > k && floatZero && !exactZero;
  }
}

// The exchanges of row k with each row of d.rows in turn.
void SweptRow::settle(SweptSteps& s, int64_t k, const Decision& d) {
  const auto count = static_cast<int64_t>(d.rows.size());
  s.order.exchangeInTurn(k, d.rows.data(), count);
  s.exact.exchangeRowsInTurn(k, d.rows.data(), count);
  if (d.rows.size() % 2 == 1) s.sign = -s.sign;
  for (int64_t p : d.cleared) s.a[s.order.at(p) * n_ + d.column] = 0.0f;
  s.zeroHidesBelowPassed |= d.hidesNonZero;
}

}  // namespace trelvo::kernels::minors::swept
