/*
 * Checks the release notes of TFmHistorie twice: as a plain list of lines and as the text its
 * dialog shows. The first test walks the list like a small parser that expects a heading, then
 * changes, then a separator, and collects the versions for the order checks. The second shows one
 * dialog repeatedly and compares its memo, read block by block, with the same list.
 */
#include "app/historie.h"

#include <QClipboard>
#include <QDate>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QVersionNumber>
#include <gtest/gtest.h>

namespace {

// Matches a line such as "01.02.2020  Version 3.05", with two blanks after the date. It checks the
// shape only: "99.99.2020" would pass here and is caught by the isValid check on the parsed date.
const QRegularExpression kHeading(QStringLiteral(R"(^(\d\d\.\d\d\.\d{4})  Version (\d\.\d\d)$)"));

bool istAenderung(const QString& zeile)
{
    // The length check rejects a bare "+ " or "- " without any text behind it.
    return (zeile.startsWith(QLatin1String("+ ")) || zeile.startsWith(QLatin1String("- "))) && zeile.size() > 2;
}

// The memo's lines, one per text block.
QStringList memoZeilen(const QPlainTextEdit& memo)
{
    QStringList zeilen;
    for (QTextBlock block = memo.document()->begin(); block.isValid(); block = block.next())
        zeilen << block.text();
    return zeilen;
}

}  // namespace

TEST(HistorieTest, NotesHaveTheirFormNewestFirst)
{
    const QStringList& zeilen = TFmHistorie::notizen();
    // The total agrees with the counts checked at the end: 19 headings, 18 separators and 70
    // changes make 107 lines.
    ASSERT_EQ(zeilen.size(), 107);

    struct Version {
        QDate datum;
        QVersionNumber nummer;
        int aenderungen = 0;
    };
    QList<Version> versionen;
    int trenner = 0;
    // True at the start and after each separator. The first line must therefore be a heading,
    // which guarantees that versionen is not empty when last() is called in the other branches.
    // Two separators in a row fail because the second is no heading.
    bool erwarteUeberschrift = true;
    for (qsizetype i = 0; i < zeilen.size(); ++i) {
        const QString& zeile = zeilen[i];
        SCOPED_TRACE(QStringLiteral("line %1: \"%2\"").arg(i + 1).arg(zeile).toStdString());
        if (erwarteUeberschrift) {
            const QRegularExpressionMatch m = kHeading.match(zeile);
            ASSERT_TRUE(m.hasMatch());
            const QDate datum = QDate::fromString(m.captured(1), QStringLiteral("dd.MM.yyyy"));
            ASSERT_TRUE(datum.isValid());
            versionen.append({datum, QVersionNumber::fromString(m.captured(2)), 0});
            erwarteUeberschrift = false;
        } else if (zeile == QLatin1String(" ")) {
            // A separator follows at least one change and precedes a heading.
            ASSERT_GT(versionen.last().aenderungen, 0);
            ++trenner;
            erwarteUeberschrift = true;
        } else {
            ASSERT_TRUE(istAenderung(zeile));
            ++versionen.last().aenderungen;
        }
    }

    EXPECT_FALSE(erwarteUeberschrift) << "a separator after the last version";
    EXPECT_TRUE(istAenderung(zeilen.last()));
    ASSERT_EQ(versionen.size(), 19);
    EXPECT_EQ(trenner, 18);
    int aenderungen = 0;
    for (const Version& v : versionen)
        aenderungen += v.aenderungen;
    EXPECT_EQ(aenderungen, 70);

    EXPECT_EQ(versionen.first().nummer, QVersionNumber(3, 22));
    for (qsizetype i = 1; i < versionen.size(); ++i) {
        SCOPED_TRACE(versionen[i].nummer.toString().toStdString());
        // QVersionNumber compares segment by segment, as numbers. Both comparisons are strict, so
        // two versions with the same number or the same date fail too.
        EXPECT_GT(versionen[i - 1].nummer, versionen[i].nummer);
        EXPECT_GT(versionen[i - 1].datum, versionen[i].datum);
    }
}

TEST(HistorieTest, ShowingTwiceShowsTheNotesOnceReadOnly)
{
    TFmHistorie historie;
    EXPECT_EQ(historie.windowTitle(), "Historie");
    EXPECT_EQ(historie.btnZurueck->text(), "Zurück");
    EXPECT_TRUE(historie.memHistorie->isReadOnly());
    EXPECT_EQ(historie.memHistorie->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    // The second pass uses the same dialog object, so notes appended on each showing would appear
    // twice in the memo.
    for (int mal = 1; mal <= 2; ++mal) {
        SCOPED_TRACE(mal);
        historie.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&historie));
        EXPECT_EQ(memoZeilen(*historie.memHistorie), TFmHistorie::notizen());
        // The newest version is in view.
        EXPECT_EQ(historie.memHistorie->textCursor().blockNumber(), 0);

        // Typing and pasting change nothing.
        historie.memHistorie->setFocus();
        QTest::keyClicks(historie.memHistorie, QStringLiteral("xyz"));
        QTest::keyClick(historie.memHistorie, Qt::Key_Backspace);
        QTest::keyClick(historie.memHistorie, Qt::Key_Delete);
        QTest::keyClick(historie.memHistorie, Qt::Key_Return);
        // Gives paste() something to insert; with an empty clipboard the unchanged memo would
        // prove nothing.
        QGuiApplication::clipboard()->setText(QStringLiteral("eingefügt"));
        historie.memHistorie->paste();
        EXPECT_EQ(memoZeilen(*historie.memHistorie), TFmHistorie::notizen());

        historie.btnZurueck->click();
        EXPECT_FALSE(historie.isVisible());
        EXPECT_EQ(historie.result(), QDialog::Rejected);
    }

    // Written again over whatever the memo holds.
    historie.memHistorie->setPlainText(QStringLiteral("fremd"));
    historie.WriteHistorie();
    EXPECT_EQ(memoZeilen(*historie.memHistorie), TFmHistorie::notizen());
}
