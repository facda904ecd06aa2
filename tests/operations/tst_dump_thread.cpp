/*
 * Runs DumpThread against a fake cartridge and records what it emits through WorkerLog. init gives
 * each test a fresh temporary directory with the target game.sfc. prepare sets the worker's file,
 * size and the fake init and read callbacks before the run. Tests compare the event list, the
 * calls the cartridge saw, and the file on disk. The file holds either the whole image or the
 * user's previous content.
 */
#include "fake_driver.h"
#include "test_files.h"
#include "worker_log.h"

#include "operations/dump_thread.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Bytes per read: 0x8000 is 32768.
constexpr int chunk_bytes = 0x8000;

} // namespace

class TestDumpThread : public QObject {
    Q_OBJECT

private:
    // Replaced in every init, so each test starts in an empty directory, and the previous one is
    // deleted.
    std::unique_ptr<QTemporaryDir> dir_;
    QString target_;

    // Must run before WorkerLog starts the worker. It also gives the fake cartridge a handle on
    // this worker.
    void prepare(DumpThread &dumper, int rom_size)
    {
        dumper.file_name = target_;
        dumper.rom_size = rom_size;
        dumper.rom_init = fake::init;
        dumper.rom_read = fake::read;
        fake::cart().worker = &dumper;
    }

private slots:
    void init()
    {
        fake::reset();
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        target_ = dir_->filePath("game.sfc");
    }

    void writes_the_image_data()
    {
        QTest::addColumn<int>("rom_size");
        QTest::addColumn<int>("memory_size");
        // Exactly four chunks: four reads and 131072 bytes written.
        QTest::newRow("four chunks") << 4 * chunk_bytes << 4 * chunk_bytes;
        // A size that is not whole chunks: the last read is a whole chunk into room for it, the file
        // gets only the size.
        QTest::newRow("part of a chunk at the end") << 40000 << 2 * chunk_bytes;
    }
    void writes_the_image()
    {
        QFETCH(int, rom_size);
        QFETCH(int, memory_size);
        fake::cart().memory = fake::pattern(memory_size);
        // The expected file is only the first rom_size bytes of the cartridge memory.
        const QByteArray image = fake::cart().memory.left(rom_size);
        DumpThread dumper;
        prepare(dumper, rom_size);
        WorkerLog log(dumper);
        log.run_to_end();

        // On success the order is the start line, one progress per chunk, the finish message, and
        // the save message with size and CRC. Then come the final progress and status 1.
        QStringList expected{"ok Start dump rom to file:" + target_};
        expected << chunk_progress(rom_size, rom_size, chunk_bytes);
        expected << "msg Dump finished."
                 << QStringLiteral("msg Save file %1 Bytes(CRC32:0x%2)").arg(rom_size).arg(shown_crc(image))
                 << "progress 1/1"
                 << "status 1";
        QCOMPARE(log.events, expected);
        QCOMPARE(log.statuses.count(), 1);
        QCOMPARE(file_content(target_), image);
        QStringList calls{"init"};
        // One init, then one whole-chunk read per offset. For 40000 bytes that is reads at 0 and
        // 32768.
        for (int offset = 0; offset < rom_size; offset += chunk_bytes)
            calls << QStringLiteral("read %1 %2").arg(offset).arg(chunk_bytes);
        QCOMPARE(fake::cart().calls, calls);
    }

    void crc_is_shown_without_leading_zeros()
    {
        int seed = 1;
        // Tries seeds until the CRC text is shorter than 8 digits, so the leading hex digit is a
        // zero. The save line must show the same short form.
        while (shown_crc(fake::pattern(chunk_bytes, seed)).size() == 8)
            ++seed;
        fake::cart().memory = fake::pattern(chunk_bytes, seed);
        DumpThread dumper;
        prepare(dumper, chunk_bytes);
        WorkerLog log(dumper);
        log.run_to_end();
        QVERIFY(log.lines().contains(QStringLiteral("msg Save file %1 Bytes(CRC32:0x%2)")
                                         .arg(chunk_bytes)
                                         .arg(shown_crc(fake::cart().memory))));
    }

