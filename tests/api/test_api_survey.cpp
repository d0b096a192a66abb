/*
 * Checks how the survey models are read from JSON and written back to it. Reading rows start from
 * a well-formed reply, change one member through edited() and compare the text from decodeOutcome,
 * where an empty text means the decode succeeded and a failure is its kind followed by the
 * member's key. Writing is compared byte for byte with toJson(), so member order and escaping
 * count, and the written bytes are then decoded back to the same value. The tests share no state
 * and can run in any order.
 */
#include "api/SurveyModels.h"

#include "JsonTestHelpers.h"

#include <QTest>

using namespace quorvane;
using namespace quorvane::test;
using namespace Qt::Literals::StringLiterals;

class SurveyTest : public QObject {
    Q_OBJECT
private slots:
    void statusReading_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("as sent") << "question"
                                 << "\"Is this useful?\""
                                 << "";
        // The reply has no such member to begin with, so this row adds one, with a nested value,
        // that the model does not know.
        QTest::newRow("extra members") << "variant"
                                       << "{\"a\": [true]}"
                                       << "";
        // A key left out gives keyNotFound, while a key holding null gives valueNotFound, as the
        // question row below shows.
        QTest::newRow("without days_since_signup") << "days_since_signup"
                                                   << "<absent>"
                                                   << "keyNotFound days_since_signup";
        QTest::newRow("without should_show") << "should_show"
                                             << "<absent>"
                                             << "keyNotFound should_show";
        QTest::newRow("question null") << "question"
                                       << "null"
                                       << "valueNotFound question";
        QTest::newRow("should_show a text") << "should_show"
                                            << "\"true\""
                                            << "typeMismatch should_show";
        // 1.5 is a JSON number, so its type is accepted and the missing whole value is what fails.
        // The quoted 2 in the next row already fails on its type, as text is not converted to a
        // number.
        QTest::newRow("attempt_number fractional") << "attempt_number"
                                                   << "1.5"
                                                   << "dataCorrupted attempt_number";
        QTest::newRow("attempt_number a text") << "attempt_number"
                                               << "\"2\""
                                               << "typeMismatch attempt_number";
    }

    void statusReading()
    {
        QFETCH(QString, path);
        QFETCH(QString, value);
        QFETCH(QString, outcome);
        const QJsonObject reply{{"should_show"_L1, true},
                                {"question"_L1, "Would you recommend us?"_L1},
                                {"attempt_number"_L1, 2},
                                {"days_since_signup"_L1, 14}};
        const QByteArray body = bytesOf(edited(reply, path, value));
        QCOMPARE(decodeOutcome<SurveyStatus>(body), outcome);
        // An empty outcome only proves that the decode succeeded. This row also checks that the
        // unknown member left the four known values as they were.
        if (QByteArray(QTest::currentDataTag()) == "extra members")
            QCOMPARE(decodeJson<SurveyStatus>(body),
                     (SurveyStatus{true, u"Would you recommend us?"_s, 2, 14}));
    }

    void statusWritesInFieldOrder()
    {
        // 9000000000 is above 4294967295, the largest 32-bit value, so a narrower
        // days_since_signup would break both comparisons. It must also come out in plain digits,
        // not with an exponent.
        const SurveyStatus status{false, u"Q?"_s, 3, 9000000000};
        QCOMPARE(status.toJson(),
                 QByteArray(R"({"should_show":false,"question":"Q?","attempt_number":3,)"
                            R"("days_since_signup":9000000000})"));
        QCOMPARE(decodeJson<SurveyStatus>(status.toJson()), status);
    }

    void requestWriting_data()
    {
        QTest::addColumn<SurveySubmitRequest>("request");
        QTest::addColumn<QByteArray>("json");
        // std::nullopt drops the key altogether, while the empty text in the next row is still an
        // answer and is written as "".
        QTest::newRow("no feedback text") << SurveySubmitRequest{u"yes"_s, std::nullopt, u"linux"_s}
                                          << QByteArray(R"({"answer":"yes","platform":"linux"})");
        QTest::newRow("empty feedback text")
            << SurveySubmitRequest{u"no"_s, u""_s, u"linux"_s}
            << QByteArray(R"({"answer":"no","feedback_text":"","platform":"linux"})");
        // The quote, backslash, newline, tab and U+0001 are escaped, but the dash is written as
        // its own three UTF-8 bytes, e2 80 93.
        QTest::newRow("escaped")
            << SurveySubmitRequest{u"yes"_s, u"say \"hi\"\\\n\t\u0001 – ok"_s, u"linux"_s}
            << QByteArray("{\"answer\":\"yes\",\"feedback_text\":\"say \\\"hi\\\"\\\\\\n\\t"
                          "\\u0001 \xe2\x80\x93 ok\",\"platform\":\"linux\"}");
    }

    void requestWriting()
    {
        QFETCH(SurveySubmitRequest, request);
        QFETCH(QByteArray, json);
        QCOMPARE(request.toJson(), json);
        // What we write is what any JSON reader gets back.
        QCOMPARE(decodeJson<SurveySubmitRequest>(request.toJson()), request);
    }

    void requestReading()
    {
        // A missing key and an explicit null both read as std::nullopt, so a null that was read
        // would be written back as no key at all.
        QCOMPARE(
            decodeJson<SurveySubmitRequest>(R"({"answer":"yes","platform":"linux"})").feedback_text,
            std::nullopt);
        QCOMPARE(decodeJson<SurveySubmitRequest>(
                     R"({"answer":"yes","feedback_text":null,"platform":"linux"})")
                     .feedback_text,
                 std::nullopt);
        // Only the feedback text may be absent; a request without its platform is refused.
        QCOMPARE(decodeOutcome<SurveySubmitRequest>(R"({"answer":"yes"})"),
                 u"keyNotFound platform"_s);
    }

    void submitResponse()
    {
        QCOMPARE(decodeJson<SurveySubmitResponse>(R"({"permanently_completed": false})")
                     .permanently_completed,
                 false);
        QCOMPARE(decodeJson<SurveySubmitResponse>(R"({"permanently_completed": true, "x": 1})")
                     .permanently_completed,
                 true);
        QCOMPARE(decodeOutcome<SurveySubmitResponse>("{}"), u"keyNotFound permanently_completed"_s);
        // The number 0 is not taken for false.
        QCOMPARE(decodeOutcome<SurveySubmitResponse>(R"({"permanently_completed": 0})"),
                 u"typeMismatch permanently_completed"_s);
        QCOMPARE(SurveySubmitResponse{true}.toJson(),
                 QByteArray(R"({"permanently_completed":true})"));
    }
};

// No window is needed here, so the test runs on a QCoreApplication and works without a display.
QTEST_GUILESS_MAIN(SurveyTest)
#include "test_api_survey.moc"
