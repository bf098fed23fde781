// The rate-distortion searches checked against brute force on inputs small enough to try every
// candidate: each block's AC choice (block_trellis.h) against every combination of its candidates
// (zero, the rounded value, one less) at each of a few nonzero positions, and each DC chain
// (dc_chain.h) against every combination of its three candidates a block. The searches prune
// (the AC search looks back no further than a value every optimum keeps, and drops candidates it
// argues are never better), so a pruning that loses the optimum shows here as a cost above the
// least one. The prices are random code lengths, not only those a real table gives.

#include "image/jpeg/block_trellis.h"
#include "image/jpeg/block_weights.h"
#include "image/jpeg/dc_chain.h"
#include "image/jpeg/forward_dct.h"
#include "image/jpeg/quant_steps.h"

#include <QtTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr int end_of_block = 0x00;
constexpr int sixteen_zeros = 0xf0;

// A bit's price in the searches' fixed point, where a block of unit_weight counts its error as it is.
std::int64_t bit_cost_of(double bit_price)
{
    return static_cast<std::int64_t>(std::llround(bit_price * double(std::int64_t{unit_weight} << distortion_bits)));
}

// Prices as the encoder makes them, bit_cost x (the symbol's code length + its magnitude bits),
// with code lengths drawn at random rather than made from counts.
struct Prices {
    AcPrices ac;
    DcPrices dc{};
};

// A quantiser table of random entries from 1 to largest_entry.
QuantSteps random_steps(std::mt19937& random, int largest_entry)
{
    std::array<std::uint16_t, 64> entries{};
    std::uniform_int_distribution<int> entry(1, largest_entry);
    for (std::uint16_t& e : entries)
        e = static_cast<std::uint16_t>(entry(random));
    return quant_steps(entries);
}

Prices random_prices(std::mt19937& random, double bit_price)
{
    Prices prices;
    prices.ac.bit_cost = bit_cost_of(bit_price);
    std::uniform_int_distribution<int> length(2, 16);
    for (std::size_t s = 0; s < 256; ++s)
        prices.ac.symbol[s] = prices.ac.bit_cost * (length(random) + static_cast<int>(s & 15));
    std::uniform_int_distribution<int> dc_length(2, 9);
    for (std::size_t s = 0; s < prices.dc.size(); ++s)
        prices.dc[s] = prices.ac.bit_cost * (dc_length(random) + static_cast<int>(s));
    return prices;
}

// Distinct positions in zig-zag order (1..63), ascending: anywhere, or with runs of 10 to 24
// zeros between them, so that runs of sixteen and more come up; the last at 63 when asked.
std::vector<int> random_positions(std::mt19937& random, int count, bool long_runs, bool last_at_63)
{
    std::vector<int> positions;
    if (long_runs) {
        std::uniform_int_distribution<int> run(10, 24);
        for (int k = 1 + run(random) % 8; k <= 63 && int(positions.size()) < count; k += run(random) + 1)
            positions.push_back(k);
    } else {
        std::uniform_int_distribution<int> position(1, 63);
        while (int(positions.size()) < count) {
            const int k = position(random);
            if (std::find(positions.begin(), positions.end(), k) == positions.end())
                positions.push_back(k);
        }
        std::sort(positions.begin(), positions.end());
    }
    if (last_at_63)
        positions.back() = 63;
    return positions;
}

// The cost the AC search minimises: each kept value's change in squared error against zero, and
// the price of the run-length symbols that code the block, with its end of block.
std::int64_t ac_cost(const std::array<std::int32_t, 64>& values, const std::int16_t* coefficients,
                     const QuantSteps& steps, const AcPrices& prices, int weight)
{
    std::int64_t cost = 0;
    int last = 0;
    for (int k = 1; k < 64; ++k) {
        const std::int32_t v = values[static_cast<std::size_t>(k)];
        if (v == 0)
            continue;
        const auto i = static_cast<std::size_t>(k);
        const std::int64_t reconstructed = std::int64_t{v} * steps.divisor[i];
        cost += reconstructed * (reconstructed - 2 * std::int64_t{coefficients[k]}) * steps.weight[i] * weight;
        const int run = k - last - 1;
        cost += (run >> 4) * prices.symbol[sixteen_zeros]
                + prices.symbol[static_cast<std::size_t>(((run & 15) << 4) | magnitude_bits(v))];
        last = k;
    }
    return last == 63 ? cost : cost + prices.symbol[end_of_block];
}

