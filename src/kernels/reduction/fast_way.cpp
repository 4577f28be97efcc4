// The reduction's fast way (see exact_reduction.h): the first step worked
// out from the entries, then the float steps in stretches between float
// zeros with the first prime's residues beside them, the last entry or a
// column passed over settled by the second prime, and the zero rows that
// end the positions the sweeps look at.
#include <algorithm>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "kernels/exact/modular.h"
#include "kernels/exact/modular_lu.h"
#include "kernels/parallel.h"
#include "kernels/reduction/exact_reduction.h"
#include "kernels/reduction/first_step.h"
#include "kernels/row_order.h"
#include "kernels/strict_float.h"

namespace trelvo::kernels {
namespace {

// The second last pivot, as its own step finds it.
modular::TestedValue secondLastPivot(int64_t n) { return {n - 2, n - 2}; }

}  // namespace

// The common case of a large matrix: after the first step and its sweep,
// no value that the later steps test is zero modulo the first prime, so
// none is exactly zero. The floats then go in stretches between float
// zeros on the diagonal, the residues modulo the first prime alone, on one
// scratch copy, beside them; the sweep after a stretch is the float one.
// False, with `a` and the sign as they were, when the first prime's
// residues cannot tell (a zero residue where the float is not zero) or a
// zero stays on the diagonal.
bool Reduction::stepsWithNoZeroAhead(const std::function<void()>& restore,
                                     const FloatSteps& floatSteps) {
  if (isZero(a_[0])) return false;
  // Small numbers meet exact zeros step after step, first of all on the
  // diagonal after the first step: there this way would fail at its first
  // look, after a costly sweep on row numbers.
  if (zerosOnDiagonalAfterFirstStep() > n_ / 64) return false;
  const FirstStep first(a_, n_);
  // Stopping at the first column passed over, a zero at the second last
  // position where no sweep acts only ends the steps there.
  if (stopAtColumnPassed_) swept_ = first.sweptPositions();
  // Then this way would most likely fail at its first look.
  if (first.zeroModuloFirstPrimeAfterSecondStep(swept_)) return false;
  // Left uninitialised: every element is written once, and a fresh large
  // block costs its page faults only once so.
  const std::unique_ptr<modular::Residue[]> residues(
      new modular::Residue[static_cast<size_t>(n_ * n_)]);
  first.writeFirstResidues(residues.get());
  first.apply(a_);
  std::vector<int64_t> rowAt = first.rowOrder();
  const int signBefore = sign_;
  sign_ = first.signAfter(sign_);
  switch (stepsBesideFirstResidues(restore, residues.get(), rowAt, floatSteps)) {
    case FastWay::kDone:
      return true;
    case FastWay::kLastEntryToSettle:
      settleLastEntry(restore, rowAt, residues.get());
      return true;
    case FastWay::kPivotToSettle:
      if (stopAtPivot(std::min(swept_, n_ - 2), restore, rowAt, residues.get())) return true;
      break;
    case FastWay::kFailed:
      break;
  }
  restore();
  sign_ = signBefore;
  return false;
}

Reduction::FastWay Reduction::stepsBesideFirstResidues(const std::function<void()>& restore,
                                                       modular::Residue* residues,
                                                       std::vector<int64_t>& rowAt,
                                                       const FloatSteps& floatSteps) {
  const modular::ModularCode& code = modular::activeModularCode();
  bool secondPrimeAsked = false;
  for (int64_t done = 1; done < n_;) {
    const int64_t reached = floatSteps(a_, n_, done, untilStep(n_), swept_);
    std::vector<modular::TestedValue> zeros = modular::testedStepsWithoutExchanges(
        residues, n_, done, reached, modular::kFirstPrime, code);
    if (reached < n_) passZeroRowsBelow(reached, residues);
    // A float zero on the diagonal where the steps stopped counts as zero
    // whatever its exact value: the float sweep takes it on.
    std::erase_if(zeros, [&](const modular::TestedValue& v) {
      return v.steps == reached && v.k < swept_ && isZero(a_[v.k * n_ + v.k]);
    });
    // Fewer positions swept, the values tested there make no sweep act once
    // their rows are zero. When the steps stop there, neither does the last
    // entry matter; the determinant's product takes it.
    if (swept_ < n_ - 1) {
      std::erase_if(zeros, [&](const modular::TestedValue& v) {
        return v.k >= swept_ && v.steps >= sweptSince_ &&
               (stopAtColumnPassed_ || v != modular::lastDiagonalEntry(n_));
      });
    }
    // Values that a sweep tests, zero modulo the first prime: as a rule
    // multiples of it by chance (about one matrix of side 2000 in fifteen
    // has one), which the second prime tells, once.
    std::vector<modular::TestedValue> toTell;
    std::copy_if(zeros.begin(), zeros.end(), std::back_inserter(toTell),
                 [&](const modular::TestedValue& v) { return !settledOnItsOwn(v); });
    if (!toTell.empty() && !secondPrimeAsked) {
      secondPrimeAsked = true;
      if (!multiplesOfFirstPrimeAlone(restore, rowAt, toTell)) return FastWay::kFailed;
      std::erase_if(zeros,
                    [&](const modular::TestedValue& v) { return modular::contains(toTell, v); });
    }
    if (zeros.size() == 1 && zeros.front() == modular::lastDiagonalEntry(n_)) {
      // A float zero counts as zero whatever its exact value (a row that
      // repeats another, as a rule).
      return isZero(a_[n_ * n_ - 1]) ? FastWay::kDone : FastWay::kLastEntryToSettle;
    }
    if (zeros.size() == 1 && zeros.front() == secondLastPivot(n_) && secondLastPivotAloneLeft()) {
      return FastWay::kPivotToSettle;
    }
    if (!zeros.empty()) return FastWay::kFailed;
    if (reached == n_) break;
    if (reached == n_ - 2 && isZero(a_[(n_ - 2) * n_ + n_ - 2]) && secondLastPivotAloneLeft()) {
      return FastWay::kPivotToSettle;
    }
    if (!floatSweepBesideResidues(reached, residues, rowAt)) return FastWay::kFailed;
    done = reached;
    tellProgress(done);
  }
  // Fewer positions swept: the pivot at the first of the others is zero,
  // with nothing below, and the steps stop there when they stop so.
  return swept_ < n_ - 1 && stopAtColumnPassed_ ? FastWay::kPivotToSettle : FastWay::kDone;
}

// The last diagonal entry is zero modulo the first prime, and no value a
// sweep tested was: no sweep tests that entry, so every exchange was the
// plain steps' own, and the second prime alone tells whether it is exactly
// zero. Its residue comes from the entries, their rows in the order the
// exchanges left them, by the steps without exchanges (an exchange of rows
// below the pivot goes with the steps before it). `residues` is the room.
void Reduction::settleLastEntry(const std::function<void()>& restore,
                                const std::vector<int64_t>& rowAt, modular::Residue* residues) {
  std::vector<float> diagonal(static_cast<size_t>(n_));
  for (int64_t d = 0; d < n_; ++d) diagonal[d] = a_[d * n_ + d];
  restore();
  residuesInRowOrder(modular::secondField(), a_, n_, rowAt.data(), residues);
  lastExactlyZero_ =
      modular::contains(modular::zerosWithoutExchanges(residues, n_, 0, n_, modular::kSecondPrime,
                                                       modular::activeModularCode()),
                        modular::lastDiagonalEntry(n_));
  for (int64_t d = 0; d < n_; ++d) a_[d * n_ + d] = diagonal[d];
}

// The last entry, and the second last pivot when the steps stop there, have
// their own ways to the second prime.
bool Reduction::settledOnItsOwn(const modular::TestedValue& v) const {
  return v == modular::lastDiagonalEntry(n_) ||
         (v == secondLastPivot(n_) && secondLastPivotAloneLeft());
}

// Whether none of `values`, zero modulo the first prime, is zero modulo the
// second: its residues from the entries, their rows in the order the
// exchanges left them, by the steps without exchanges up to the last of
// those values.
bool Reduction::multiplesOfFirstPrimeAlone(const std::function<void()>& restore,
                                           const std::vector<int64_t>& rowAt,
                                           const std::vector<modular::TestedValue>& values) {
  // Left uninitialised: every element is written once.
  const std::unique_ptr<modular::Residue[]> second(
      new modular::Residue[static_cast<size_t>(n_ * n_)]);
  secondResiduesOfEntries(a_, n_, restore, rowAt, second.get());
  int64_t until = 0;
  for (const modular::TestedValue& v : values) until = std::max(until, v.steps);
  const std::vector<modular::TestedValue> zeros = modular::zerosWithoutExchanges(
      second.get(), n_, 0, until, modular::kSecondPrime, modular::activeModularCode());
  return std::none_of(values.begin(), values.end(),
                      [&](const modular::TestedValue& v) { return modular::contains(zeros, v); });
}

// Into `into`, the centred residues of the n x n `a`, their rows in the
// order `rowAt` gives, or as they stand without it (then `into` may be
// `a`), on both cores.
void Reduction::residuesInRowOrder(const modular::Field& field, const float* a, int64_t n,
                                   const int64_t* rowAt, modular::Residue* into) {
  const int parts = parallel::partsFor(n * n * 8);
  parallel::runParts(parts, [&](int part) {
    const auto [begin, end] = parallel::shareOf(n, part, parts, 1);
    for (int64_t k = begin; k < end; ++k) {
      const float* row = a + (rowAt ? rowAt[k] : k) * n;
      for (int64_t c = 0; c < n; ++c) {
        into[k * n + c] = static_cast<modular::Residue>(field.centredResidueOf(row[c]));
      }
    }
  });
}

// Into `second`, the second prime's residues of the entries as `restore`
// puts them back, their rows in the order `rowAt` gives, with `a` left as
// it stands: the floats wait in the residues' room meanwhile (a copy of
// them would take fresh pages of its own).
void Reduction::secondResiduesOfEntries(float* a, int64_t n, const std::function<void()>& restore,
                                        const std::vector<int64_t>& rowAt,
                                        modular::Residue* second) {
  static_assert(std::is_same_v<modular::Residue, float>, "the floats wait where residues go");
  std::copy(a, a + n * n, second);
  restore();
  residuesInRowOrder(modular::secondField(), a, n, nullptr, a);
  std::swap_ranges(a, a + n * n, second);
  RowOrder::applyOrder(rowAt, second, n, n);
}

// When the steps stop at the first column passed over: whether the last
// row's entry under the second last pivot is a float zero, which counts as
// zero and which a step with that pivot leaves as it is. (A system
// bordered below by a row (0 ... 0 1), its matrix singular, stops there.)
bool Reduction::secondLastPivotAloneLeft() const {
  return stopAtColumnPassed_ && n_ >= 3 && isZero(a_[(n_ - 1) * n_ + n_ - 2]);
}

// The pivot at position q counts as zero, nothing below it does: a float
// zero, or zero modulo the first prime with the second prime telling it is
// exactly zero (q being the second last position, then). The steps stop
// there, its flush done, with the residues of both primes after the steps
// before it, which the echelon form goes on from: the second prime's are
// taken only if they are read (a float zero needs none to count as zero,
// and the echelon form reads them only where the first prime's are zero),
// from the entries as `restore` puts them back, the floats as they stand
// then kept. False, with `a` as the fast way left it, when the pivot is
// not exactly zero after all. `residues` holds the first prime's after
// those steps (the later steps leave them alone: their pivots are zero
// modulo the first prime, or the last).
bool Reduction::stopAtPivot(int64_t q, const std::function<void()>& restore,
                            const std::vector<int64_t>& rowAt, const modular::Residue* residues) {
  float& pivot = a_[q * n_ + q];
  auto secondOfEntries = [a = a_, n = n_, restore, rowAt](modular::Residue* second) {
    secondResiduesOfEntries(a, n, restore, rowAt, second);
  };
  ExactResidues exact(std::vector<modular::Residue>(residues, residues + n_ * n_), secondOfEntries,
                      n_, q);
  if (!isZero(pivot) && !exact.isExactZero(q, q)) return false;
  // The flush of the stop's sweep: below the pivot every float is zero.
  if (!isZero(pivot)) pivot = 0.0f;
  exact_ = std::move(exact);
  residuesTaken_ = true;
  stoppedAfter_ = q;
  return true;
}

// Where the rows at the last positions are zero from column `reached` to
// n - 2, in floats and modulo the first prime, after `reached` steps: no
// later step changes those rows (each of their entries in a pivot's
// column is zero), no sweep moves them (it exchanges in only rows whose
// entry counts as non-zero), and a sweep at their positions finds nothing
// below to exchange in, nor to flush. From the first of them (a second
// last one at least) no position makes a sweep act again. (Rows that
// repeat others, as a rule.)
void Reduction::passZeroRowsBelow(int64_t reached, const modular::Residue* residues) {
  const int64_t first = firstOfZeroRows(reached, residues);
  if (first >= std::min(swept_, n_ - 1)) return;
  swept_ = first;
  sweptSince_ = reached;
}

// The first of the rows at the last positions, down to position `from`,
// that are zero from column `from` to n - 2 in floats, and in `residues`
// when given; n when the last row is not. With the float test alone, such
// rows make no sweep act again (see passZeroRowsBelow).
int64_t Reduction::firstOfZeroRows(int64_t from, const modular::Residue* residues) const {
  auto zeroRow = [&](int64_t position) {
    const float* row = floatRowAt(position);
    for (int64_t c = from; c + 1 < n_; ++c) {
      if (!isZero(row[c]) || (residues && residues[position * n_ + c] != 0.0)) return false;
    }
    return true;
  };
  int64_t first = n_;
  while (first > from && zeroRow(first - 1)) --first;
  return first;
}

// Modulo the first prime, for each k.
int64_t Reduction::zerosOnDiagonalAfterFirstStep() const {
  const modular::Field& field = modular::firstField();
  auto residue = [&](int64_t r, int64_t c) { return field.centredResidueOf(a_[r * n_ + c]); };
  int64_t zeros = 0;
  for (int64_t k = 1; k + 1 < n_; ++k) {
    zeros +=
        field.centredAfterStep(residue(k, k), residue(k, 0), residue(0, k), residue(0, 0)) == 0.0;
  }
  return zeros;
}

// The sweep after `reached` steps where the only zeros are the floats': a
// value with a non-zero residue is not exactly zero. False when a value it
// tests has a zero residue but not a zero float, or when a zero on the
// diagonal finds no row to take its place, unless that row and those below
// are zero rows (see passZeroRowsBelow). Its exchanges go into `rowAt` too.
bool Reduction::floatSweepBesideResidues(int64_t reached, modular::Residue* residues,
                                         std::vector<int64_t>& rowAt) {
  auto residueIsZero = [&](int64_t r, int64_t c) { return residues[r * n_ + c] == 0.0; };
  for (int64_t k = 0; k < swept_; ++k) {
    const bool floatZero = isZero(a_[k * n_ + k]);
    if (!floatZero && residueIsZero(k, k)) return false;
    if (!floatZero) continue;
    bool exchanged = false;
    for (int64_t p = k + 1; p < n_; ++p) {
      if (isZero(a_[p * n_ + k])) continue;
      if (residueIsZero(p, k)) return false;
      sign_ = -sign_;
      std::swap_ranges(a_ + k * n_, a_ + k * n_ + n_, a_ + p * n_);
      std::swap_ranges(residues + k * n_, residues + k * n_ + n_, residues + p * n_);
      std::swap(rowAt[k], rowAt[p]);
      exchanged = true;
    }
    if (exchanged) continue;
    passZeroRowsBelow(reached, residues);
    if (k < swept_) return false;
  }
  return true;
}

}  // namespace trelvo::kernels
