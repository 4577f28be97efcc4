#include "kernels/exact/modular_lu.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "kernels/dispatch.h"
#include "kernels/exact/modular.h"
#include "kernels/parallel.h"

namespace trelvo::kernels::modular {
namespace {

int64_t roundUp(int64_t x, int64_t step) { return (x + step - 1) / step * step; }

}  // namespace

// Column-step j's multiples of the pivot row stay in the rows they
// eliminate, in the pivot's column: row i, column s < i holds l(i, s).
class BlockedResidues {
 public:
  BlockedResidues(Residue* e, int64_t n, int64_t prime, const ModularCode& code)
      : n_(n),
        p_(static_cast<double>(prime)),
        inverseOfP_(1.0 / p_),
        field_(prime),
        code_(code),
        e_(e) {}

  // The steps from `from` to `to` - 1, every trailing entry updated; the
  // eliminated entries become zero. Returns the tested values found zero
  // (those beyond each panel only `withTests`).
  std::vector<TestedValue> advance(int64_t from, int64_t to, bool withTests) {
    for (int64_t first = from; first < to; first += kPanelSteps) {
      const int64_t end = std::min(first + kPanelSteps, to);
      if (withTests) {
        testedPanel(first, end);
      } else {
        reducePanel(first, end);
        solvePivotRows(first, end);
      }
      updateTrailing(first, end);
    }
    zeroEliminated(from, to);
    if (withTests) testLastDiagonalEntry(to);
    return zeros_;
  }

  std::vector<TestedValue> run(int64_t firstStep, int64_t untilStep) {
    for (int64_t first = firstStep; first < n_; first += kPanelSteps) {
      const int64_t end = std::min(first + kPanelSteps, n_);
      testedPanel(first, end);
      if (end < n_ && end >= untilStep) return zeros_;
      updateTrailing(first, end);
    }
    testLastDiagonalEntry(n_);
    return zeros_;
  }

  // The panel from `first` (kPanelSteps steps, n at most), its own columns
  // and its pivot rows right of it, what it writes there kept to be put
  // back, the trailing entries waiting: the values it tests that are zero
  // (the last diagonal entry too, after the last panel).
  std::vector<TestedValue> takePanel(int64_t first, int64_t swept) {
    swept_ = swept;
    panelFirst_ = first;
    panelEnd_ = std::min(first + kPanelSteps, n_);
    keepPanelEntries(true);
    zeros_.clear();
    testedPanel(first, panelEnd_);
    testLastDiagonalEntry(panelEnd_);
    return zeros_;
  }

  int64_t panelEnd() const { return panelEnd_; }

  // The panel's steps up to `to` (its end at most) kept, the others put
  // back: the residues as advance leaves them.
  void keepPanelUpTo(int64_t to) {
    if (to == panelEnd_) {
      updateTrailing(panelFirst_, panelEnd_);
      zeroEliminated(panelFirst_, panelEnd_);
      return;
    }
    keepPanelEntries(false);
    advance(panelFirst_, to, false);
  }

 private:
  Residue& at(int64_t r, int64_t c) { return e_[r * n_ + c]; }
  // For arithmetic, which is in doubles.
  double value(int64_t r, int64_t c) const { return e_[r * n_ + c]; }
  double reduced(double x) const { return reduce(x, p_, inverseOfP_); }
  // 1 / x, or 0 for x = 0: a step with a zero pivot does nothing.
  double inverseOf(double x) const { return field_.centredInverse(x); }
  void testedPanel(int64_t first, int64_t end) {
    reducePanel(first, end);
    solvePivotRows(first, end);
    testDiagonalBeyond(first, end);
  }
  // The multiples that steps `from` to `to` - 1 left in the entries they
  // eliminate.
  void zeroEliminated(int64_t from, int64_t to) {
    for (int64_t r = from + 1; r < n_; ++r) {
      std::fill(&at(r, from), &at(r, from) + (std::min(r, to) - from), Residue{0});
    }
  }
  // What a panel writes before the trailing entries take its steps: its
  // columns from its first row down, and its rows right of it.
  void keepPanelEntries(bool keep) {
    const int64_t width = panelEnd_ - panelFirst_;
    const int64_t right = n_ - panelEnd_;
    kept_.resize(static_cast<size_t>((n_ - panelFirst_) * width + width * right));
    Residue* k = kept_.data();
    auto move = [&](Residue* entries, int64_t count) {
      if (keep) {
        std::copy(entries, entries + count, k);
      } else {
        std::copy(k, k + count, entries);
      }
      k += count;
    };
    for (int64_t r = panelFirst_; r < n_; ++r) move(&at(r, panelFirst_), width);
    for (int64_t r = panelFirst_; r < panelEnd_; ++r) move(&at(r, panelEnd_), right);
  }
  // The last diagonal entry, which only the product takes, after all the
  // steps.
  void testLastDiagonalEntry(int64_t steps) {
    if (steps == n_ && n_ >= 2 && reduced(value(n_ - 1, n_ - 1)) == 0.0) {
      zeros_.push_back({n_ - 1, n_ - 1});
    }
  }
  void test(int64_t steps, int64_t k, double value) {
    if (k + 1 < n_ && k < swept_ && reduced(value) == 0.0) zeros_.push_back({steps, k});
  }