// The least cost over every combination of the search's candidates at each nonzero position:
// zero, the rounded value and one less in size. The last is tried also where it is of the same
// size, which the search leaves out as never better.
std::int64_t least_ac_cost(const std::int16_t* coefficients, const std::int32_t* rounded, const QuantSteps& steps,
                           const AcPrices& prices, int weight)
{
    std::vector<int> positions;
    for (int k = 1; k < 64; ++k) {
        if (rounded[k] != 0)
            positions.push_back(k);
    }
    std::array<std::int32_t, 64> values{};
    std::int64_t least = std::numeric_limits<std::int64_t>::max();
    const auto try_from = [&](auto& self, std::size_t p) -> void {
        if (p == positions.size()) {
            least = std::min(least, ac_cost(values, coefficients, steps, prices, weight));
            return;
        }
        const int k = positions[p];
        const std::int32_t r = rounded[k];
        for (const std::int32_t v : {0, r, r > 0 ? r - 1 : r + 1}) {
            values[static_cast<std::size_t>(k)] = v;
            self(self, p + 1);
        }
        values[static_cast<std::size_t>(k)] = 0;
    };
    try_from(try_from, 0);
    return least;
}

// One block: a random quantiser, prices, and coefficients whose rounded values are not zero at a
// few positions (zero elsewhere), as the search takes them.
struct AcCase {
    QuantSteps steps;
    Prices prices;
    std::array<std::int16_t, 64> coefficients{};  // zig-zag order
    std::array<std::int32_t, 64> rounded{};
    int weight{unit_weight};  // or that of a block the picture covers in part
};

AcCase random_ac_case(std::mt19937& random, int nonzero, double bit_price, double largest, bool long_runs,
                      bool last_at_63)
{
    AcCase block{random_steps(random, 40), random_prices(random, bit_price)};
    std::uniform_real_distribution<double> size(0.55, largest);
    for (const int k : random_positions(random, nonzero, long_runs, last_at_63)) {
        const double steps_away = size(random) * (random() % 2 == 0 ? 1 : -1);
        const auto i = static_cast<std::size_t>(k);
        block.coefficients[i] = static_cast<std::int16_t>(std::lround(steps_away * block.steps.divisor[i]));
    }
    round_block(block.coefficients.data(), block.steps, block.rounded.data());
    block.weight = random() % 4 == 0 ? partial_block_weight : unit_weight;
    return block;
}

// The cost of the values choose_ac picks for the block.
std::int64_t searched_ac_cost(const AcCase& block)
{
    std::array<std::int16_t, 64> natural{};
    SymbolCounts counts{};
    choose_ac(block.coefficients.data(), block.rounded.data(), nonzero_ac(block.rounded.data()), block.steps,
              block.prices.ac, block.weight, natural.data(), counts);
    std::array<std::int32_t, 64> chosen{};  // zig-zag order
    for (std::size_t k = 1; k < 64; ++k)
        chosen[k] = natural[natural_of_zigzag[k]];
    return ac_cost(chosen, block.coefficients.data(), block.steps, block.prices.ac, block.weight);
}

// The cost the DC search minimises: each value's squared error and the price of each difference
// along the chain, which starts from a prediction of 0.
std::int64_t dc_cost(const std::vector<std::int32_t>& values, const std::vector<std::int16_t>& dc,
                     const std::vector<std::uint8_t>& weights, const QuantSteps& steps, const DcPrices& prices)
{
    std::int64_t cost = 0;
    std::int32_t previous = 0;
    for (std::size_t b = 0; b < dc.size(); ++b) {
        const std::int64_t error = std::int64_t{dc[b]} - std::int64_t{values[b]} * steps.divisor[0];
        cost += error * error * steps.weight[0] * weights[b]
                + prices[static_cast<std::size_t>(magnitude_bits(values[b] - previous))];
        previous = values[b];
    }
    return cost;
}

// The least cost over every combination of the rounded value and one either side of it a block.
std::int64_t least_dc_cost(const std::vector<std::int16_t>& dc, const std::vector<std::uint8_t>& weights,
                           const QuantSteps& steps, const DcPrices& prices)
{
    std::vector<std::int32_t> values(dc.size());
    std::int64_t least = std::numeric_limits<std::int64_t>::max();
    const auto try_from = [&](auto& self, std::size_t b) -> void {
        if (b == dc.size()) {
            least = std::min(least, dc_cost(values, dc, weights, steps, prices));
            return;
        }
        const std::int32_t r = round_value(dc[b], steps, 0);
        for (const std::int32_t v : {r - 1, r, r + 1}) {
            values[b] = v;
            self(self, b + 1);
        }
    };
    try_from(try_from, 0);
    return least;
}

}  // namespace

class RdSearchTest : public QObject {
    Q_OBJECT

private slots:
    void ac_search_finds_the_least_cost_data();
    void ac_search_finds_the_least_cost();
    void dc_search_finds_the_least_cost_data();
    void dc_search_finds_the_least_cost();
};

