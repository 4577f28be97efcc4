// exact/: the exact values of floats and the zero test on them.
// decimal.* gives a float's shortest decimal, the value it counts as;
// modular.* the arithmetic modulo two primes; modular_lu.* the blocked
// steps on residues; exact_zeros.* the residues beside a working copy and
// the test itself (exact_sweep.cpp its sweep and steps on the floats,
// waiting_stretch.cpp the second prime's stretch that waits, read where a
// sweep asks).
//
// The reduction's zero test on exact values.
//
// Beside its float working copy, the reduction knows the exact value of
// every entry: what exact arithmetic gives on the same float inputs with
// the same row exchanges, where a column step j subtracts, from every row
// below j, exact a[i][j] / exact a[j][j] times row j, when that pivot is
// not exactly zero. An entry counts as zero when its float is zero or its
// exact value is. That test replaces the float one in the pivot sweep (the
// diagonal entry, and the entries below it that may be exchanged in) and
// in the diagonal product, so that a rounding residue where the exact
// value is zero is never taken for a pivot nor multiplied into the result.
// The column step keeps its float test and its float arithmetic.
//
// The exact values are residues modulo two primes (see modular.h). An
// entry counts as exactly zero only when it is zero modulo both. That is
// safe in practice: a non-zero exact value is then a multiple of both
// primes, of their product near 2^50, which the values of a reduction
// (ratios of minors of the matrix) are with odds of about 2^-50 per test;
// and a prime that meets, by chance (odds 1/p per step), a non-zero pivot
// that is a multiple of it only loses its hold on the later zeros, which
// the reduction then treats as the float test would.
//
// A matrix with an infinity or a NaN has no exact values: the float test
// stays, and nothing of this changes the reduction.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "kernels/exact/modular.h"
#include "kernels/exact/modular_lu.h"
#include "kernels/row_order.h"

namespace trelvo::kernels {

/// Whether the reduction's zero test looks at exact values (on by
/// default). Off, every zero is the float's: for benchmarks that weigh
/// what the exact test costs, and for tests.
void useExactZeros(bool use);
bool exactZerosInUse();

/// The exact values of an n x n working copy, as residues modulo both
/// primes. Rows exchanged in the copy must be exchanged here, and each
/// column step of the copy taken here too.
class ExactResidues {
 public:
  /// Off: no entry is known exactly, and none counts as exactly zero.
  ExactResidues() = default;
  /// The residues of the n x n matrix `a`; off when some entry of it is
  /// infinite or NaN, or when exact zeros are not in use.
  ExactResidues(const float* a, int64_t n);
  /// The same for a rows x cols matrix (only the steps one by one, not
  /// stepsWithoutExchanges, serve one that is not square).
  ExactResidues(const float* a, int64_t rows, int64_t cols);
  /// The residues given, modulo the first prime and the second, of an
  /// n x n matrix whose entries are all finite.
  ExactResidues(std::vector<modular::Residue> first, std::vector<modular::Residue> second,
                int64_t n);
  /// The same, the second prime's residues being those of the entries, in
  /// the rows' order of the first's, which `secondOfEntries` writes (n * n
  /// of them) and which have still to take column steps 0 to
  /// `secondSteps` - 1 without exchanges: all that is done, the steps
  /// blocked, when the second prime is first read, if ever.
  ExactResidues(std::vector<modular::Residue> first,
                std::function<void(modular::Residue*)> secondOfEntries, int64_t n,
                int64_t secondSteps);