  // The panel's columns, row by row from the panel's first down: each row
  // takes the steps of the pivot rows above it (all the panel's, below the
  // panel), its multiples going to its columns of those steps; a row of the
  // panel, tested on its diagonal after each of its steps, then becomes a
  // pivot row.
  void reducePanel(int64_t first, int64_t end) {
    const int64_t width = end - first;
    const int64_t padded = roundUp(width, 8);
    pivotRows_.assign(static_cast<size_t>(padded * padded), 0.0);
    inverses_.assign(static_cast<size_t>(padded), 0.0);
    rows_.assign(static_cast<size_t>(padded * kPanelRows), 0.0);
    seen_.resize(static_cast<size_t>(padded));
    // The panel's rows one at a time, each a pivot row of those below.
    for (int64_t d = 0; d < width; ++d) {
      takePanelSteps(first, width, padded, first + d, 1, d, d);
      becomePivotRow(first, d, width, padded);
      putRowsBack(first, width, padded, first + d, 1);
    }
    for (int64_t i = end; i < n_; i += kPanelRows) {
      const int64_t rows = std::min(kPanelRows, n_ - i);
      takePanelSteps(first, width, padded, i, rows, width, -1);
      putRowsBack(first, width, padded, i, rows);
    }
  }

  void takePanelSteps(int64_t first, int64_t width, int64_t padded, int64_t i, int64_t rows,
                      int64_t steps, int64_t watch) {
    for (int64_t r = 0; r < rows; ++r) {
      std::copy(&at(i + r, first), &at(i + r, first) + width, &rows_[r * padded]);
    }
    code_.panelRowSteps(rows_.data(), rows, pivotRows_.data(), inverses_.data(), padded, steps,
                        watch, seen_.data(), p_);
  }

  void putRowsBack(int64_t first, int64_t width, int64_t padded, int64_t i, int64_t rows) {
    for (int64_t r = 0; r < rows; ++r) {
      std::copy(&rows_[r * padded], &rows_[r * padded] + width, &at(i + r, first));
    }
  }

  // Row d of the panel after its steps: its diagonal entry as each of them
  // left it is tested, its entries from the diagonal on are reduced and
  // kept, with the inverse of its pivot.
  void becomePivotRow(int64_t first, int64_t d, int64_t width, int64_t padded) {
    for (int64_t s = 0; s < d; ++s) test(first + s + 1, first + d, seen_[s]);
    double* pivotRow = &pivotRows_[static_cast<size_t>(d * padded)];
    double* row = rows_.data();
    for (int64_t c = d; c < width; ++c) {
      row[c] = reduced(row[c]);
      if (c > d) pivotRow[c] = row[c];
    }
    inverses_[d] = inverseOf(row[d]);
  }

  // The panel's rows right of it: row s takes the terms of the panel's
  // steps before it, in doubles (the sums between reductions are no
  // residues), then is reduced, ready to be a pivot row.
  void solvePivotRows(int64_t first, int64_t end) {
    const int64_t width = n_ - end;
    solving_.resize(static_cast<size_t>(width));
    for (int64_t s = first; s < end; ++s) {
      Residue* row = &at(s, end);
      std::copy(row, row + width, solving_.begin());
      for (int64_t q = first; q < s; ++q) {
        if (q > first && (q - first) % kExactTerms == 0) {
          for (double& x : solving_) x = reduced(x);
        }
        const double multiple = value(s, q);
        if (multiple == 0.0) continue;
        code_.rowSubtract(solving_.data(), &at(q, end), multiple, width);
      }
      for (int64_t c = 0; c < width; ++c) row[c] = static_cast<Residue>(reduced(solving_[c]));
    }
  }

  // Each diagonal entry beyond the panel after each of its steps, a few
  // entries side by side (each one's steps are a chain of reductions).
  void testDiagonalBeyond(int64_t first, int64_t end) {
    constexpr int64_t kSideBySide = 8;
    const int64_t tested = std::min(n_ - 1, swept_);
    for (int64_t k = end; k < tested; k += kSideBySide) {
      const int64_t count = std::min(kSideBySide, tested - k);
      double d[kSideBySide];
      for (int64_t t = 0; t < count; ++t) d[t] = value(k + t, k + t);
      for (int64_t s = first; s < end; ++s) {
        for (int64_t t = 0; t < count; ++t) {
          d[t] = reduced(d[t] - value(k + t, s) * value(s, k + t));
          // Reduced, it is zero modulo p only when it is 0.
          if (d[t] == 0.0) zeros_.push_back({s + 1, k + t});
        }
      }
    }
  }

