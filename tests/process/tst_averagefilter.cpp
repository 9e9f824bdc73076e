/*
 * Feeds sample sequences to TAverageFilter and checks the mean that each Add returns, along with
 * the sample count, the window length and the flag SampleTaken reports. The table-driven test sets
 * a window, adds the samples one after another and compares the collected means bit for bit. The
 * remaining tests cover what the table cannot show: a filter that was never configured, and what
 * Reset, a new window, a window of 0 and a NaN do to samples already stored. Each test builds its
 * own filter, so no state passes between them.
 */
#include "process/AverageFilter.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The mean must be the exact float the 32-bit accumulation gives, so compare bit patterns.
quint32 Bits(float value) {
    // Copying the bytes reads the pattern without breaking the aliasing rules. Comparing patterns
    // is stricter than ==: 0 and -0 differ here.
    quint32 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

QString Show(const QList<float>& values) {
    QStringList texts;
    for (float v : values) {
        // Nine significant digits tell any two different floats apart, so a failure message shows
        // even a last-bit difference.
        texts << QString::number(double(v), 'g', 9);
    }
    return texts.join(", ");
}

} // namespace

class TestAverageFilter : public QObject {
    Q_OBJECT

private slots:
    void means_data();
    void means();
    void initialState();
    void windowZeroStoresNothing();
    void resetKeepsWindow();
    void setWindowStartsAgain();
    void sampleTaken_data();
    void sampleTaken();
    void nanSampleSpoilsMeanUntilOverwritten();
};

void TestAverageFilter::means_data() {
    QTest::addColumn<uint>("window");
    QTest::addColumn<QList<float>>("samples");
    QTest::addColumn<QList<float>>("means");

    // The fourth sample replaces the oldest: (13 + 11 + 12) / 3 = 12, then 14 replaces 11 and
    // gives 13.
    QTest::newRow("window 3, 10..14")
        << 3u << QList<float>{10, 11, 12, 13, 14} << QList<float>{10, 10.5f, 11, 12, 13};
    QTest::newRow("window 1 passes every input")
        << 1u << QList<float>{1.25f, -7, 0, 1e30f, 3.1f} << QList<float>{1.25f, -7, 0, 1e30f, 3.1f};
    QTest::newRow("window 0 passes every input")
        << 0u << QList<float>{1.25f, -7, 0, 1e30f, 3.1f} << QList<float>{1.25f, -7, 0, 1e30f, 3.1f};
    QTest::newRow("window 2 wraps twice")
        << 2u << QList<float>{2, 4, 6, 8, 10, 12} << QList<float>{2, 3, 5, 7, 9, 11};
    // The divisor is the number of samples held, not the window: (1 + 2 + 6) / 3 = 3, where
    // dividing by 4 would give 2.25.
    QTest::newRow("window 4, fewer samples than the window")
        << 4u << QList<float>{1, 2, 6} << QList<float>{1, 1.5f, 3};
    // Float sum 16777216 + 1 = 16777216 (the 1 is lost), + 1 again lost: 16777216 / 3 rounds to
    // 5592405.5. A double sum would give 16777218 / 3 = 5592406.
    QTest::newRow("32-bit accumulation loses small addends")
        << 3u << QList<float>{16777216, 1, 1} << QList<float>{16777216, 8388608, 5592405.5f};
    // After the wrap the large sample sits in slot 0 and is added first, so both ones are lost;
    // summing oldest first (1 + 1 + 16777216 = 16777218) would give 5592406.
    QTest::newRow("sum runs in slot order, not age order")
        << 3u << QList<float>{1, 1, 1, 16777216} << QList<float>{1, 1, 1, 5592405.5f};
    QTest::newRow("0.1 three times")
        << 3u << QList<float>{0.1f, 0.1f, 0.1f} << QList<float>{0.1f, 0.1f, 0.1f};
    // The third sample overwrites the first, so the sum is again -5 + 5. The expected zero is
    // positive, and the bit comparison insists on that sign.
    QTest::newRow("negative and positive cancel")
        << 2u << QList<float>{-5, 5, -5} << QList<float>{-5, 0, 0};
}

void TestAverageFilter::means() {
    QFETCH(uint, window);
    QFETCH(QList<float>, samples);
    QFETCH(QList<float>, means);

    TAverageFilter filter;
    filter.SetWindow(window);
    QList<float> results;
    for (float x : samples) {
        results << filter.Add(x);
    }
    bool same = results.size() == means.size();
    // Starting from the size check keeps means[i] in range, and the loop stops at the first
    // difference.
    for (int i = 0; same && i < results.size(); ++i) {
        same = Bits(results[i]) == Bits(means[i]);
    }
    QVERIFY2(same, qPrintable("got " + Show(results) + ", expected " + Show(means)));
    // The count stops growing at the window length, and is 0 for window 0 however many samples
    // were added.
    QCOMPARE(filter.SampleCount(), std::size_t(qMin<qsizetype>(samples.size(), window)));
}