    void refuses_to_start_data()
    {
        QTest::addColumn<QString>("init");
        QTest::addColumn<bool>("has_read");
        QTest::addColumn<int>("rom_size");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("init_called");
        const QStringList not_supported{"err Not support now."};
        // Missing callbacks are refused before anything else, even when the size is 0, and init is
        // never called.
        QTest::newRow("no init") << "none" << true << chunk_bytes << not_supported << false;
        QTest::newRow("no read") << "chunk" << false << chunk_bytes << not_supported << false;
        QTest::newRow("no read, size 0") << "chunk" << false << 0 << not_supported << false;
        // A zero size is refused before init is called.
        QTest::newRow("size 0") << "chunk" << true << 0 << QStringList{"err Error rom size."} << false;
        // An init result of 0 or below is refused after init has run once.
        QTest::newRow("init 0") << "zero" << true << chunk_bytes << QStringList{"err Device init error."} << true;
        QTest::newRow("init negative") << "negative" << true << chunk_bytes << QStringList{"err Device init error."}
                                       << true;
        // The size of a page without a getter: it must not reach the allocation.
        QTest::newRow("size -1") << "chunk" << true << -1
                                 << QStringList{"ok Start dump rom to file:TARGET", "err client init error."}
                                 << true;
    }
    void refuses_to_start()
    {
        QFETCH(QString, init);
        QFETCH(bool, has_read);
        QFETCH(int, rom_size);
        QFETCH(QStringList, lines);
        QFETCH(bool, init_called);
        fake::cart().memory = fake::pattern(chunk_bytes);
        DumpThread dumper;
        prepare(dumper, rom_size);
        dumper.rom_init = fake::init_named(init);
        dumper.rom_read = has_read ? fake::read : nullptr;
        WorkerLog log(dumper);
        log.run_to_end();

        lines.replaceInStrings("TARGET", target_); // the data rows come before init() makes the file
        // Every refusal ends the same way, with progress 1/1 and status 0.
        QCOMPARE(log.events, lines + QStringList({"progress 1/1", "status 0"}));
        QCOMPARE(fake::cart().calls, init_called ? QStringList{"init"} : QStringList());
        // No refusal creates the target file.
        QVERIFY(!QFile::exists(target_));
    }

    void short_read_keeps_the_old_file_data()
    {
        QTest::addColumn<int>("short_at");
        QTest::addColumn<bool>("nothing");
        // short_at is the offset of the chunk that comes back short. The "nothing delivered" row
        // makes every read empty, so the failure is at offset 0.
        QTest::newRow("first chunk short") << 0 << false;
        QTest::newRow("third chunk short") << 2 * chunk_bytes << false;
        QTest::newRow("nothing delivered") << -1 << true;
    }
    void short_read_keeps_the_old_file()
    {
        QFETCH(int, short_at);
        QFETCH(bool, nothing);
        put_file(target_, "old save of the user");
        fake::cart().memory = fake::pattern(4 * chunk_bytes);
        fake::cart().short_read_at = short_at;
        fake::cart().reads_deliver_nothing = nothing;
        DumpThread dumper;
        prepare(dumper, 4 * chunk_bytes);
        WorkerLog log(dumper);
        log.run_to_end();

        // The error line and the progress before it stop at the offset of the failed chunk.
        const int failed_at = nothing ? 0 : short_at;
        QStringList expected{"ok Start dump rom to file:" + target_};
        expected << chunk_progress(failed_at, 4 * chunk_bytes, chunk_bytes);
        expected << QStringLiteral("err Read error : %1").arg(failed_at) << "progress 1/1"
                 << "status 0";
        QCOMPARE(log.events, expected);
        // Calls are init, the good reads and the failed read. For example, a short third chunk
        // gives 1 + 2 + 1 = 4.
        QCOMPARE(fake::cart().calls.size(), 1 + failed_at / chunk_bytes + 1); // no read after the failure
        // The file is only written after the whole image is read, so a failed read leaves the old
        // content untouched.
        QCOMPARE(file_content(target_), QByteArray("old save of the user"));
    }

    void cancel_after_a_chunk_ends_without_a_line()
    {
        fake::cart().memory = fake::pattern(4 * chunk_bytes);
        // The cancel comes with the second call. The calls are init and two reads, and progress
        // reaches two chunks.
        fake::cart().cancel_at_call = 2;
        DumpThread dumper;
        prepare(dumper, 4 * chunk_bytes);
        WorkerLog log(dumper);
        log.run_to_end();

        // A cancel emits no err or msg line, only the closing progress and status 0, and no file
        // is created.
        const QStringList expected{"ok Start dump rom to file:" + target_,
                                   "progress 0/1",
                                   QStringLiteral("progress %1/%2").arg(chunk_bytes).arg(4 * chunk_bytes),
                                   QStringLiteral("progress %1/%2").arg(2 * chunk_bytes).arg(4 * chunk_bytes),
                                   "progress 1/1",
                                   "status 0"};
        QCOMPARE(log.events, expected);
        QCOMPARE(fake::cart().calls.size(), 3);
        QVERIFY(!QFile::exists(target_));
    }

