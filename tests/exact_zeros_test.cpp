// The reduction's zero test on exact values, against exact rationals: the
// residues of single floats, the residues of a whole reduction, every zero
// decision of the reduction on many whole-number matrices, and detTS on
// the matrices where a rounding residue used to be taken for a pivot.
#include "kernels/exact/exact_zeros.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dialogue/number_input.h"
#include "exact_truth.h"
#include "kernels/exact/modular.h"
#include "kernels/exact/modular_lu.h"
#include "kernels/kernels.h"
#include "kernels/reference.h"
#include "kernels/row_order.h"
#include "ops/determinant.h"
#include "ops_fixture.h"

namespace trelvo {
namespace {

using namespace testing;  // the exact truth and the in-memory helpers
namespace modular = kernels::modular;

bool sameBits(float x, float y) { return std::bit_cast<uint32_t>(x) == std::bit_cast<uint32_t>(y); }

// The residue modulo p of the decimal that std::to_chars writes for x.
int64_t residueOfShortestDecimal(float x, int64_t p) {
  char text[32];
  char* end = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific).ptr;
  const std::string written(text, end);
  const size_t e = written.find('e');
  std::string digits = written.substr(0, e);
  const size_t point = digits.find('.');
  int exponent = std::stoi(written.substr(e + 1));
  if (point != std::string::npos) {
    exponent -= static_cast<int>(digits.size() - point - 1);
    digits.erase(point, 1);
  }
  const int64_t m = std::stoll(digits) % p;
  const int64_t power = exponent >= 0 ? powerModulo(10, exponent, p)
                                      : powerModulo(powerModulo(10, -exponent, p), p - 2, p);
  return static_cast<int64_t>((Int{m} * power % p + p) % p);
}

// A float counts as the decimal it is written as: 0.1f as 1/10, 2^30 as
// 1073741800, the smallest float as 10^-45.
TEST(Modular, ResiduesOfFloatsAreThoseOfTheirShortestDecimals) {
  const float values[] = {1.0f,    -1.0f,   0.5f,     -3.0f,         0.1f,  1e-45f,
                          -1e-40f, FLT_MAX, -FLT_MIN, 33554393.0f,   1e30f, 123456.789f,
                          0.3f,    -2.5f,   0.07f,    1073741824.0f, 7e-5f, 16777217.0f};
  for (const modular::Field* field : {&modular::firstField(), &modular::secondField()}) {
    const int64_t p = field->prime();
    for (float x : values) EXPECT_EQ(field->residueOf(x), residueOfShortestDecimal(x, p)) << x;
    EXPECT_EQ(field->residueOf(0.0f), 0);
    EXPECT_EQ(field->residueOf(-0.0f), 0);
    EXPECT_EQ(field->product(field->residueOf(0.1f), 10), 1) << "0.1f stands for 1/10";
    EXPECT_EQ(field->product(field->residueOf(0.3f), 10), 3) << "0.3f stands for 3/10";
    EXPECT_EQ(field->residueOf(1073741824.0f), 1073741800 % p) << "2^30 reads 1.0737418e9";
    for (int64_t a : {int64_t{1}, int64_t{2}, int64_t{12345}, p - 1}) {
      EXPECT_EQ(field->product(a, field->inverse(a)), 1) << a;
    }
  }
}

// The residues a matrix starts with are those of its entries, whether a
// run of them is whole numbers small enough to be their own residues or
// holds one that is not: sizes about 2^23 and half of either prime, both
// zeros, halves and decimals, in runs across the residues' batches.
TEST(Modular, ResiduesOfAMatrixAreThoseOfItsEntries) {
  const float values[] = {3.0f,        -7.0f,        0.0f,        -0.0f,       8388607.0f,
                          -8388607.0f, 8388608.0f,   -8388608.0f, 16777192.0f, 16777196.0f,
                          16777200.0f, -16777200.0f, 16777216.0f, 2.5f,        1e30f,
                          0.5f,        -0.5f,        -4194303.5f};
  constexpr int n = 70;
  for (float odd : values) {
    std::vector<float> a(n * n);
    for (int k = 0; k < n * n; ++k) a[k] = static_cast<float>(k % 201 - 100);
    // One odd entry in one run; the runs before and after it all small.
    a[1500] = odd;
    const kernels::ExactResidues exact(a.data(), n);
    for (int prime : {0, 1}) {
      const modular::Field& field = prime == 0 ? modular::firstField() : modular::secondField();
      const std::vector<modular::Residue>& residues =
          prime == 0 ? exact.firstResidues() : exact.secondResidues();
      for (int k = 0; k < n * n; ++k) {
        // Centred, as the blocked steps require of them.
        ASSERT_EQ(residues[k], modular::centred(field.residueOf(a[k]), field.prime()))
            << "entry " << k << " with " << odd << " at 1500, prime " << prime;
      }
    }
  }
}

// The program's reduction with the exact zero test, its working copy kept
// after the opening sweep and after every column step.
struct ProgramReduction {
  ProgramReduction(const std::vector<float>& values, int side)
      : n(side), a(values), exact(a.data(), side) {}

