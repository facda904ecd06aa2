/*
 * Checks that the About dialog keeps its fixed contents. It must have the right window title and
 * parent, and an untitled group box whose layout stacks four labels in a set order. The heading,
 * notice and description texts must match. The support label's link text and target must both be
 * the shared forum address, and the label must open that link itself.
 */
#include "app/tab_about.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>
#include <QtTest>

class TestAbout : public QObject
{
    Q_OBJECT

private slots:
    void contents();
};

void TestAbout::contents()
{
    QWidget parent;
    TabAbout about(&parent);
    QCOMPARE(about.windowTitle(), QString("About"));
    QCOMPARE(about.parentWidget(), &parent);
    QCOMPARE(about.group_box->title(), QString());

    // Top to bottom: title, notice, support link, description.
    const QLabel *order[] = {about.title_label, about.notice_label, about.support_label, about.description_label};
    // Exactly four items, so no spacer or extra widget sits between the labels checked below.
    QCOMPARE(about.group_layout->count(), 4);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(about.group_layout->itemAt(i)->widget(), order[i]);

    QCOMPARE(about.title_label->text(), QString("Brimlox Client 2021\n"));
    // A single newline means the notice spans exactly two lines.
    QCOMPARE(about.notice_label->text().count('\n'), 1);
    QVERIFY(about.notice_label->text().contains("Orvane development"));
    const QString address = QString::fromLatin1(support_forum_address);
    QCOMPARE(about.support_label->text(), QString("Support BBS : <a href=\"%1\">%1</a>").arg(address));
    QVERIFY(about.support_label->openExternalLinks());
    QVERIFY(about.description_label->text().startsWith("This program and device, called set, enables to:\n"));
    QVERIFY(about.description_label->text().endsWith("  (rewritable cartridge required).\n"));
    QVERIFY(about.findChildren<QAbstractButton *>().isEmpty()); // closed by its frame or Escape only
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
