// SPDX-License-Identifier: MIT
#include "HttpsChild.h"

#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using namespace Qt::StringLiterals;

// The helper program on its own: what it refuses before any request goes out.
class HttpsHelperTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row after the first two starts from one valid request and breaks a single thing in it,
    // so a refusal can be traced to that thing.
    void helperRefusesWhatItCannotRead_data()
    {
        const QJsonObject valid{{u"url"_s, u"https://127.0.0.1:1/"_s},
                                {u"headers"_s, QJsonArray()},
                                {u"transferTimeoutMs"_s, 1000},
                                {u"overallTimeoutMs"_s, 1000},
                                {u"maxBody"_s, 10}};
        // An undefined value removes the key instead of storing it; this is how the "no timeout"
        // row loses overallTimeoutMs while the rest stays valid.
        const auto with = [&valid](const QString &key, const QJsonValue &value) {
            QJsonObject changed = valid;
            if (value.isUndefined())
                changed.remove(key);
            else
                changed.insert(key, value);
            return QJsonDocument(changed).toJson(QJsonDocument::Compact);
        };
        // The method is set along with the body, so that only the body's encoding can be at fault.
        const auto posted = [&valid](const QString &body) {
            QJsonObject changed = valid;
            changed.insert(u"method"_s, u"POST"_s);
            changed.insert(u"body"_s, body);
            return QJsonDocument(changed).toJson(QJsonDocument::Compact);
        };
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("GET https://127.0.0.1:1/");
        QTest::newRow("a file") << with(u"url"_s, u"file:///etc/passwd"_s);
        QTest::newRow("no timeout") << with(u"overallTimeoutMs"_s, QJsonValue(QJsonValue::Undefined));
        QTest::newRow("negative bound") << with(u"maxBody"_s, -1);
        // The one header is an array holding a name but no value.
        QTest::newRow("header not a pair") << with(u"headers"_s, QJsonArray{QJsonArray{u"A"_s}});
        QTest::newRow("certificate not PEM") << with(u"caCertificates"_s, QJsonArray{u"nonsense"_s});
        QTest::newRow("certificate not text") << with(u"caCertificates"_s, QJsonArray{1});
        QTest::newRow("a method of neither kind") << with(u"method"_s, u"PUT"_s);
        // "e30=" is proper Base64 for "{}", so the encoding is no reason to refuse; what is wrong
        // is a body without the POST method.
        QTest::newRow("a GET with a body") << with(u"body"_s, u"e30="_s);
        // Braces are outside the Base64 alphabet, so this body cannot be decoded.
        QTest::newRow("a body not in Base64") << posted(u"{}"_s);
    }

    void helperRefusesWhatItCannotRead()
    {
        QFETCH(QByteArray, input);
        QProcess helper;
        helper.start(*HttpsChild::helper());
        QVERIFY(helper.waitForStarted());
        helper.write(input);
        // Closing the channel gives the helper its end of input. Without it a helper reading to
        // the end would wait on, above all in the "nothing" row, where no byte is sent.
        helper.closeWriteChannel();
        QVERIFY(helper.waitForFinished(20000));
        // A refusal is exit code 2 with nothing at all on standard output, the same for every row.
        QCOMPARE(helper.exitCode(), 2);
        QCOMPARE(helper.readAllStandardOutput(), QByteArray());
    }
};

QUOTAGLASS_REGISTER_TEST(HttpsHelperTest)
#include "HttpsHelperTest.moc"