  bool on() const { return on_; }
  /// Zero modulo both primes (never when off).
  bool isExactZero(int64_t r, int64_t c) const {
    if (!on_) return false;
    const int64_t row = order_.at(r);
    return first_[row * cols_ + c] == 0.0 && secondAt(row, c) == 0.0;
  }
  /// For the entries (p, c), p from `from` to `to` - 1, whose floats are
  /// zero where zero[p - from] says so: whether each counts as zero, into
  /// zero[p - from] (the float zero, or the exact one). Without a branch on
  /// each entry's float, which small whole numbers make zero or not at
  /// random: only where a residue of the first prime is zero under a float
  /// that is not, which is rare, are the second prime's read.
  void countZeros(int64_t from, int64_t to, int64_t c, bool* zero) const;
  /// Asks for the first prime's residue of entry (r, c) ahead of its test.
  void prefetch(int64_t r, int64_t c) const {
    if (on_) __builtin_prefetch(first_.data() + order_.at(r) * cols_ + c);
  }
  /// The residue of entry (r, c) modulo the first or the second prime, 0
  /// to p - 1.
  int64_t residue(int prime, int64_t r, int64_t c) const;
  /// The centred residues modulo each prime, row-major, in the rows' order.
  const std::vector<modular::Residue>& firstResidues() const;
  const std::vector<modular::Residue>& secondResidues() const;
  /// Into `to`, its rows `stride` apart, the centred residues modulo one
  /// prime (0 or 1) in the rows' order, of the rows and columns from `from`
  /// on; the storage stays as it is. The first prime's residues take none
  /// of the steps waiting for the second's.
  void copyInOrder(int prime, int64_t from, modular::Residue* to, int64_t stride) const;
  /// Exchanges rows r and s: their residues move only when next read in
  /// place (see row_order.h).
  void exchangeRows(int64_t r, int64_t s);
  /// Exchanges row r with each of the `count` rows `others` in turn (see
  /// RowOrder::exchangeInTurn).
  void exchangeRowsInTurn(int64_t r, const int64_t* others, int64_t count);
  /// Keeps the first `rows` rows in their order, the others dropped.
  void keepRows(int64_t rows);
  /// Column steps `from` to `to` - 1 with no exchange between them: few of
  /// them one by one, more blocked (see modular_lu.h); the second prime's
  /// wait, as its single steps do, until it is read.
  void stepsWithoutExchanges(int64_t from, int64_t to);
  /// The same steps from `from` on, blocked, on the first prime's residues
  /// in place a panel at a time, as `take` takes them (see
  /// modular::PanelSteps; the positions from `swept` on but the last
  /// untested); the second prime's wait for as many. Returns the steps
  /// taken in all. REQUIRES: on, square.
  int64_t stepsInPanels(int64_t from, int64_t swept,
                        const std::function<void(modular::PanelSteps&)>& take);
  /// Column step j: every row below j takes away its multiple of row j that
  /// makes its entry in column j zero; for each prime, nothing when the
  /// pivot is zero modulo that prime. Only the columns from `from` on
  /// change.
  void eliminateColumn(int64_t j, int64_t from = 0);
  /// Column step j on the columns from j on, the row at each position i
  /// below j noting its first-prime zeros there into the words of `zeros`
  /// from zeros + i * words (see zero_bits.h).
  void eliminateColumnNotingZeros(int64_t j, uint64_t* zeros, int64_t words);
  /// The same step with the pivot (r, c): every row below r takes away its
  /// multiple of row r that makes its entry in column c zero.
  void eliminateBelow(int64_t r, int64_t c, int64_t from = 0);
  /// Whether the step of the pivot (r, c) would change nothing: modulo
  /// each prime, its pivot is zero or every entry below it is.
  bool stepChangesNothing(int64_t r, int64_t c) const;
  /// Whether column step j, taken without exchanges on this n x n matrix,
  /// would leave some diagonal entry k, j < k < `before` (n - 1 at most),
  /// zero modulo the first prime: exactly zero, as a rule. The second
  /// prime is not asked, so that its steps may go on waiting.
  bool zeroModuloFirstPrimeAfterStep(int64_t j, int64_t before) const;
  /// The residues' storage, modulo the first prime and the second, in no
  /// particular state; off after it.
  std::pair<std::vector<modular::Residue>, std::vector<modular::Residue>> release() &&;

 private:
  // Brings the storage of both primes into the rows' order.
  void putInOrder() const;
  // Blocked column steps from `from` on the first prime's residues, in the
  // rows' order, by `steps`, which returns the steps it took; the second
  // prime's wait for as many.
  int64_t blockedFirstPrimeSteps(int64_t from,
                                 const std::function<int64_t(modular::Residue* first)>& steps);
  // eliminateBelow, the rows below noting their zeros when `zeros` is given
  // (see eliminateColumnNotingZeros).
  void eliminateBelow(int64_t r, int64_t c, int64_t from, uint64_t* zeros, int64_t words);
  // The index in waitingOrders_ of the order as it stands (-1 for none).
  int64_t keepOrder();

  bool on_ = false;
  int64_t rows_ = 0;
  int64_t cols_ = 0;
  // The row of the storage standing at each position.
  mutable RowOrder order_;
  // A column step the second prime's residues have still to take: the
  // pivot (r, s), from column `from` on, with the rows standing where
  // waitingOrders_[order] put them then (-1: each at its own place).
  struct Waiting {
    int64_t r;
    int64_t s;
    int64_t from;
    int64_t order;
  };
  // The second prime's residues, once they have taken the steps waiting.
  const std::vector<modular::Residue>& secondNow() const {
    if (secondPending()) takeSecondSteps();
    if (!waiting_.empty()) takeWaitingSteps();
    return second_;
  }
  bool secondPending() const { return secondStepsToTake_ > secondStepsFrom_ || secondOfEntries_; }
  void takeSecondSteps() const;
  void takeWaitingSteps() const;
  void takeWaitingStepsInOnePass(const Waiting* waiting, int64_t steps) const;
  // The second prime's residue of storage row `row` in column c, once
  // every step waiting is taken: where a stretch alone waits and the entry
  // is right of it and below it, worked out from the stretch's pivot rows
  // and columns alone, while that costs little beside taking the stretch
  // (see waiting_stretch.cpp).
  double secondAt(int64_t row, int64_t c) const;
  bool stretchAloneWaits() const {
    return !secondOfEntries_ && waiting_.empty() && secondStepsToTake_ > secondStepsFrom_;
  }
  bool worksOutAfterStretch(int64_t row, int64_t c) const;
  double secondAfterStretch(int64_t row, int64_t c) const;
  // Whether blocked steps from `from` on may wait as part of the stretch
  // that waits already.
  bool stretchGoesOnAt(int64_t from) const;