  void updateTrailing(int64_t first, int64_t end) {
    const int64_t depth = end - first;
    const int64_t rows = n_ - end;
    if (rows <= 0) return;
    // Every element, padding too, is written by the packing.
    packed_.resize(static_cast<size_t>(roundUp(rows, code_.tileRows) * depth));
    packedPivots_.resize(static_cast<size_t>(roundUp(rows, code_.tileCols) * depth));
    packMultiples(first, end, packed_.data());
    packPivotRows(first, end, packedPivots_.data());
    const int64_t cols = n_ - end;
    const int parts = parallel::partsFor(rows * cols * depth);
    parallel::runParts(parts, [&](int part) {
      const auto [begin, stop] = parallel::shareOf(rows, part, parts, code_.tileRows);
      code_.updateBlock(stop - begin, cols, depth, packed_.data() + begin * depth,
                        packedPivots_.data(), &at(end + begin, end), n_, p_);
    });
  }

  // Rows below the panel, their multiples, in panels of tileRows rows.
  void packMultiples(int64_t first, int64_t end, double* out) {
    const int64_t depth = end - first;
    for (int64_t i = end; i < n_; i += code_.tileRows) {
      for (int64_t l = 0; l < depth; ++l) {
        for (int64_t r = 0; r < code_.tileRows; ++r) {
          *out++ = i + r < n_ ? value(i + r, first + l) : 0.0;
        }
      }
    }
  }

  // The panel's rows right of it, in panels of tileCols columns.
  void packPivotRows(int64_t first, int64_t end, double* out) {
    const int64_t depth = end - first;
    for (int64_t c = end; c < n_; c += code_.tileCols) {
      for (int64_t l = 0; l < depth; ++l) {
        for (int64_t q = 0; q < code_.tileCols; ++q) {
          *out++ = c + q < n_ ? value(first + l, c + q) : 0.0;
        }
      }
    }
  }