    // Cancel reaches every worker; a click from before this run must not stop it.
    void an_earlier_cancel_is_forgotten()
    {
        fake::cart().memory = fake::pattern(2 * chunk_bytes);
        DumpThread dumper;
        prepare(dumper, 2 * chunk_bytes);
        // The cancel comes before the run. The run still ends with status 1 and the full image.
        dumper.canceled();
        WorkerLog log(dumper);
        log.run_to_end();
        QCOMPARE(log.events.last(), QStringLiteral("status 1"));
        QCOMPARE(file_content(target_), fake::cart().memory);
    }

    void write_failure_keeps_the_old_file()
    {
        put_file(target_, "old image");
        fake::cart().memory = fake::pattern(4 * chunk_bytes);
        DumpThread dumper;
        prepare(dumper, 4 * chunk_bytes);
        WorkerLog log(dumper);
        {
            // The limit ends with this block, so the reads and checks that follow are not limited.
            const FileSizeLimit limit(1000); // the disk fills up part-way through the file
            log.run_to_end();
        }
        // The write error follows "Dump finished.": the whole image is read before writing starts.
        QCOMPARE(log.lines().mid(1),
                 (QStringList{"msg Dump finished.", "err Can not write file :" + target_}));
        QCOMPARE(log.events.mid(log.events.size() - 2), (QStringList{"progress 1/1", "status 0"}));
        QCOMPARE(file_content(target_), QByteArray("old image"));
        // Only the old file remains: the failed write left no temporary file in the directory.
        QCOMPARE(dir_entries(dir_->path()), QStringList{"game.sfc"});
    }

    void file_names_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("written");
        // A 259-character path is written, while 260 characters is refused with a write error.
        QTest::newRow("259 characters") << 259 << true;
        QTest::newRow("260 characters") << 260 << false;
    }
    void file_names()
    {
        QFETCH(int, length);
        QFETCH(bool, written);
        target_ = path_of_length(dir_->path(), length);
        fake::cart().memory = fake::pattern(chunk_bytes);
        DumpThread dumper;
        prepare(dumper, chunk_bytes);
        WorkerLog log(dumper);
        log.run_to_end();
        QCOMPARE(QFile::exists(target_), written);
        // Status 1 goes with a written file and status 0 with a refused one.
        QCOMPARE(log.events.last(), QStringLiteral("status %1").arg(int(written)));
        if (!written)
            QCOMPARE(log.lines().last(), "err Can not write file :" + target_);
    }

    void a_directory_is_not_written()
    {
        // A directory already holds the target name, so the write must fail.
        QVERIFY(QDir(dir_->path()).mkdir("game.sfc"));
        fake::cart().memory = fake::pattern(chunk_bytes);
        DumpThread dumper;
        prepare(dumper, chunk_bytes);
        WorkerLog log(dumper);
        log.run_to_end();
        QCOMPARE(log.lines().last(), "err Can not write file :" + target_);
        QCOMPARE(log.events.last(), QStringLiteral("status 0"));
    }

    // The console shows rich text: a name must not turn into markup.
    void file_name_is_escaped_in_lines()
    {
        target_ = dir_->filePath("<b>a&b<i>.sfc");
        fake::cart().memory = fake::pattern(chunk_bytes);
        DumpThread dumper;
        prepare(dumper, chunk_bytes);
        WorkerLog log(dumper);
        log.run_to_end();
        // The console line escapes &, < and > as entities, while the file on disk keeps the raw
        // name.
        QCOMPARE(log.lines().first(),
                 "ok Start dump rom to file:" + dir_->filePath("&lt;b&gt;a&amp;b&lt;i&gt;.sfc"));
        QCOMPARE(file_content(target_), fake::cart().memory);
    }
};

QTEST_GUILESS_MAIN(TestDumpThread)
#include "tst_dump_thread.moc"
