// The pivot sweep, written once for every zero test: the determinant's on
// floats, on exact values and on the row numbers of its first step, and
// the echelon form's, each with its own policy.
//
// At a position (r, c) whose entry counts as zero, every row below whose
// entry in column c does not count as zero is exchanged with row r in
// turn, one after the other (the sweep does not stop at the first); where
// there is none, the policy's nothingBelow(r, c) runs (a flush of residues,
// or nothing). A sweep visits the positions along the diagonal, from a
// first one, while a row lies below.
//
// A policy has:
//   bool countsAsZero(int64_t r, int64_t c);
//   void exchange(int64_t r, int64_t p);   // rows r and p, and the sign
//   void nothingBelow(int64_t r, int64_t c);
// or, instead of exchange, where the rows are an order kept apart:
//   void exchangeInTurn(int64_t r, const int64_t* p, int64_t count);
// which exchanges row r with rows p[0], p[1], ... in turn, at once. It may
// have, where a test waits on memory:
//   void testRows(int64_t from, int64_t to, int64_t c, bool* zero);
// which sets zero[p - from] to countsAsZero(p, c) for each p from `from` to
// `to` - 1 (kSweepBatch of them at most), all at once, and
//   void prefetch(int64_t r, int64_t c);
// which asks for what countsAsZero(r, c) will read. An exchange with row
// r moves no row that is still to be tested, so the rows below are tested a
// batch at a time, before their exchanges.
#pragma once

#include <algorithm>
#include <cstdint>

namespace trelvo::kernels {

/// The rows that testRows tests at once, at most.
inline constexpr int64_t kSweepBatch = 64;

/// Position (r, c): rows r + 1 to `end` - 1 are looked at (those from `end`
/// on count as zero in every column). Returns whether the entry then counts
/// as non-zero.
template <class Policy>
bool sweepPosition(Policy& policy, int64_t r, int64_t c, int64_t end) {
  if (!policy.countsAsZero(r, c)) return true;
  bool exchanged = false;
  bool zero[kSweepBatch];
  for (int64_t from = r + 1; from < end; from += kSweepBatch) {
    const int64_t to = std::min(end, from + kSweepBatch);
    if constexpr (requires { policy.testRows(from, to, c, zero); }) {
      policy.testRows(from, to, c, zero);
    } else {
      for (int64_t p = from; p < to; ++p) zero[p - from] = policy.countsAsZero(p, c);
    }
    if constexpr (requires(const int64_t* p, int64_t count) {
                    policy.exchangeInTurn(r, p, count);
                  }) {
      int64_t nonZero[kSweepBatch];
      int64_t count = 0;
      for (int64_t p = from; p < to; ++p) {
        nonZero[count] = p;
        count += zero[p - from] ? 0 : 1;
      }
      policy.exchangeInTurn(r, nonZero, count);
      exchanged = exchanged || count > 0;
    } else {
      for (int64_t p = from; p < to; ++p) {
        if (zero[p - from]) continue;
        policy.exchange(r, p);
        exchanged = true;
      }
    }
  }
  if (!exchanged) policy.nothingBelow(r, c);
  return exchanged;
}

/// The positions (r, c), (r + 1, c + 1), ... while c < cols and a row lies
/// below r among the `rows`, and r < `end` (rows from `end` on count as
/// zero in every column).
template <class Policy>
void sweepAlongDiagonal(Policy& policy, int64_t r, int64_t c, int64_t rows, int64_t cols,
                        int64_t end) {
  // A policy whose tests wait on memory asks for the entries a few
  // positions ahead (a hint: an exchange may put other rows there).
  constexpr int64_t kAhead = 8;
  for (; c < cols && r + 1 < rows && r < end; ++r, ++c) {
    if constexpr (requires { policy.prefetch(r, c); }) {
      if (r + kAhead < std::min(rows, end) && c + kAhead < cols) {
        policy.prefetch(r + kAhead, c + kAhead);
      }
    }
    sweepPosition(policy, r, c, end);
  }
}

}  // namespace trelvo::kernels
