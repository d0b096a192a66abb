#include "api/DateParsing.h"

#include <QTest>

#include <cmath>

using namespace quorvane;
using namespace Qt::Literals::StringLiterals;

namespace {

QString utcText(const std::optional<QDateTime>& dateTime)
{
    if (!dateTime)
        return u"<none>"_s;
    return dateTime->toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

class DatesTest : public QObject {
    Q_OBJECT
private slots:
    // Which of the two parsers takes a text ("fraction", "plain" or "none") and the instant it
    // reads as in UTC.
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("parser");
        QTest::addColumn<QString>("utc");

        QTest::newRow("milliseconds Z") << "2024-05-01T12:00:00.123Z"
                                        << "fraction"
                                        << "2024-05-01T12:00:00.123Z";
        QTest::newRow("whole seconds Z") << "2024-05-01T12:00:00Z"
                                         << "plain"
                                         << "2024-05-01T12:00:00.000Z";
        QTest::newRow("one digit") << "2024-05-01T12:00:00.5Z"
                                   << "fraction"
                                   << "2024-05-01T12:00:00.500Z";
        QTest::newRow("microseconds, offset +00:00") << "2024-05-01T12:00:00.123456+00:00"
                                                     << "fraction"
                                                     << "2024-05-01T12:00:00.123Z";
        QTest::newRow("nanoseconds truncated") << "2024-05-01T12:00:00.999999999Z"
                                               << "fraction"
                                               << "2024-05-01T12:00:00.999Z";
        QTest::newRow("positive offset") << "2024-05-01T12:00:00+02:00"
                                         << "plain"
                                         << "2024-05-01T10:00:00.000Z";
        QTest::newRow("negative offset with minutes") << "2024-05-01T12:00:00.250-05:30"
                                                      << "fraction"
                                                      << "2024-05-01T17:30:00.250Z";
        QTest::newRow("offset crosses midnight") << "2024-01-01T01:00:00+03:00"
                                                 << "plain"
                                                 << "2023-12-31T22:00:00.000Z";
        QTest::newRow("unknown local offset -00:00") << "2024-05-01T12:00:00-00:00"
                                                     << "plain"
                                                     << "2024-05-01T12:00:00.000Z";
        QTest::newRow("lower-case t and z") << "2024-05-01t12:00:00z"
                                            << "plain"
                                            << "2024-05-01T12:00:00.000Z";
        QTest::newRow("leap day") << "2024-02-29T23:59:59Z"
                                  << "plain"
                                  << "2024-02-29T23:59:59.000Z";
        QTest::newRow("leap day of 2000") << "2000-02-29T00:00:00Z"
                                          << "plain"
                                          << "2000-02-29T00:00:00.000Z";
        QTest::newRow("reference date") << "2001-01-01T00:00:00Z"
                                        << "plain"
                                        << "2001-01-01T00:00:00.000Z";
        QTest::newRow("before the epoch") << "1969-12-31T23:59:59.900Z"
                                          << "fraction"
                                          << "1969-12-31T23:59:59.900Z";

        QTest::newRow("date only") << "2024-05-01"
                                   << "none"
                                   << "";
        QTest::newRow("no zone") << "2024-05-01T12:00:00"
                                 << "none"
                                 << "";
        QTest::newRow("no zone with fraction") << "2024-05-01T12:00:00.123"
                                               << "none"
                                               << "";
        QTest::newRow("no seconds") << "2024-05-01T12:00Z"
                                    << "none"
                                    << "";
        QTest::newRow("blank instead of T") << "2024-05-01 12:00:00Z"
                                            << "none"
                                            << "";
        QTest::newRow("empty fraction") << "2024-05-01T12:00:00.Z"
                                        << "none"
                                        << "";
        QTest::newRow("comma fraction") << "2024-05-01T12:00:00,5Z"
                                        << "none"
                                        << "";
        QTest::newRow("offset without colon") << "2024-05-01T12:00:00+0200"
                                              << "none"
                                              << "";
        QTest::newRow("offset hours only") << "2024-05-01T12:00:00+02"
                                           << "none"
                                           << "";
        QTest::newRow("offset hour 24") << "2024-05-01T12:00:00+24:00"
                                        << "none"
                                        << "";
        QTest::newRow("offset minute 60") << "2024-05-01T12:00:00+01:60"
                                          << "none"
                                          << "";
        QTest::newRow("month 13") << "2024-13-01T00:00:00Z"
                                  << "none"
                                  << "";
        QTest::newRow("month 0") << "2024-00-01T00:00:00Z"
                                 << "none"
                                 << "";
        QTest::newRow("day 0") << "2024-05-00T00:00:00Z"
                               << "none"
                               << "";
        QTest::newRow("April 31") << "2024-04-31T00:00:00Z"
                                  << "none"
                                  << "";
        QTest::newRow("Feb 29 of a common year") << "2023-02-29T00:00:00Z"
                                                 << "none"
                                                 << "";
        QTest::newRow("Feb 29 of 1900") << "1900-02-29T00:00:00Z"
                                        << "none"
                                        << "";
        QTest::newRow("hour 24") << "2024-05-01T24:00:00Z"
                                 << "none"
                                 << "";
        QTest::newRow("minute 60") << "2024-05-01T12:60:00Z"
                                   << "none"
                                   << "";
        QTest::newRow("leap second") << "2016-12-31T23:59:60Z"
                                     << "none"
                                     << "";
        QTest::newRow("single-digit month") << "2024-5-01T12:00:00Z"
                                            << "none"
                                            << "";
        QTest::newRow("basic format") << "20240501T120000Z"
                                      << "none"
                                      << "";
        QTest::newRow("leading blank") << " 2024-05-01T12:00:00Z"
                                       << "none"
                                       << "";
        QTest::newRow("trailing blank") << "2024-05-01T12:00:00Z "
                                        << "none"
                                        << "";
        QTest::newRow("trailing text") << "2024-05-01T12:00:00Zjunk"
                                       << "none"
                                       << "";
        QTest::newRow("zone after offset") << "2024-05-01T12:00:00+02:00Z"
                                           << "none"
                                           << "";
        QTest::newRow("signed year") << "+2024-05-01T12:00:00Z"
                                     << "none"
                                     << "";
        QTest::newRow("week date") << "2024-W18-3T12:00:00Z"
                                   << "none"
                                   << "";
        QTest::newRow("full-width digits") << u"２０２４-05-01T12:00:00Z"_s << "none"
                                           << "";
        QTest::newRow("empty") << ""
                               << "none"
                               << "";
        QTest::newRow("just Z") << "Z"
                                << "none"
                                << "";
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, parser);
        QFETCH(QString, utc);

        const auto withFraction = parseInternetDateTimeWithFractionalSeconds(text);
        const auto plain = parseInternetDateTime(text);
        QCOMPARE(withFraction.has_value(), parser == "fraction"_L1);
        QCOMPARE(plain.has_value(), parser == "plain"_L1);

        const auto combined = parseISODate(text);
        QCOMPARE(combined.has_value(), parser != "none"_L1);
        if (combined) {
            QCOMPARE(utcText(combined), utc);
            QCOMPARE(combined->timeSpec(), Qt::UTC);
        }
    }

