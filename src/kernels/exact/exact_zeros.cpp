#include "kernels/exact/exact_zeros.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

#include "kernels/dispatch.h"
#include "kernels/exact/modular.h"
#include "kernels/exact/modular_lu.h"
#include "kernels/parallel.h"

namespace trelvo::kernels {
namespace {

// A row's part of a column step modulo p: it takes away the multiple of
// the pivot row (`pivot`, widened, from column `from` on, its pivot's
// inverse `inverse`) that makes its entry in column c zero.
void takeAwayMultiple(modular::Residue* row, int64_t c, double inverse, const double* pivot,
                      int64_t from, int64_t cols, double p, const modular::ModularCode& code) {
  if (row[c] == 0.0) return;
  const double multiple = modular::reduce(row[c] * inverse, p, 1.0 / p);
  code.rowTakeAway(row + from, pivot, multiple, cols - from, p);
}

// The column step of the pivot (r, c) on the rows x cols residues `e`
// modulo one prime, on the columns from `from` on, the row at position k
// being row order[k] of `e` (row k when there is no order). With `zeros`,
// the row at each position i below r notes its zeros there (see
// zero_bits.h), from zeros + i * words.
void eliminateModulo(const modular::Field& field, modular::Residue* e, int64_t rows, int64_t cols,
                     int64_t r, int64_t c, int64_t from, const std::vector<int64_t>* order,
                     uint64_t* zeros = nullptr, int64_t words = 0) {
  auto rowAt = [&](int64_t k) { return e + (order ? (*order)[k] : k) * cols; };
  const modular::Residue* pivotRow = rowAt(r);
  const double inverse = field.centredInverse(pivotRow[c]);
  const isa::Isa& x = activeIsa();
  auto noteRows = [&](int64_t begin, int64_t end) {
    if (!zeros) return;
    for (int64_t i = begin; i < end; ++i) x.noteZeros(rowAt(i), from, cols, zeros + i * words);
  };
  if (inverse == 0.0) return noteRows(r + 1, rows);
  const double p = static_cast<double>(field.prime());
  const modular::ModularCode& code = modular::activeModularCode();
  // Kept from one step to the next: small matrices take them by the
  // thousand.
  thread_local std::vector<double> widened;
  widened.assign(pivotRow + from, pivotRow + cols);
  // The parts' threads read this thread's row.
  const double* pivot = widened.data();
  // Each row on its own: two cores share long steps (a step is short by the
  // measure of whole jobs, and each of its residues takes several
  // operations).
  const int parts = parallel::partsFor((rows - r - 1) * (cols - from) * 256);
  parallel::runParts(parts, [&](int part) {
    const auto [begin, end] = parallel::shareOf(rows - r - 1, part, parts, 16);
    for (int64_t i = r + 1 + begin; i < r + 1 + end; ++i) {
      takeAwayMultiple(rowAt(i), c, inverse, pivot, from, cols, p, code);
      noteRows(i, i + 1);
    }
  });
}

// From this many rows on, the second prime's steps waiting are taken in one
// pass over the storage: below, it stays in the nearest caches from one
// step to the next.
constexpr int64_t kWaitingStepsInOnePass = 256;
// The steps taken so at once, at most.
constexpr int64_t kWaitingStepsAtOnce = 64;

// Below this many steps, a stretch without exchanges is taken one step at
// a time: the blocked code would first put the rows in order.
constexpr int64_t kStepsOneByOne = 4;

// Whole numbers of less than 2^23 in size, far below half of either
// prime, are their own centred residues, modulo both: a run of them is
// copied, checked without a branch on each (small fills are all such).
constexpr size_t kResiduesAtOnce = 1024;

bool ownResidues(const float* from, const float* to) {
  // Below 2^23, adding 2^23 rounds a size to a whole number: it stays as it
  // was only if it was one. (No conversion to an integer: out of range, or
  // a NaN, that is undefined, and a trap on WebAssembly.)
  constexpr float kTwoTo23 = 8388608.0f;
  bool own = true;
  for (const float* x = from; x < to; ++x) {
    const float size = std::fabs(*x);
    own &= (size < kTwoTo23) & ((size + kTwoTo23) - kTwoTo23 == size);
  }
  return own;
}

// A residue written into fresh memory costs about as long as this many
// multiply-adds: the system clears every page first written.
constexpr int64_t kFreshResidueWork = 32;

}  // namespace

namespace {

bool& exactZerosSwitch() {
  static bool use = true;
  return use;
}

}  // namespace

void useExactZeros(bool use) { exactZerosSwitch() = use; }
bool exactZerosInUse() { return exactZerosSwitch(); }

ExactResidues::ExactResidues(const float* a, int64_t n) : ExactResidues(a, n, n) {}

ExactResidues::ExactResidues(const float* a, int64_t rows, int64_t cols)
    : on_(exactZerosInUse() &&
          std::all_of(a, a + rows * cols, [](float x) { return std::isfinite(x); })),
      rows_(rows),
      cols_(cols),
      order_(rows) {
  if (!on_) return;
  // Each element written once: a resize would first write zeros, and a
  // large block's fresh pages cost as much again. On a large matrix each
  // prime's residues have a core of their own, and so do their pages (the
  // room is taken here, where a want of it is caught).
  const auto entries = static_cast<size_t>(rows * cols);
  first_.reserve(entries);
  second_.reserve(entries);
  auto take = [&](std::vector<modular::Residue>& residues, const modular::Field& field) {
    for (size_t k = 0; k < entries; k += kResiduesAtOnce) {
      const size_t end = std::min(entries, k + kResiduesAtOnce);
      if (ownResidues(a + k, a + end)) {
        residues.insert(residues.end(), a + k, a + end);
        continue;
      }
      for (size_t i = k; i < end; ++i) {
        residues.push_back(static_cast<modular::Residue>(field.centredResidueOf(a[i])));
      }
    }
  };
  const int parts = parallel::partsFor(rows * cols * kFreshResidueWork);
  parallel::runParts(parts, [&](int part) {
    if (part == 0) take(first_, modular::firstField());
    if (part == 1 || parts == 1) take(second_, modular::secondField());
  });
}

ExactResidues::ExactResidues(std::vector<modular::Residue> first,
                             std::vector<modular::Residue> second, int64_t n)
    : on_(true),
      rows_(n),
      cols_(n),
      order_(n),
      first_(std::move(first)),
      second_(std::move(second)) {}

ExactResidues::ExactResidues(std::vector<modular::Residue> first,
                             std::function<void(modular::Residue*)> secondOfEntries, int64_t n,
                             int64_t secondSteps)
    : ExactResidues(std::move(first), std::vector<modular::Residue>(), n) {
  secondOfEntries_ = std::move(secondOfEntries);
  secondStepsToTake_ = secondSteps;
}

int64_t ExactResidues::residue(int prime, int64_t r, int64_t c) const {
  const int64_t p = prime == 0 ? modular::kFirstPrime : modular::kSecondPrime;
  const int64_t row = order_.at(r);
  const auto x = static_cast<int64_t>(prime == 0 ? first_[row * cols_ + c] : secondAt(row, c));
  return (x % p + p) % p;
}

const std::vector<modular::Residue>& ExactResidues::firstResidues() const {
  putInOrder();
  return first_;
}

const std::vector<modular::Residue>& ExactResidues::secondResidues() const {
  putInOrder();
  return secondNow();
}

void ExactResidues::copyInOrder(int prime, int64_t from, modular::Residue* to,
                                int64_t stride) const {
  const std::vector<modular::Residue>& residues = prime == 0 ? first_ : secondNow();
  // Two cores share a large copy, and the fresh pages it may write.
  const int parts = parallel::partsFor((rows_ - from) * (cols_ - from) * kFreshResidueWork);
  parallel::runParts(parts, [&](int part) {
    const auto [begin, end] = parallel::shareOf(rows_ - from, part, parts, 16);
    for (int64_t r = from + begin; r < from + end; ++r) {
      const modular::Residue* row = residues.data() + order_.at(r) * cols_;
      std::copy(row + from, row + cols_, to + (r - from) * stride);
    }
  });
}

void ExactResidues::countZeros(int64_t from, int64_t to, int64_t c, bool* zero) const {
  if (!on_) return;
  auto firstZero = [&](int64_t p) { return first_[order_.at(p) * cols_ + c] == 0.0; };
  bool hidden = false;
  for (int64_t p = from; p < to; ++p) hidden |= firstZero(p) & !zero[p - from];
  if (!hidden) return;
  for (int64_t p = from; p < to; ++p) {
    if (!zero[p - from] && firstZero(p)) zero[p - from] = isExactZero(p, c);
  }
}

void ExactResidues::putInOrder() const {
  if (!order_.moved()) return;
  secondNow();
  order_.applyTo(cols_, first_.data(), second_.data());
}

void ExactResidues::exchangeRows(int64_t r, int64_t s) {
  if (!on_) return;
  order_.exchange(r, s);
  orderKept_ = false;
}

void ExactResidues::exchangeRowsInTurn(int64_t r, const int64_t* others, int64_t count) {
  if (!on_ || count == 0) return;
  order_.exchangeInTurn(r, others, count);
  orderKept_ = false;
}

void ExactResidues::keepRows(int64_t rows) {
  if (!on_ || rows == rows_) return;
  // The second prime's steps still to take may go on waiting: the rows
  // dropped play no part in those kept, and none has moved.
  if (!secondPending() || !waiting_.empty() || order_.moved()) secondNow();
  putInOrder();
  first_.resize(static_cast<size_t>(rows * cols_));
  if (!secondPending()) second_.resize(static_cast<size_t>(rows * cols_));
  rows_ = rows;
  order_ = RowOrder(rows);
  orderKept_ = false;
}

void ExactResidues::stepsWithoutExchanges(int64_t from, int64_t to) {
  if (!on_) return;
  if (to - from < kStepsOneByOne) {
    for (int64_t j = from; j < to; ++j) eliminateColumn(j, j);
    return;
  }
  blockedFirstPrimeSteps(from, [&](modular::Residue* first) {
    modular::stepsWithoutExchanges(first, cols_, from, to, modular::kFirstPrime,
                                   modular::activeModularCode());
    return to;
  });
}

int64_t ExactResidues::stepsInPanels(int64_t from, int64_t swept,
                                     const std::function<void(modular::PanelSteps&)>& take) {
  assert(on_);
  return blockedFirstPrimeSteps(from, [&](modular::Residue* first) {
    modular::PanelSteps steps(first, cols_, from, modular::kFirstPrime,
                              modular::activeModularCode(), swept);
    take(steps);
    return steps.stepsTaken();
  });
}

// The second prime's waiting steps come before these, which wait in their
// turn: mostly no residue of the first prime that a later sweep tests is
// zero, and nothing reads the second's.
int64_t ExactResidues::blockedFirstPrimeSteps(
    int64_t from, const std::function<int64_t(modular::Residue* first)>& steps) {
  assert(rows_ == cols_);
  if (stretchGoesOnAt(from)) {
    // Every row moved since stands below the stretch's pivots, whose steps
    // take it there as they would have where it stood.
    order_.applyTo(cols_, first_.data(), second_.data());
  } else {
    secondNow();
    putInOrder();
    secondStepsFrom_ = from;
  }
  secondStepsToTake_ = steps(first_.data());
  return secondStepsToTake_;
}

void ExactResidues::eliminateColumn(int64_t j, int64_t from) { eliminateBelow(j, j, from); }

void ExactResidues::eliminateColumnNotingZeros(int64_t j, uint64_t* zeros, int64_t words) {
  eliminateBelow(j, j, j, zeros, words);
}

void ExactResidues::eliminateBelow(int64_t r, int64_t c, int64_t from) {
  eliminateBelow(r, c, from, nullptr, 0);
}

void ExactResidues::eliminateBelow(int64_t r, int64_t c, int64_t from, uint64_t* zeros,
                                   int64_t words) {
  if (!on_) return;
  eliminateModulo(modular::firstField(), first_.data(), rows_, cols_, r, c, from, order_.current(),
                  zeros, words);
  waiting_.push_back({r, c, from, keepOrder()});
}

// The order as it stands, for a step that waits: once for all the steps
// between two exchanges.
int64_t ExactResidues::keepOrder() {
  if (!order_.moved()) return -1;
  if (!orderKept_) {
    if (waitingOrders_.size() == ordersKept_) waitingOrders_.emplace_back();
    waitingOrders_[ordersKept_++] = *order_.current();
    orderKept_ = true;
  }
  return static_cast<int64_t>(ordersKept_) - 1;
}

bool ExactResidues::stepChangesNothing(int64_t r, int64_t c) const {
  if (!on_) return true;
  const std::vector<modular::Residue>* const primes[] = {&first_, &secondNow()};
  for (const std::vector<modular::Residue>* e : primes) {
    if ((*e)[order_.at(r) * cols_ + c] == 0.0) continue;
    for (int64_t i = r + 1; i < rows_; ++i) {
      if ((*e)[order_.at(i) * cols_ + c] != 0.0) return false;
    }
  }
  return true;
}

bool ExactResidues::zeroModuloFirstPrimeAfterStep(int64_t j, int64_t before) const {
  if (!on_) return false;
  auto at = [&](int64_t r, int64_t c) { return first_[order_.at(r) * cols_ + c]; };
  for (int64_t k = j + 1; k < std::min(before, rows_ - 1); ++k) {
    if (modular::firstField().centredAfterStep(at(k, k), at(k, j), at(j, k), at(j, j)) == 0.0) {
      return true;
    }
  }
  return false;
}

std::pair<std::vector<modular::Residue>, std::vector<modular::Residue>>
ExactResidues::release() && {
  on_ = false;
  secondOfEntries_ = nullptr;
  secondStepsFrom_ = 0;
  secondStepsToTake_ = 0;
  waiting_.clear();
  ordersKept_ = 0;
  orderKept_ = false;
  order_ = RowOrder();
  return {std::move(first_), std::move(second_)};
}

void ExactResidues::takeSecondSteps() const {
  if (secondOfEntries_) {
    second_.resize(static_cast<size_t>(cols_ * cols_));
    secondOfEntries_(second_.data());
    secondOfEntries_ = nullptr;
  }
  modular::stepsWithoutExchanges(second_.data(), cols_, secondStepsFrom_, secondStepsToTake_,
                                 modular::kSecondPrime, modular::activeModularCode());
  workedOut_ = 0;
  second_.resize(static_cast<size_t>(rows_ * cols_));
  secondStepsFrom_ = 0;
  secondStepsToTake_ = 0;
}

void ExactResidues::takeWaitingSteps() const {
  if (waiting_.size() >= 2 && rows_ >= kWaitingStepsInOnePass) {
    // A bounded room for the steps' pivots, however many wait.
    const auto count = static_cast<int64_t>(waiting_.size());
    for (int64_t first = 0; first < count; first += kWaitingStepsAtOnce) {
      takeWaitingStepsInOnePass(waiting_.data() + first,
                                std::min(kWaitingStepsAtOnce, count - first));
    }
  } else {
    for (const Waiting& w : waiting_) {
      eliminateModulo(modular::secondField(), second_.data(), rows_, cols_, w.r, w.s, w.from,
                      w.order < 0 ? nullptr : &waitingOrders_[w.order]);
    }
  }
  waiting_.clear();
  ordersKept_ = 0;
  orderKept_ = false;
}

// The steps waiting, row by row instead of step by step: each row of the
// storage takes, in turn, those of the steps that find it below their
// pivot, while it is at hand, so that the whole storage is read once, not
// once a step. A step's pivot row takes the steps before it first; each
// row's arithmetic is that of the steps one by one, so are its residues.
void ExactResidues::takeWaitingStepsInOnePass(const Waiting* waiting, int64_t steps) const {
  const modular::Field& field = modular::secondField();
  const double p = static_cast<double>(field.prime());
  const modular::ModularCode& code = modular::activeModularCode();
  // Per step: the position of each storage row in its order, its pivot
  // row's storage row, that row widened (from the step's first column on)
  // and its pivot's inverse.
  std::vector<int64_t> positions(static_cast<size_t>(steps * rows_));
  std::vector<int64_t> pivotRows(static_cast<size_t>(steps));
  std::vector<double> pivots(static_cast<size_t>(steps * cols_));
  std::vector<double> inverses(static_cast<size_t>(steps));
  for (int64_t w = 0; w < steps; ++w) {
    const std::vector<int64_t>* order =
        waiting[w].order < 0 ? nullptr : &waitingOrders_[waiting[w].order];
    int64_t* position = positions.data() + w * rows_;
    for (int64_t k = 0; k < rows_; ++k) position[order ? (*order)[k] : k] = k;
    pivotRows[w] = order ? (*order)[waiting[w].r] : waiting[w].r;
  }
  // The steps each row has taken so far.
  std::vector<int64_t> taken(static_cast<size_t>(rows_), 0);
  auto takeSteps = [&](int64_t row, int64_t until) {
    modular::Residue* values = second_.data() + row * cols_;
    for (int64_t w = taken[row]; w < until; ++w) {
      const Waiting& step = waiting[w];
      if (positions[w * rows_ + row] <= step.r || inverses[w] == 0.0) continue;
      takeAwayMultiple(values, step.s, inverses[w], pivots.data() + w * cols_ + step.from,
                       step.from, cols_, p, code);
    }
    taken[row] = until;
  };
  for (int64_t w = 0; w < steps; ++w) {
    const int64_t row = pivotRows[w];
    takeSteps(row, w);
    const modular::Residue* values = second_.data() + row * cols_;
    std::copy(values + waiting[w].from, values + cols_,
              pivots.data() + w * cols_ + waiting[w].from);
    inverses[w] = field.centredInverse(values[waiting[w].s]);
  }
  const int parts = parallel::partsFor(rows_ * cols_ * steps * 256);
  parallel::runParts(parts, [&](int part) {
    const auto [begin, end] = parallel::shareOf(rows_, part, parts, 16);
    for (int64_t row = begin; row < end; ++row) takeSteps(row, steps);
  });
}

bool allFinite(const float* a, int64_t n) {
  return std::all_of(a, a + n * n, [](float x) { return std::isfinite(x); });
}

}  // namespace trelvo::kernels