  void sweep() { kernels::exact::pivotSweep(a.data(), n, sign, exact); }
  void columnStep(int j) { kernels::exact::eliminateColumn(a.data(), n, j, exact); }
  float determinant() const {
    return kernels::productInOrder(static_cast<float>(sign),
                                   kernels::exact::diagonalProduct(a.data(), n, exact));
  }

  int n;
  std::vector<float> a;
  kernels::ExactResidues exact;
  int sign = 1;
};

// Both reductions side by side, stage by stage: the same floats to the bit,
// the same sign, and the residues of every entry those of its exact value
// (checked while no denominator is a multiple of a prime).
void expectSameReductions(const std::vector<float>& values, int n, const std::string& what) {
  ExactRuleReduction truth(values, n);
  ProgramReduction program(values, n);
  auto compare = [&](const std::string& stage) {
    for (int k = 0; k < n * n; ++k) {
      ASSERT_TRUE(sameBits(truth.a[k], program.a[k])) << what << ", " << stage << ", entry " << k;
      const Rational& e = truth.exact[k];
      for (int prime : {0, 1}) {
        const int64_t p = prime == 0 ? modular::kFirstPrime : modular::kSecondPrime;
        if (e.den % p == 0) continue;
        ASSERT_EQ(program.exact.residue(prime, k / n, k % n), e.modulo(p))
            << what << ", " << stage << ", entry " << k;
      }
      ASSERT_EQ(program.exact.isExactZero(k / n, k % n), e.isZero()) << what << ", " << stage;
    }
    ASSERT_EQ(truth.sign, program.sign) << what << ", " << stage;
  };
  truth.sweep();
  program.sweep();
  compare("opening sweep");
  for (int j = 0; j < n; ++j) {
    truth.columnStep(j);
    truth.sweep();
    program.columnStep(j);
    program.sweep();
    compare("column step " + std::to_string(j));
  }
  const float expected = static_cast<float>(truth.sign) * truth.diagonalProduct();
  EXPECT_TRUE(sameBits(program.determinant(), expected)) << what;
}

// Whole-number matrices as users make them, and singular ones.
enum class Fill { kOneToFive, kOneToTen, kTypedSmall, kRowSum, kRankTwo };

std::vector<float> wholeMatrix(Fill fill, int n, std::mt19937& random) {
  std::uniform_int_distribution<int> oneToFive(1, 5), oneToTen(1, 10), small(-5, 5);
  std::vector<float> a(static_cast<size_t>(n * n));
  auto at = [&](int r, int c) -> float& { return a[static_cast<size_t>(r * n + c)]; };
  for (float& x : a) {
    x = static_cast<float>(fill == Fill::kOneToTen     ? oneToTen(random)
                           : fill == Fill::kTypedSmall ? small(random)
                                                       : oneToFive(random));
  }
  if (fill == Fill::kRowSum) {
    // One row the sum of two others, or their difference.
    const int r = n - 1 - static_cast<int>(random() % 2);
    for (int c = 0; c < n; ++c) at(r, c) = at(0, c) + (r % 2 ? -1.0f : 1.0f) * at(1, c);
  } else if (fill == Fill::kRankTwo) {
    // The sum of two products of a column by a row, all of small numbers.
    std::vector<float> u(static_cast<size_t>(4 * n));
    for (float& x : u) x = static_cast<float>(oneToFive(random));
    for (int r = 0; r < n; ++r) {
      for (int c = 0; c < n; ++c) at(r, c) = u[r] * u[n + c] - u[2 * n + r] * u[3 * n + c];
    }
  }
  return a;
}

float determinantOf(const std::vector<float>& values) {
  TypedDialogue t("");
  std::vector<ElementPair> pairs(values.size());
  for (size_t k = 0; k < values.size(); ++k) pairs[k].member[0] = values[k];
  return detTS(t.console, pairs.data(), static_cast<int32_t>(values.size()), 0);
}

// A matrix typed in tenths or hundredths, as whole numbers scaled by
// 10^(places + 1), some rows exact combinations of two others with
// coefficients in tenths: singular as typed, though not in the binary
// values of its floats.
std::vector<Int> scaledDecimalMatrix(int places, int n, int dependentRows, std::mt19937& random) {
  int scale = 1;
  for (int k = 0; k < places; ++k) scale *= 10;
  std::uniform_int_distribution<int> entry(-2 * scale, 2 * scale), coefficient(-15, 15);
  std::vector<Int> a(static_cast<size_t>(n * n));
  for (Int& x : a) x = entry(random) * 10;
  for (int d = 0; d < dependentRows; ++d) {
    const int r = n - 1 - d, i = static_cast<int>(random() % 2), j = 2 + d % (n - 2);
    const int ci = coefficient(random), cj = coefficient(random);
    for (int c = 0; c < n; ++c) a[r * n + c] = (ci * a[i * n + c] + cj * a[j * n + c]) / 10;
  }
  return a;
}

// What a user typing num / 10^places gets.
float typed(Int num, int places) {
  return *parseDecimal(std::to_string(static_cast<long long>(num)) + "e-" + std::to_string(places));
}

TEST(ExactZeroRule, DecimalsCountAsTyped) {
  std::mt19937 random(22);
  int singular = 0;
  for (int places : {1, 2}) {
    for (int n = 3; n <= (places == 1 ? 8 : 6); ++n) {
      for (int trial = 0; trial < 90; ++trial) {
        const int dependentRows = trial % 3;
        const std::vector<Int> scaled = scaledDecimalMatrix(places, n, dependentRows, random);
        std::vector<float> a, whole;
        for (Int x : scaled) {
          a.push_back(typed(x, places + 1));
          whole.push_back(static_cast<float>(static_cast<long long>(x)));
        }
        const std::string what = std::to_string(places) + " places, side " + std::to_string(n) +
                                 ", trial " + std::to_string(trial);
        expectSameReductions(a, n, what);
        if (HasFatalFailure()) return;
        const bool exactlySingular = exactDeterminant128(whole, n) == 0;
        singular += exactlySingular;
        EXPECT_EQ(determinantOf(a) == 0.0f, exactlySingular) << what;
      }
    }
  }
  EXPECT_GT(singular, 300);
}

TEST(ExactZeroRule, EveryZeroDecisionIsThatOfExactArithmetic) {
  std::mt19937 random(11);
  for (Fill fill :
       {Fill::kOneToFive, Fill::kOneToTen, Fill::kTypedSmall, Fill::kRowSum, Fill::kRankTwo}) {
    for (int n = 3; n <= 8; ++n) {
      for (int trial = 0; trial < 150; ++trial) {
        const std::vector<float> a = wholeMatrix(fill, n, random);
        const std::string what = "fill " + std::to_string(static_cast<int>(fill)) + ", side " +
                                 std::to_string(n) + ", trial " + std::to_string(trial);
        expectSameReductions(a, n, what);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// A singular matrix gives a zero determinant and an invertible one does
// not, over whole-number matrices where residues used to mislead.
TEST(ExactZeroRule, ZeroDeterminantExactlyForSingularMatrices) {
  std::mt19937 random(1111);
  int singular = 0;
  for (Fill fill : {Fill::kOneToFive, Fill::kTypedSmall, Fill::kRowSum, Fill::kRankTwo}) {
    for (int n = 5; n <= 8; ++n) {
      for (int trial = 0; trial < 200; ++trial) {
        const std::vector<float> a = wholeMatrix(fill, n, random);
        const Int exact = exactDeterminant128(a, n);
        singular += exact == 0;
        EXPECT_EQ(determinantOf(a) == 0.0f, exact == 0)
            << "side " << n << ", exact " << static_cast<double>(exact);
      }
    }
  }
  EXPECT_GT(singular, 1000);
}

std::string printedCell(float x) {
  char text[64];
  std::snprintf(text, sizeof text, "%7.2f", static_cast<double>(x));
  return text;
}

// Whole-number matrices where a residue used to be taken for a pivot: the
// exact determinant, and a working without the huge cells that dividing by
// a residue made.
TEST(ExactZeroRule, ResiduesNoLongerSpoilTheDeterminant) {
  struct Case {
    const char* name;
    int n;
    std::vector<float> values;
    const char* expected;
    double largestCell;  // of the working, when no residue is divided by
  };
  const Case cases[] = {
      {"shown 0.00 for 9",
       5,
       {3, -2, 1, 1, -2, -2, 1, 0, 0, -1, -1, 1, -1, 2, -2, 1, 2, -3, 1, 1, 0, 0, 1, 0, -2},
       "   9.00",
       20.0},
      {"shown -3134463.50",
       4,
       {57, 57, 97, 26, 58, 58, 45, 25, 97, 65, 67, 48, 97, 72, 20, 76},
       "-3004912.00",
       1e4},
      {"-0.00 used as a pivot",
       6,
       {1, 4, 3, 2, 4, 4, 3, 5, 4, 3, 3, 4, 5, 4, 5, 3, 1, 1,
        5, 2, 5, 2, 4, 2, 1, 3, 2, 3, 5, 2, 4, 1, 4, 2, 4, 3},
       " 168.00",
       1e3},
  };
  for (const Case& c : cases) {
    TypedDialogue t("");
    std::vector<ElementPair> pairs(c.values.size());
    for (size_t k = 0; k < c.values.size(); ++k) pairs[k].member[0] = c.values[k];
    const float det = detTS(t.console, pairs.data(), c.n * c.n, 0);
    EXPECT_EQ(printedCell(det), c.expected) << c.name;
    std::string working = t.out.str();
    std::replace(working.begin(), working.end(), '|', ' ');
    std::istringstream cells(working);
    for (std::string cell; cells >> cell;) {
      if (cell.front() == '_') continue;
      EXPECT_LE(std::abs(std::stod(cell)), c.largestCell) << c.name;
    }
    expectSameReductions(c.values, c.n, c.name);
  }
}

// A column times a row has rank one: every pivot after the first is a
// residue of the first step, and the determinant is exactly zero.
TEST(ExactZeroRule, RankOneProductHasAZeroDeterminant) {
  std::mt19937 random(100);
  std::uniform_int_distribution<int> entry(1, 100);
  for (int trial = 0; trial < 5; ++trial) {
    std::vector<float> column(100), row(100), product(100 * 100);
    for (float& x : column) x = static_cast<float>(entry(random));
    for (float& x : row) x = static_cast<float>(entry(random));
    kernels::multiply(column.data(), row.data(), product.data(), 100, 1, 100);
    EXPECT_EQ(determinantOf(product), 0.0f) << "trial " << trial;
  }
}

// 33554392 - 1 * (-1) is the first prime itself: zero modulo it, not
// modulo the second, so not exactly zero, whenever the second prime's
// residues take their steps and exchanges.
TEST(ExactZeroRule, AMultipleOfTheFirstPrimeAloneIsNotZero) {
  ASSERT_EQ(33554392 + 1, modular::kFirstPrime);
  const std::vector<float> a = {5, 7, 2, 1, -1, 0, 1, 33554392, 4};
  for (bool readBetween : {false, true}) {
    kernels::ExactResidues exact(a.data(), 3);
    exact.exchangeRows(0, 1);
    if (readBetween) {
      EXPECT_FALSE(exact.isExactZero(0, 0));
    }
    exact.eliminateColumn(0);
    exact.exchangeRows(1, 2);
    EXPECT_EQ(exact.residue(0, 1, 1), 0) << readBetween;
    EXPECT_NE(exact.residue(1, 1, 1), 0) << readBetween;
    EXPECT_FALSE(exact.isExactZero(1, 1)) << readBetween;
    EXPECT_TRUE(exact.isExactZero(2, 0)) << "taken away by the step, " << readBetween;
  }
}

// The exact sweep decides as the float sweep would on the matrix whose
// entries that count as zero are zero, and moves the residues with the
// floats: over sides that fill batches of tested rows and run past them,
// with floats zero, residues zero modulo both primes, and residues zero
// modulo the first alone (not zero), all common.
TEST(ExactZeroRule, SweepDecidesAsTheFloatSweepOnEntriesCountingAsZero) {
  std::mt19937 random(7);
  for (int n : {5, 63, 64, 65, 66, 130, 200}) {
    for (int trial = 0; trial < 4; ++trial) {
      std::vector<float> a(static_cast<size_t>(n * n));
      std::vector<modular::Residue> first(a.size()), second(a.size());
      for (size_t k = 0; k < a.size(); ++k) {
        a[k] = static_cast<float>(random() % 3);
        first[k] = static_cast<modular::Residue>(random() % 2);
        second[k] = static_cast<modular::Residue>(random() % 2);
      }
      // Every entry that counts as zero made zero.
      auto zeroed = [n](std::vector<float> values, const kernels::ExactResidues& exact) {
        for (int k = 0; k < n * n; ++k) {
          if (kernels::exact::countsAsZero(values.data(), n, exact, k / n, k % n)) values[k] = 0;
        }
        return values;
      };
      kernels::ExactResidues exact(first, second, n);
      std::vector<float> expected = zeroed(a, exact);
      int sign = 1, expectedSign = 1;
      kernels::exact::pivotSweep(a.data(), n, sign, exact);
      kernels::reference::pivotSweep(expected.data(), n, expectedSign);
      const std::string what = "side " + std::to_string(n) + ", trial " + std::to_string(trial);
      const std::vector<float> actual = zeroed(a, exact);
      for (int k = 0; k < n * n; ++k)
        ASSERT_TRUE(sameBits(expected[k], actual[k])) << what << ", entry " << k;
      EXPECT_EQ(sign, expectedSign) << what;
    }
  }
}

// A row exchanged with several others in turn ends where the same
// exchanges one by one leave it, whether rows had moved before or not.
TEST(ExactZeroRule, ExchangesInTurnAreThoseOneByOne) {
  struct Case {
    int64_t r;
    std::vector<int64_t> others;
  };
  const Case cases[] = {{0, {}},        {0, {3}},    {1, {2, 3, 4}},
                        {2, {3, 5, 9}}, {7, {8, 9}}, {0, {1, 2, 3, 4, 5, 6, 7, 8, 9}}};
  for (bool movedBefore : {false, true}) {
    for (const Case& c : cases) {
      kernels::RowOrder inTurn(10), oneByOne(10);
      if (movedBefore) {
        for (kernels::RowOrder* order : {&inTurn, &oneByOne}) {
          order->exchange(0, 9);
          order->exchange(3, 5);
        }
      }
      inTurn.exchangeInTurn(c.r, c.others.data(), static_cast<int64_t>(c.others.size()));
      for (int64_t p : c.others) oneByOne.exchange(c.r, p);
      for (int64_t k = 0; k < 10; ++k) {
        EXPECT_EQ(inTurn.at(k), oneByOne.at(k))
            << "row " << c.r << " with " << c.others.size() << " others, moved before "
            << movedBefore << ", position " << k;
      }
    }
  }
}

// An order that follows another's exchanges, made on positions after its
// own, gives each position the row that all the exchanges in one order
// give it; one that follows an order with nothing moved stays as it was.
TEST(ExactZeroRule, OrderFollowingAnotherHasTheExchangesOfBoth) {
  struct Case {
    std::vector<std::pair<int64_t, int64_t>> before;
    std::vector<std::pair<int64_t, int64_t>> after;
  };
  const Case cases[] = {{{}, {}},
                        {{}, {{0, 3}}},
                        {{{1, 2}}, {}},
                        {{{0, 9}, {3, 5}}, {{0, 3}, {5, 9}, {2, 7}}},
                        {{{4, 6}, {6, 8}}, {{4, 6}, {6, 8}, {1, 4}}}};
  for (const Case& c : cases) {
    kernels::RowOrder followed(10), later(10), whole(10);
    for (auto [r, s] : c.before) {
      followed.exchange(r, s);
      whole.exchange(r, s);
    }
    for (auto [r, s] : c.after) {
      later.exchange(r, s);
      whole.exchange(r, s);
    }
    followed.follow(later);
    for (int64_t k = 0; k < 10; ++k) {
      EXPECT_EQ(followed.at(k), whole.at(k))
          << c.before.size() << " exchanges, then " << c.after.size() << ", position " << k;
    }
  }
}

// The second prime's steps left waiting over many steps and the
// exchanges between them, on a large matrix (taken then in passes over
// the storage, row by row), give the residues of the same steps taken one
// at a time; so do steps whose pivot is zero modulo the prime (a repeated
// row), and steps on the columns right of the pivot only.
TEST(ExactZeroRule, WaitingStepsTakenAtOnceAsOneByOne) {
  constexpr int n = 300;
  std::mt19937 random(17);
  for (Fill fill : {Fill::kOneToFive, Fill::kRowSum}) {
    std::vector<float> values = wholeMatrix(fill, n, random);
    // Row 3 repeats row 2: its pivot, at step 3, is zero.
    std::copy_n(values.begin() + 2 * n, n, values.begin() + 3 * n);
    kernels::ExactResidues waiting(values.data(), n), oneByOne(values.data(), n);
    // More steps than are taken at once.
    for (int j = 0; j < 70; ++j) {
      const int64_t from = j % 3 == 0 ? 0 : j + 1;
      for (kernels::ExactResidues* exact : {&waiting, &oneByOne}) {
        exact->eliminateColumn(j, from);
        // Rows below the step exchanged, as a sweep would.
        exact->exchangeRows(j + 1, n - 1 - j);
        exact->exchangeRows(j + 2, j + 7);
      }
      // Its second prime read at once: the step is taken alone.
      (void)oneByOne.residue(1, 0, 0);
    }
    for (int k = 0; k < n * n; ++k) {
      ASSERT_EQ(waiting.residue(1, k / n, k % n), oneByOne.residue(1, k / n, k % n))
          << (fill == Fill::kOneToFive ? "1..5" : "row sums") << ", entry " << k;
    }
  }
}

// With an infinity or a NaN in the matrix the float test alone decides.
TEST(ExactZeroRule, IsOffForMatricesThatAreNotFinite) {
  const float inf = INFINITY;
  const std::vector<float> a = {3, 1, 1, 1, 1, 1, 1, 1, inf};
  kernels::ExactResidues exact(a.data(), 3);
  EXPECT_FALSE(exact.on());
  std::vector<float> ruled = a, plain = a;
  int ruledSign = 1, plainSign = 1;
  kernels::exact::pivotSweep(ruled.data(), 3, ruledSign, exact);
  kernels::exact::reduceColumns(ruled.data(), 3, ruledSign, exact);
  kernels::reference::pivotSweep(plain.data(), 3, plainSign);
  kernels::reference::reduceColumns(plain.data(), 3, plainSign);
  for (int k = 0; k < 9; ++k) EXPECT_TRUE(sameBits(ruled[k], plain[k]) || std::isnan(ruled[k]));
  EXPECT_EQ(ruledSign, plainSign);
}

// The residues through many column steps, against the plain arithmetic
// modulo each prime: decimals whose residues are large, exchanges between
// the steps (the second prime's steps wait, each in the order it was taken
// in), steps from column 0 (which leave the eliminated entries zero) or
// right of the pivot. The zero test is read after every step, the residues
// every `readEvery` steps: the second prime's then take many steps at once.
TEST(ExactZeroRule, ResiduesOfManyStepsAreThoseOfPlainArithmetic) {
  struct Case {
    int n;
    int readEvery;
    bool rightOfPivot;
  };
  for (const Case& c :
       {Case{40, 1, false}, Case{40, 37, true}, Case{70, 33, false}, Case{70, 64, true}}) {
    std::mt19937 random(static_cast<unsigned>(c.n + c.readEvery));
    std::uniform_int_distribution<int> digits(-99999999, 99999999);
    std::vector<float> a(static_cast<size_t>(c.n * c.n));
    for (float& x : a) x = static_cast<float>(digits(random)) * 1e-7f;
    kernels::ExactResidues exact(a.data(), c.n);
    // The plain residues, 0 to p - 1, per prime, rows in the working order.
    std::vector<std::vector<int64_t>> plain(2);
    const modular::Field* fields[] = {&modular::firstField(), &modular::secondField()};
    for (int prime : {0, 1}) {
      for (float x : a) plain[prime].push_back(fields[prime]->residueOf(x));
    }
    auto entry = [&](int prime, int r, int col) -> int64_t& {
      return plain[prime][static_cast<size_t>(r * c.n + col)];
    };
    const std::string what = "side " + std::to_string(c.n) + ", read every " +
                             std::to_string(c.readEvery) + (c.rightOfPivot ? ", right" : "");
    for (int j = 0; j + 1 < c.n; ++j) {
      if (j % 5 == 2) {
        const int other = j + 1 + static_cast<int>(random() % static_cast<unsigned>(c.n - j - 1));
        exact.exchangeRows(j, other);
        for (int prime : {0, 1}) {
          for (int col = 0; col < c.n; ++col) {
            std::swap(entry(prime, j, col), entry(prime, other, col));
          }
        }
      }
      const int from = c.rightOfPivot ? j + 1 : 0;
      exact.eliminateColumn(j, from);
      for (int prime : {0, 1}) {
        const modular::Field& field = *fields[prime];
        if (entry(prime, j, j) == 0) continue;
        const int64_t inverse = field.inverse(entry(prime, j, j));
        for (int r = j + 1; r < c.n; ++r) {
          const int64_t multiple = field.product(entry(prime, r, j), inverse);
          for (int col = from; col < c.n; ++col) {
            entry(prime, r, col) = field.difference(entry(prime, r, col),
                                                    field.product(multiple, entry(prime, j, col)));
          }
        }
      }
      // What later steps read: the rows below the pivot, right of it (and
      // the pivot's column, where the step took them).
      const int firstColumn = c.rightOfPivot ? j + 1 : j;
      for (int r = j + 1; r < c.n; ++r) {
        for (int col = firstColumn; col < c.n; ++col) {
          ASSERT_EQ(exact.isExactZero(r, col), entry(0, r, col) == 0 && entry(1, r, col) == 0)
              << what << ", step " << j << ", entry " << r << ", " << col;
        }
      }
      if ((j + 1) % c.readEvery != 0) continue;
      for (int prime : {0, 1}) {
        for (int r = j + 1; r < c.n; ++r) {
          for (int col = firstColumn; col < c.n; ++col) {
            ASSERT_EQ(exact.residue(prime, r, col), entry(prime, r, col))
                << what << ", prime " << prime << ", step " << j << ", entry " << r << ", " << col;
          }
        }
      }
    }
  }
}

// The residues of a matrix's entries, 0 to p - 1 for each prime, rows in
// the working order, as plain arithmetic takes them through steps.
struct PlainResidues {
  PlainResidues(const std::vector<float>& a, int side) : n(side), rows(side) {
    for (int prime : {0, 1}) {
      for (float x : a) entries[prime].push_back(field(prime).residueOf(x));
    }
  }
  static const modular::Field& field(int prime) {
    return prime == 0 ? modular::firstField() : modular::secondField();
  }
  int64_t& at(int prime, int r, int c) { return entries[prime][static_cast<size_t>(r * n + c)]; }
  void exchange(int r, int s) {
    for (int prime : {0, 1}) {
      for (int c = 0; c < n; ++c) std::swap(at(prime, r, c), at(prime, s, c));
    }
  }
  // The step of the pivot (r, c), on the columns from `from` on; nothing
  // modulo a prime where the pivot is zero.
  void step(int r, int c, int from = 0) {
    for (int prime : {0, 1}) {
      const modular::Field& f = field(prime);
      if (at(prime, r, c) == 0) continue;
      const int64_t inverse = f.inverse(at(prime, r, c));
      for (int i = r + 1; i < rows; ++i) {
        const int64_t multiple = f.product(at(prime, i, c), inverse);
        for (int col = from; col < n; ++col) {
          at(prime, i, col) =
              f.difference(at(prime, i, col), f.product(multiple, at(prime, r, col)));
        }
      }
    }
  }
  // Every residue of rows `from` on, columns `fromColumn` on, as `exact` has it.
  void expectIn(const kernels::ExactResidues& exact, int from, int fromColumn,
                const std::string& what) {
    for (int prime : {0, 1}) {
      for (int r = from; r < rows; ++r) {
        for (int c = fromColumn; c < n; ++c) {
          ASSERT_EQ(exact.residue(prime, r, c), at(prime, r, c))
              << what << ", prime " << prime << ", entry " << r << ", " << c;
        }
      }
    }
  }
  int n;
  int rows;
  std::vector<int64_t> entries[2];
};

std::vector<float> randomDecimals(int n, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> digits(-99999999, 99999999);
  std::vector<float> a(static_cast<size_t>(n * n));
  for (float& x : a) x = static_cast<float>(digits(random)) * 1e-7f;
  return a;
}

// Steps one by one, whose second prime waits, then a stretch taken blocked
// with no exchange between: the stretch comes after them for both primes,
// whether rows were exchanged before the steps or not. The second prime's
// stretch waits in its turn, before whatever comes after it (rows
// exchanged, a step one by one, a second stretch, the last row dropped).
TEST(ExactZeroRule, AStretchTakenBlockedComesAfterTheStepsThatWait) {
  constexpr int n = 40;
  constexpr int oneByOne = 2;
  constexpr int stretchEnd = 12;
  constexpr int secondStretchEnd = 20;
  const std::vector<float> a = randomDecimals(n, 11);
  struct Case {
    bool exchangeFirst;
    bool exchangeAfter;
    bool stepAfter;
    bool stretchAfter;
    bool dropLastRow;
  };
  for (const Case& c :
       {Case{false, false, false, false, false}, Case{true, false, false, false, false},
        Case{false, true, true, false, false}, Case{true, true, false, true, false},
        Case{false, false, false, false, true}, Case{true, true, true, false, true}}) {
    kernels::ExactResidues exact(a.data(), n);
    PlainResidues plain(a, n);
    if (c.exchangeFirst) {
      exact.exchangeRows(0, 7);
      plain.exchange(0, 7);
    }
    for (int j = 0; j < oneByOne; ++j) exact.eliminateColumn(j);
    exact.stepsWithoutExchanges(oneByOne, stretchEnd);
    for (int j = 0; j < stretchEnd; ++j) plain.step(j, j);
    int done = stretchEnd;
    if (c.exchangeAfter) {
      exact.exchangeRows(stretchEnd, stretchEnd + 5);
      plain.exchange(stretchEnd, stretchEnd + 5);
    }
    if (c.stepAfter) {
      exact.eliminateColumn(done, done);
      plain.step(done, done, done);
      ++done;
    }
    if (c.stretchAfter) {
      exact.stepsWithoutExchanges(done, secondStretchEnd);
      for (int j = done; j < secondStretchEnd; ++j) plain.step(j, j);
      done = secondStretchEnd;
    }
    if (c.dropLastRow) {
      exact.keepRows(n - 1);
      plain.rows = n - 1;
    }
    const std::string what =
        std::string(c.exchangeFirst ? "rows exchanged first" : "no exchange first") +
        (c.exchangeAfter ? ", rows exchanged after" : "") + (c.stepAfter ? ", a step after" : "") +
        (c.stretchAfter ? ", a stretch after" : "") + (c.dropLastRow ? ", last row dropped" : "");
    plain.expectIn(exact, done, done, what);
  }
}

// A stretch taken blocked whose second prime waits, read right of it and
// below it at a few entries, which come from the stretch's corner alone,
// then a second stretch: with rows exchanged below the first only, it
// waits as part of it; with a row above it exchanged, or steps left out
// between them, it comes after the first stretch taken. Every residue, at
// each read and at the end, is that of the same steps on plain residues,
// whichever prime.
TEST(ExactZeroRule, SecondPrimeReadBesideAStretchThatWaits) {
  constexpr int n = 300;
  constexpr int stretchEnd = 40;
  constexpr int secondStretchEnd = 90;
  struct Case {
    bool exchangeAbove;
    int stepsLeftOut;
  };
  std::mt19937 random(23);
  for (Fill fill : {Fill::kOneToFive, Fill::kRowSum}) {
    const std::vector<float> a = wholeMatrix(fill, n, random);
    for (const Case& k : {Case{false, 0}, Case{true, 0}, Case{false, 3}}) {
      const std::string what = std::string(fill == Fill::kRowSum ? "row sums" : "1..5") +
                               (k.exchangeAbove ? ", a row above exchanged" : "") +
                               (k.stepsLeftOut > 0 ? ", steps left out" : "");
      kernels::ExactResidues exact(a.data(), n);
      PlainResidues plain(a, n);
      auto exchange = [&](int r, int s) {
        exact.exchangeRows(r, s);
        plain.exchange(r, s);
      };
      auto expectAFew = [&](int from, const std::string& when) {
        for (int i = 0; i < 6; ++i) {
          const int r = from + i * 37 % (n - from);
          const int c = from + (i * 53 + 1) % (n - from);
          ASSERT_EQ(exact.residue(1, r, c), plain.at(1, r, c))
              << what << ", " << when << ", entry " << r << ", " << c;
        }
      };
      exact.stepsWithoutExchanges(0, stretchEnd);
      for (int j = 0; j < stretchEnd; ++j) plain.step(j, j);
      exchange(stretchEnd + 5, n - 3);
      expectAFew(stretchEnd, "after the first stretch");
      if (k.exchangeAbove) exchange(3, 150);
      const int secondStart = stretchEnd + k.stepsLeftOut;
      exact.stepsWithoutExchanges(secondStart, secondStretchEnd);
      for (int j = secondStart; j < secondStretchEnd; ++j) plain.step(j, j, secondStart);
      expectAFew(secondStretchEnd, "after the second");
      plain.expectIn(exact, 0, 0, what);
    }
  }
}

// Residues whose second prime is still to be taken from the entries, and
// to take the first steps, as the determinant's reduction hands them to
// the echelon form: taken once, when first read, those steps before every
// later one, whatever is done first (rows dropped or exchanged, a step
// whose second prime waits).
TEST(ExactZeroRule, SecondPrimeTakesItsFirstStepsWhenFirstRead) {
  constexpr int n = 12;
  constexpr int taken = 8;
  const std::vector<float> a = randomDecimals(n, 5);
  struct Case {
    bool dropLastRow;
    bool exchange;
    bool laterStep;
  };
  for (const Case& c : {Case{false, false, false}, Case{true, false, false}, Case{true, true, true},
                        Case{false, true, false}, Case{true, false, true}}) {
    std::vector<modular::Residue> first =
        modular::centredResidues(a.data(), n, modular::kFirstPrime);
    modular::stepsWithoutExchanges(first.data(), n, 0, taken, modular::kFirstPrime,
                                   modular::activeModularCode());
    int taking = 0;
    auto secondOfEntries = [&](modular::Residue* second) {
      ++taking;
      const std::vector<modular::Residue> r =
          modular::centredResidues(a.data(), n, modular::kSecondPrime);
      std::copy(r.begin(), r.end(), second);
    };
    kernels::ExactResidues exact(std::move(first), secondOfEntries, n, taken);
    PlainResidues plain(a, n);
    for (int j = 0; j < taken; ++j) plain.step(j, j);
    if (c.dropLastRow) {
      exact.keepRows(n - 1);
      plain.rows = n - 1;
    }
    if (c.exchange) {
      exact.exchangeRows(taken, taken + 2);
      plain.exchange(taken, taken + 2);
    }
    if (c.laterStep) {
      exact.eliminateBelow(taken, taken + 1);
      plain.step(taken, taken + 1);
    }
    const std::string what = std::string(c.dropLastRow ? "last row dropped" : "every row") +
                             (c.exchange ? ", rows exchanged" : "") +
                             (c.laterStep ? ", a later step" : "");
    EXPECT_EQ(taking, 0) << what << ": nothing read yet";
    plain.expectIn(exact, 0, taken, what);
    EXPECT_EQ(taking, 1) << what;
  }
}

}  // namespace
}  // namespace trelvo