void RdSearchTest::ac_search_finds_the_least_cost_data()
{
    QTest::addColumn<int>("nonzero");       // positions whose rounded value is not zero
    QTest::addColumn<double>("bit_price");
    QTest::addColumn<double>("largest");    // the largest coefficient, in quantiser steps
    QTest::addColumn<bool>("long_runs");    // zeros between the positions: 10 to 24, else any
    QTest::addColumn<bool>("last_at_63");
    QTest::addColumn<unsigned>("seed");
    QTest::newRow("three values, cheap bits") << 3 << 0.01 << 3.0 << false << false << 1u;
    QTest::newRow("four values, the encoder's price") << 4 << 0.06 << 4.0 << false << false << 2u;
    QTest::newRow("six values, dear bits") << 6 << 1.0 << 6.0 << false << false << 3u;
    QTest::newRow("six values near the barrier") << 6 << 0.06 << 1.8 << false << false << 4u;
    QTest::newRow("five values, very dear bits") << 5 << 4.0 << 16.0 << false << false << 5u;
    QTest::newRow("runs of sixteen and more") << 4 << 0.3 << 5.0 << true << false << 6u;
    QTest::newRow("the last value after runs of sixteen, dear bits")
        << 3 << 4.0 << 17.0 << true << false << 9u;
    QTest::newRow("the last value at 63") << 5 << 0.2 << 4.0 << false << true << 7u;
    QTest::newRow("one value") << 1 << 0.5 << 3.0 << false << false << 8u;
}

void RdSearchTest::ac_search_finds_the_least_cost()
{
    QFETCH(int, nonzero);
    QFETCH(double, bit_price);
    QFETCH(double, largest);
    QFETCH(bool, long_runs);
    QFETCH(bool, last_at_63);
    QFETCH(unsigned, seed);
    std::mt19937 random(seed);
    QString missed;  // the first trial whose block the search did not make at the least cost
    for (int trial = 0; trial < 400 && missed.isEmpty(); ++trial) {
        const AcCase block = random_ac_case(random, nonzero, bit_price, largest, long_runs, last_at_63);
        const std::int64_t found = searched_ac_cost(block);
        const std::int64_t least = least_ac_cost(block.coefficients.data(), block.rounded.data(), block.steps,
                                                 block.prices.ac, block.weight);
        if (found != least)
            missed = QStringLiteral("trial %1: the search's block costs %2, the least is %3").arg(trial).arg(found).arg(least);
    }
    QVERIFY2(missed.isEmpty(), qPrintable(missed));
}

void RdSearchTest::dc_search_finds_the_least_cost_data()
{
    QTest::addColumn<int>("blocks");
    QTest::addColumn<double>("bit_price");
    QTest::addColumn<int>("largest");  // the largest DC, in quantiser steps
    QTest::addColumn<bool>("at_halves");  // every DC halfway between two values: ties everywhere
    QTest::addColumn<unsigned>("seed");
    QTest::newRow("one block") << 1 << 0.06 << 20 << false << 11u;
    QTest::newRow("five blocks, cheap bits") << 5 << 0.01 << 20 << false << 12u;
    QTest::newRow("seven blocks, the encoder's price") << 7 << 0.06 << 6 << false << 13u;
    QTest::newRow("seven blocks, dear bits") << 7 << 2.0 << 6 << false << 14u;
    QTest::newRow("seven blocks, very dear bits, wide") << 7 << 8.0 << 60 << false << 15u;
    QTest::newRow("six blocks at halves") << 6 << 0.5 << 4 << true << 16u;
}

void RdSearchTest::dc_search_finds_the_least_cost()
{
    QFETCH(int, blocks);
    QFETCH(double, bit_price);
    QFETCH(int, largest);
    QFETCH(bool, at_halves);
    QFETCH(unsigned, seed);
    std::mt19937 random(seed);
    for (int trial = 0; trial < 300; ++trial) {
        const QuantSteps steps = random_steps(random, 24);
        const Prices prices = random_prices(random, bit_price);
        const std::int32_t divisor = steps.divisor[0];
        std::uniform_int_distribution<int> value(-largest * divisor, largest * divisor);
        std::uniform_int_distribution<int> whole(-largest, largest);
        std::vector<std::int16_t> dc(static_cast<std::size_t>(blocks));
        for (std::int16_t& d : dc)
            d = static_cast<std::int16_t>(at_halves ? whole(random) * divisor + divisor / 2 : value(random));

        std::vector<std::uint8_t> weights(dc.size());
        for (std::uint8_t& w : weights)  // the edge blocks of a picture count more
            w = static_cast<std::uint8_t>(random() % 4 == 0 ? partial_block_weight : unit_weight);
        const std::vector<std::int16_t> chosen = choose_dc(dc, weights, steps, prices.dc, nullptr);
        QCOMPARE(chosen.size(), dc.size());
        const std::int64_t found = dc_cost(std::vector<std::int32_t>(chosen.begin(), chosen.end()), dc, weights, steps, prices.dc);
        const std::int64_t least = least_dc_cost(dc, weights, steps, prices.dc);
        QVERIFY2(found == least, qPrintable(QStringLiteral("trial %1: the search's chain costs %2, the least is %3")
                                                .arg(trial)
                                                .arg(found)
                                                .arg(least)));
    }
}

QTEST_APPLESS_MAIN(RdSearchTest)
#include "rd_search_test.moc"