  int64_t n_;
  double p_;
  double inverseOfP_;
  Field field_;
  const ModularCode& code_;
  Residue* e_;
  // A pivot row of the panel as its terms add up.
  std::vector<double> solving_;
  std::vector<double> packed_;
  std::vector<double> packedPivots_;
  // The panel's pivot rows (zero at and left of the diagonal), their
  // pivots' inverses, the entries of the rows taking the panel's steps and
  // a panel row's diagonal after each step.
  std::vector<double> pivotRows_;
  std::vector<double> inverses_;
  std::vector<double> rows_;
  std::vector<double> seen_;
  std::vector<TestedValue> zeros_;
  // The positions tested on the way: those before it.
  int64_t swept_ = INT64_MAX;
  // The panel taken, and what it wrote, as it was (see takePanel).
  int64_t panelFirst_ = 0;
  int64_t panelEnd_ = 0;
  std::vector<Residue> kept_;
};

namespace {

std::vector<TestedValue> sortedZeros(std::vector<TestedValue> zeros) {
  std::sort(zeros.begin(), zeros.end(), [](const TestedValue& x, const TestedValue& y) {
    return x.steps != y.steps ? x.steps < y.steps : x.k < y.k;
  });
  return zeros;
}

void plainUpdateBlock(int64_t m, int64_t n, int64_t k, const double* a, const double* b, Residue* c,
                      int64_t ldc, double p) {
  const int tileRows = kPlainModularCode.tileRows;
  const int tileCols = kPlainModularCode.tileCols;
  const double inverseOfP = 1.0 / p;
  for (int64_t i = 0; i < m; ++i) {
    const double* rowPanel = a + i / tileRows * tileRows * k;
    for (int64_t j = 0; j < n; ++j) {
      const double* columnPanel = b + j / tileCols * tileCols * k;
      double sum = c[i * ldc + j];
      for (int64_t l = 0; l < k; ++l) {
        if (l > 0 && l % kExactTerms == 0) sum = reduce(sum, p, inverseOfP);
        sum -= rowPanel[l * tileRows + i % tileRows] * columnPanel[l * tileCols + j % tileCols];
      }
      c[i * ldc + j] = static_cast<Residue>(reduce(sum, p, inverseOfP));
    }
  }
}

void plainRowTakeAway(Residue* row, const double* pivot, double multiple, int64_t n, double p) {
  const double inverseOfP = 1.0 / p;
  for (int64_t c = 0; c < n; ++c) {
    row[c] = static_cast<Residue>(reduce(row[c] - multiple * pivot[c], p, inverseOfP));
  }
}

template <class T>
void subtract(double* row, const T* pivot, double multiple, int64_t n) {
  for (int64_t c = 0; c < n; ++c) row[c] -= multiple * pivot[c];
}

}  // namespace

void plainRowSubtract(double* row, const Residue* pivot, double multiple, int64_t n) {
  subtract(row, pivot, multiple, n);
}

void plainPanelRowSteps(double* v, int64_t rows, const double* pivotRows, const double* inverses,
                        int64_t width, int64_t steps, int64_t watch, double* seen, double p) {
  const double inverseOfP = 1.0 / p;
  for (int64_t r = 0; r < rows; ++r) {
    double* row = v + r * width;
    for (int64_t s = 0; s < steps; ++s) {
      if (s > 0 && s % kExactTerms == 0) {
        for (int64_t c = s; c < width; ++c) row[c] = reduce(row[c], p, inverseOfP);
      }
      row[s] = reduce(reduce(row[s], p, inverseOfP) * inverses[s], p, inverseOfP);
      subtract(row + s + 1, pivotRows + s * width + s + 1, row[s], width - s - 1);
      if (watch >= 0) seen[s] = v[watch];
    }
  }
}

uint32_t plainMinorZeros(const Residue* residues, int64_t n, const int32_t* rows,
                         const int32_t* cols, double*, double p) {
  const int64_t m = n - 1;
  std::vector<Residue> minor(static_cast<size_t>(m * m));
  uint32_t zeros = 0;
  for (int t = 0; t < kPlainModularCode.lanes; ++t) {
    for (int64_t r = 0; r < m; ++r) {
      for (int64_t c = 0; c < m; ++c) {
        minor[r * m + c] = residues[(r + (r >= rows[t])) * n + c + (c >= cols[t])];
      }
    }
    const std::vector<TestedValue> found =
        zerosWithoutExchanges(minor.data(), m, 0, m, static_cast<int64_t>(p), kPlainModularCode);
    if (!found.empty()) zeros |= uint32_t{1} << t;
  }
  return zeros;
}

const ModularCode kPlainModularCode = {4,
                                       4,
                                       &plainUpdateBlock,
                                       &plainRowTakeAway,
                                       &plainRowSubtract,
                                       &plainPanelRowSteps,
                                       4,
                                       &plainMinorZeros};

std::vector<TestedValue> zerosWithoutExchanges(Residue* residues, int64_t n, int64_t firstStep,
                                               int64_t untilStep, int64_t prime,
                                               const ModularCode& code) {
  return sortedZeros(BlockedResidues(residues, n, prime, code).run(firstStep, untilStep));
}

PanelSteps::PanelSteps(Residue* residues, int64_t n, int64_t firstStep, int64_t prime,
                       const ModularCode& code, int64_t swept)
    : steps_(std::make_unique<BlockedResidues>(residues, n, prime, code)),
      taken_(firstStep),
      swept_(swept) {}

PanelSteps::~PanelSteps() = default;

std::vector<TestedValue> PanelSteps::takePanel() {
  return sortedZeros(steps_->takePanel(taken_, swept_));
}

int64_t PanelSteps::panelEnd() const { return steps_->panelEnd(); }

void PanelSteps::keepUpTo(int64_t to) {
  steps_->keepPanelUpTo(to);
  taken_ = to;
}

void stepsWithoutExchanges(Residue* residues, int64_t n, int64_t from, int64_t to, int64_t prime,
                           const ModularCode& code) {
  BlockedResidues(residues, n, prime, code).advance(from, to, false);
}

std::vector<TestedValue> testedStepsWithoutExchanges(Residue* residues, int64_t n, int64_t from,
                                                     int64_t to, int64_t prime,
                                                     const ModularCode& code) {
  return sortedZeros(BlockedResidues(residues, n, prime, code).advance(from, to, true));
}

const ModularCode& activeModularCode() {
#if defined(__x86_64__)
  const std::string_view name = activeIsa().name;
  if (name == "avx512") return avx512::kModularCode;
  if (name == "avx2") return hasFusedMultiplyAdd() ? avx2fma::kModularCode : avx2::kModularCode;
#endif
  return generic::kModularCode;
}

std::vector<Residue> centredResidues(const float* a, int64_t n, int64_t prime) {
  const Field field(prime);
  std::vector<Residue> residues(static_cast<size_t>(n * n));
  for (int64_t k = 0; k < n * n; ++k) {
    residues[k] = std::isfinite(a[k]) ? static_cast<Residue>(field.centredResidueOf(a[k])) : 0.0f;
  }
  return residues;
}

}  // namespace trelvo::kernels::modular
