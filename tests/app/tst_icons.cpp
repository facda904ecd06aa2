/*
 * Checks the icon images built into the resource file. After zurazi_images_init, each of the
 * fourteen system icons must load as a 256 by 256 indexed-colour image. No two may look the same
 * once shrunk to the 36 by 36 size the system list uses.
 */
#include "images/zurazi_images.h"

#include <QImage>
#include <QtTest>

class TestIcons : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void icon_data();
    void icon();
    void icons_differ();
};

static const char *const icon_names[] = {"n64", "msx", "nes", "ngp", "pce", "fc", "gb",
                                         "gg", "md", "sfc", "sms", "dump", "gba", "wsc"};

void TestIcons::initTestCase()
{
    zurazi_images_init();
    zurazi_images_init(); // a second call is harmless
}

void TestIcons::icon_data()
{
    QTest::addColumn<QString>("path");
    for (const char *name : icon_names)
        QTest::newRow(name) << QString(":/images/%1.png").arg(name);
}

void TestIcons::icon()
{
    QFETCH(QString, path);
    QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path));
    QCOMPARE(image.size(), QSize(256, 256));
    QCOMPARE(image.format(), QImage::Format_Indexed8);
}

void TestIcons::icons_differ()
{
    QSet<QByteArray> seen;
    for (const char *name : icon_names) {
        // Converting to 32-bit RGB gives every image the same byte layout, so raw bytes compare
        // directly; equal bytes would mean two icons look alike in the list.
        const QImage small = QImage(QString(":/images/%1.png").arg(name)).scaled(36, 36).convertToFormat(QImage::Format_RGB32);
        const QByteArray pixels(reinterpret_cast<const char *>(small.constBits()), int(small.sizeInBytes()));
        QVERIFY2(!seen.contains(pixels), name);
        seen.insert(pixels);
    }
}

QTEST_APPLESS_MAIN(TestIcons)
#include "tst_icons.moc"