    void referenceDateSeconds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("seconds");
        QTest::newRow("reference date") << "2001-01-01T00:00:00Z" << 0.0;
        QTest::newRow("one minute later") << "2001-01-01T00:01:00Z" << 60.0;
        QTest::newRow("with milliseconds") << "2024-05-01T12:00:00.123Z" << 736257600.123;
        QTest::newRow("before the reference date") << "2000-12-31T23:59:59.5Z" << -0.5;
        QTest::newRow("the epoch") << "1970-01-01T00:00:00Z" << -978307200.0;
    }

    void referenceDateSeconds()
    {
        QFETCH(QString, text);
        QFETCH(double, seconds);
        const QDateTime date = *parseISODate(text);
        QCOMPARE(secondsSinceReferenceDate(date), seconds);
        const auto back = dateFromSecondsSinceReferenceDate(seconds);
        QVERIFY(back.has_value());
        QCOMPARE(*back, date);
    }

    // Whatever the service's date texts parse to must survive the cached form, so that one
    // unusual date does not make a whole cached list unreadable.
    void everyParsedDateConvertsBack_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("first day of year 0000") << "0000-01-01T00:00:00Z";
        QTest::newRow("year 0000 east of UTC") << "0000-01-01T00:00:00.001+23:59";
        QTest::newRow("last moment of 9999") << "9999-12-31T23:59:59.999Z";
        QTest::newRow("9999 west of UTC") << "9999-12-31T23:59:59.999-23:59";
    }

    void everyParsedDateConvertsBack()
    {
        QFETCH(QString, text);
        const QDateTime date = *parseISODate(text);
        const auto back = dateFromSecondsSinceReferenceDate(secondsSinceReferenceDate(date));
        QVERIFY(back.has_value());
        QCOMPARE(*back, date);
    }

    void referenceDateRefusesUnusableSeconds_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
        QTest::newRow("minus infinite") << -std::numeric_limits<double>::infinity();
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("1e300") << 1e300;
        QTest::newRow("-1e300") << -1e300;
        QTest::newRow("after year 9999") << 2.6e11;
    }

    void referenceDateRefusesUnusableSeconds()
    {
        QFETCH(double, seconds);
        QVERIFY(!dateFromSecondsSinceReferenceDate(seconds).has_value());
    }
};

QTEST_GUILESS_MAIN(DatesTest)
#include "test_api_dates.moc"