void TestAverageFilter::initialState() {
    const TAverageFilter filter;
    QCOMPARE(filter.WindowLength(), 0u);
    QCOMPARE(filter.SampleTaken(), false);
    QCOMPARE(filter.SampleCount(), std::size_t(0));

    // A filter never given a window does not filter.
    TAverageFilter fresh;
    QCOMPARE(fresh.Add(42.5f), 42.5f);
    QCOMPARE(fresh.Add(-1.0f), -1.0f);
}

void TestAverageFilter::windowZeroStoresNothing() {
    TAverageFilter filter;
    // A sample is stored first, so that switching to window 0 has something to discard.
    filter.SetWindow(3);
    filter.Add(100);
    filter.SetWindow(0);
    for (float x : {1.0f, 2.0f, 3.0f, 4.0f}) {
        QCOMPARE(filter.Add(x), x);
        QCOMPARE(filter.SampleCount(), std::size_t(0));
        // SampleTaken tells that Add was called since the last restart, not that anything is
        // stored: here it is true while the count is 0.
        QVERIFY(filter.SampleTaken());
    }
}

void TestAverageFilter::resetKeepsWindow() {
    TAverageFilter filter;
    filter.SetWindow(3);
    filter.Add(1);
    filter.Add(2);
    filter.Add(3);
    filter.Reset();
    QCOMPARE(filter.WindowLength(), 3u);
    QCOMPARE(filter.SampleCount(), std::size_t(0));
    QCOMPARE(filter.SampleTaken(), false);
    QCOMPARE(filter.Add(20), 20.0f);
    // The window is still 3 and the next slot started again at 0: 20, 30, 40, then 50 replaces 20.
    QCOMPARE(filter.Add(30), 25.0f);
    QCOMPARE(filter.Add(40), 30.0f);
    // 50 lands in slot 0: (50 + 30 + 40) / 3 = 40.
    QCOMPARE(filter.Add(50), 40.0f);
}

void TestAverageFilter::setWindowStartsAgain() {
    TAverageFilter filter;
    filter.SetWindow(2);
    filter.Add(10);
    filter.Add(20);
    filter.Add(30); // next slot is now 1
    filter.SetWindow(3);
    QCOMPARE(filter.WindowLength(), 3u);
    QCOMPARE(filter.SampleCount(), std::size_t(0));
    QCOMPARE(filter.Add(6), 6.0f);
    QCOMPARE(filter.Add(9), 7.5f);
    QCOMPARE(filter.Add(12), 9.0f);
    // Had the position stayed at 1, this sample would overwrite another slot. From slot 0 it gives
    // (0 + 9 + 12) / 3 = 7.
    QCOMPARE(filter.Add(0), 7.0f); // replaces 6, the oldest
}

void TestAverageFilter::sampleTaken_data() {
    QTest::addColumn<uint>("window");
    QTest::newRow("window 0") << 0u;
    QTest::newRow("window 1") << 1u;
    QTest::newRow("window 5") << 5u;
}

void TestAverageFilter::sampleTaken() {
    QFETCH(uint, window);
    TAverageFilter filter;
    filter.SetWindow(window);
    QCOMPARE(filter.SampleTaken(), false);
    filter.Add(1);
    QCOMPARE(filter.SampleTaken(), true);
    filter.Add(2);
    QCOMPARE(filter.SampleTaken(), true);
    filter.Reset();
    QCOMPARE(filter.SampleTaken(), false);
    filter.Add(3);
    QCOMPARE(filter.SampleTaken(), true);
    // Setting the same length again is still a restart and clears the flag.
    filter.SetWindow(window);
    QCOMPARE(filter.SampleTaken(), false);
}

void TestAverageFilter::nanSampleSpoilsMeanUntilOverwritten() {
    TAverageFilter filter;
    filter.SetWindow(2);
    QCOMPARE(filter.Add(4), 4.0f);
    QVERIFY(std::isnan(filter.Add(std::numeric_limits<float>::quiet_NaN())));
    QVERIFY(std::isnan(filter.Add(6)));
    // 8 overwrites the NaN, leaving (8 + 6) / 2 = 7. This holds because the slots are summed
    // afresh; a running total would stay NaN for good.
    QCOMPARE(filter.Add(8), 7.0f);
}

QTEST_APPLESS_MAIN(TestAverageFilter)
#include "tst_averagefilter.moc"