  // Centred residues (see modular_lu.h), each kept reduced.
  mutable std::vector<modular::Residue> first_;
  // The second prime is read only where a residue of the first is zero,
  // mostly in the first steps: its steps wait until then.
  mutable std::vector<modular::Residue> second_;
  // Until then, what writes second_ (the residues of the entries), and
  // steps secondStepsFrom_ to secondStepsToTake_ - 1 without exchanges (a
  // stretch taken blocked on the first prime), before those waiting, on
  // the whole square (cols_ x cols_), whose rows past rows_ are dropped
  // once they are taken.
  mutable std::function<void(modular::Residue*)> secondOfEntries_;
  mutable int64_t secondStepsFrom_ = 0;
  mutable int64_t secondStepsToTake_ = 0;
  // The work secondAfterStretch has done on the stretch waiting (none
  // while no stretch waits: taking it starts the count again).
  mutable int64_t workedOut_ = 0;
  mutable std::vector<Waiting> waiting_;
  // The orders the steps waiting were taken in, each kept once; their
  // room serves again once the steps are taken.
  mutable std::vector<std::vector<int64_t>> waitingOrders_;
  mutable size_t ordersKept_ = 0;
  // Whether waitingOrders_[ordersKept_ - 1] is the order as it stands.
  mutable bool orderKept_ = false;
};

/// True when every entry of the n x n matrix `a` is finite.
bool allFinite(const float* a, int64_t n);

/// The reduction's steps with the zero test on exact values; with `exact`
/// off they are the plain float steps.
namespace exact {

/// Entry (r, c) of the n x n `a` counts as zero: its float is zero or its
/// exact value is.
inline bool countsAsZero(const float* a, int64_t n, const ExactResidues& exact, int64_t r,
                         int64_t c) {
  return a[r * n + c] == 0.0f || exact.isExactZero(r, c);
}

/// The zeros that the step before a sweep noted of the rows below it (see
/// zero_bits.h): for the row at each position i then, the words from
/// i * words of the floats' zeros and of the first prime's, in the columns
/// the step wrote.
struct NotedZeros {
  const uint64_t* floats;
  const uint64_t* firstPrime;
  int64_t words;
};

/// The pivot sweep: for each diagonal position k from 0 to n - 2 whose
/// entry counts as zero, every row below with an entry in column k that
/// counts as non-zero is exchanged with row k in turn, each exchange
/// negating `sign`. When none is, the entries of column k from the diagonal
/// down that count as zero but whose float is not zero become +0.0. The
/// positions before `first` are left out. With `stopAtFirst`, the sweep
/// stops when it finds nothing to exchange at its first position, whose
/// entry counts as zero then, and tells so. With `noted`, from the step
/// just taken, whose columns are those from `first` on, the sweep tests its
/// bits instead of the entries. With `floatRows`, the rows of `a` stand at
/// its positions in that order, which takes the sweep's exchanges in its
/// turn (the floats' rows do not move; without it they move at the end).
bool pivotSweep(float* a, int64_t n, int& sign, ExactResidues& exact, int64_t first = 0,
                bool stopAtFirst = false, const NotedZeros* noted = nullptr,
                RowOrder* floatRows = nullptr);

/// The column step j: the float elimination as ever, and the exact one.
void eliminateColumn(float* a, int64_t n, int64_t j, ExactResidues& exact);

/// All n column steps, each followed by a sweep.
void reduceColumns(float* a, int64_t n, int& sign, ExactResidues& exact);

/// The product of the diagonal from `from` in diagonal order, where an
/// entry that counts as zero but whose float is not zero contributes +0.0.
/// With `lastExactlyZero`, the last entry counts as zero whatever `exact`
/// says.
float diagonalProduct(const float* a, int64_t n, const ExactResidues& exact,
                      bool lastExactlyZero = false, float from = 1.0f);

/// The determinant of the m x m `minor` (overwritten) by the whole
/// reduction: the sweep, the column steps, the sign times the diagonal
/// product. REQUIRES: m >= 2.
float reducedDeterminant(float* minor, int64_t m);

}  // namespace exact
}  // namespace trelvo::kernels
