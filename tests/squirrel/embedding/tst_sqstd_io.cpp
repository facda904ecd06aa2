// Script files from disk through sqstd_loadfile/sqstd_dofile (missing files, syntax and runtime errors with
// the handlers' output, encodings), and the io library's file objects as scripts use them.

#include "vm_fixture.h"

#include <QtTest>

// Each test writes its script or data into a fresh temporary directory, runs it through the io
// library and compares the result, the last error, the handlers' recorded lines and the stack
// height.
class TestSqstdIo : public QObject {
    Q_OBJECT

private slots:
    void init();
    void dofile_runs_with_the_given_this();
    void dofile_missing_file();
    void dofile_syntax_error_data();
    void dofile_syntax_error();
    void dofile_runtime_error();
    void dofile_needs_an_environment();
    void script_dofile_reports_and_raises();
    void source_encodings_data();
    void source_encodings();
    void bytecode_is_refused();
    void file_objects_data();
    void file_objects();
    void createfile_wraps_a_host_stream();

private:
    QString write_file(const QString &name, const QByteArray &bytes);
    QStringList error_lines(const ScriptVm &vm) const;

    // Created again by init, so each test function and each data row starts with an empty
    // directory.
    QScopedPointer<QTemporaryDir> _dir;
};

void TestSqstdIo::init()
{
    // Qt Test calls init before every test function and before every data row, which discards the
    // previous directory.
    _dir.reset(new QTemporaryDir);
    QVERIFY(_dir->isValid());
}

QString TestSqstdIo::write_file(const QString &name, const QByteArray &bytes)
{
    // Returns an empty string if opening or writing fails; callers do not check it, so a failed
    // write shows up later as a failed dofile.
    QString path = _dir->filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QString();
    return path;
}

QStringList TestSqstdIo::error_lines(const ScriptVm &vm) const
{
    QStringList lines;
    for (const PrintCall &c : vm.capture.errors)
        lines << QString::fromStdString(c.text);
    return lines;
}

void TestSqstdIo::dofile_runs_with_the_given_this()
{
    ScriptVm vm;
    // The loader skips a first line starting with #!, and the script reads offset from whatever
    // table it runs with as this.
    QString path = write_file("ok.nut", "#!/usr/bin/env sq\nreturn this.offset + 1;\n");
    sq_newtable(vm.v);
    sq_pushstring(vm.v, "offset", -1);
    sq_pushinteger(vm.v, 9);
    sq_newslot(vm.v, -3, SQFalse);
    // The table on top is used as this; with the result requested, the stack holds the table and 9
    // + 1 = 10.
    QVERIFY(SQ_SUCCEEDED(sqstd_dofile(vm.v, path.toUtf8().constData(), SQTrue, SQTrue)));
    QCOMPARE(sq_gettop(vm.v), SQInteger(2));
    SQInteger n = 0;
    QVERIFY(SQ_SUCCEEDED(sq_getinteger(vm.v, -1, &n)));
    QCOMPARE(n, SQInteger(10));

    sq_pop(vm.v, 1);
    // Without a result requested, nothing is pushed, so the table stays alone on the stack.
    QVERIFY(SQ_SUCCEEDED(sqstd_dofile(vm.v, path.toUtf8().constData(), SQFalse, SQTrue)));
    QCOMPARE(sq_gettop(vm.v), SQInteger(1));
    QCOMPARE(sq_gettype(vm.v, 1), OT_TABLE);
    QVERIFY(vm.capture.errors.empty());
}

void TestSqstdIo::dofile_missing_file()
{
    ScriptVm vm;
    sq_pushroottable(vm.v);
    QByteArray path = _dir->filePath("absent.nut").toUtf8();
    // A file that cannot be opened fails with this message but makes no call to the error
    // function, and the root table stays on the stack.
    QVERIFY(SQ_FAILED(sqstd_dofile(vm.v, path.constData(), SQTrue, SQTrue)));
    QCOMPARE(vm.last_error(), std::string("cannot open the file"));
    QVERIFY(vm.capture.errors.empty());
    QCOMPARE(sq_gettop(vm.v), SQInteger(1));
    // sqstd_loadfile also pushes nothing when it fails.
    QVERIFY(SQ_FAILED(sqstd_loadfile(vm.v, path.constData(), SQTrue)));
    QCOMPARE(sq_gettop(vm.v), SQInteger(1));
}

void TestSqstdIo::dofile_syntax_error_data()
{
    QTest::addColumn<bool>("printerror");
    QTest::newRow("printerror") << true;
    QTest::newRow("quiet") << false;
}

void TestSqstdIo::dofile_syntax_error()
{
    QFETCH(bool, printerror);

    ScriptVm vm;
    QString path = write_file("bad.nut", "print(\"never\");\nlocal x = (1 + 2;\n");
    sq_pushroottable(vm.v);
    // The row decides whether the compile error reaches the error function; last_error is set
    // either way.
    QVERIFY(SQ_FAILED(sqstd_dofile(vm.v, path.toUtf8().constData(), SQTrue, printerror ? SQTrue : SQFalse)));
    QCOMPARE(vm.last_error(), std::string("expected ')'"));
    QStringList expected;
    if (printerror)
        expected << path + " line = (2) column = (18) : error expected ')'\n";
    QCOMPARE(error_lines(vm), expected);
    QVERIFY(vm.capture.prints.empty());
    QCOMPARE(sq_gettop(vm.v), SQInteger(1));
}

void TestSqstdIo::dofile_runtime_error()
{
    ScriptVm vm;
    QString path = write_file("fails.nut",
                              "function lookup(key) {\n"
                              "\tlocal t = {};\n"
                              "\treturn t[key];\n"
                              "}\n"
                              "print(\"ran\\n\");\n"
                              "lookup(\"x\");\n");
    sq_pushroottable(vm.v);
    QVERIFY(SQ_FAILED(sqstd_dofile(vm.v, path.toUtf8().constData(), SQTrue, SQTrue)));
    QCOMPARE(vm.last_error(), std::string("the index 'x' does not exist"));
    // The dump has the same shape as a buffer's: lookup's frame with t, key and this, then main's
    // frame with vargv and this.
    const QStringList expected = {
        "\nAN ERROR HAS OCCURED [the index 'x' does not exist]\n",
        "\nCALLSTACK\n",
        "*FUNCTION [lookup()] " + path + " line [3]\n",
        "*FUNCTION [main()] " + path + " line [6]\n",
        "\nLOCALS\n",
        "[t] TABLE\n",
        "[key] \"x\"\n",
        "[this] TABLE\n",
        "[vargv] ARRAY\n",
        "[this] TABLE\n",
    };
    QCOMPARE(error_lines(vm), expected);
    // The print ran before the failure, so its output is kept.
    QCOMPARE(QString::fromStdString(vm.capture.printed()), QString("ran\n"));
    QCOMPARE(sq_gettop(vm.v), SQInteger(1));
}

void TestSqstdIo::dofile_needs_an_environment()
{
    ScriptVm vm;
    QString path = write_file("ok.nut", "return 1;");
    // With nothing on the stack to serve as this, the call fails and leaves the stack empty.
    QVERIFY(SQ_FAILED(sqstd_dofile(vm.v, path.toUtf8().constData(), SQTrue, SQTrue)));
    QCOMPARE(vm.last_error(), std::string("environment table expected"));
    QCOMPARE(sq_gettop(vm.v), SQInteger(0));
}

// dofile() runs the file in a call of its own that reports errors, so an error inside it is dumped even
// when the calling script catches it.
void TestSqstdIo::script_dofile_reports_and_raises()
{
    ScriptVm vm(true);
    QString path = write_file("inner.nut", "throw \"inner failure\";\n");
    sq_pushroottable(vm.v);
    sq_pushstring(vm.v, "inner_path", -1);
    sq_pushstring(vm.v, path.toUtf8().constData(), -1);
    sq_newslot(vm.v, -3, SQFalse);
    sq_pop(vm.v, 1);
    // inner_path is set as a global so the script can pass it to dofile; the catch turns the
    // raised error into the returned string.
    QCOMPARE(vm.run_string("try { dofile(inner_path); } catch (e) { return \"caught \" + e; } return \"no\";"),
             std::string("caught inner failure"));
    QStringList lines = error_lines(vm);
    QVERIFY(!lines.isEmpty());
    QCOMPARE(lines.first(), QString("\nAN ERROR HAS OCCURED [inner failure]\n"));
    QVERIFY(lines.contains("*FUNCTION [main()] " + path + " line [1]\n"));
}

void TestSqstdIo::source_encodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("result");

    const QString text = QString::fromUtf8("Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x8e\xae");
    const QString source = "return \"" + text + "\";";
    // Builds UTF-16 copies of the source in both byte orders: after a two-byte prefix, each QChar,
    // one UTF-16 code unit, is written low byte first for le and high byte first for be.
    QByteArray le("\xff\xfe", 2);
    QByteArray be("\xfe\xff", 2);
    for (QChar c : source) {
        ushort u = c.unicode();
        le.append(char(u & 0xFF)).append(char(u >> 8));
        be.append(char(u >> 8)).append(char(u & 0xFF));
    }
    QTest::newRow("UTF-8") << source.toUtf8() << text;
    QTest::newRow("UTF-8 with mark") << QByteArray("\xef\xbb\xbf") + source.toUtf8() << text;
    QTest::newRow("UTF-16LE") << le << text;
    QTest::newRow("UTF-16BE") << be << text;
    QTest::newRow("#! line") << QByteArray("#!/usr/bin/sq\nreturn \"ok\";") << "ok";
    QTest::newRow("CRLF lines") << QByteArray("local a = \"o\";\r\nreturn a + \"k\";\r\n") << "ok";
    // Both an empty file and the one-byte file load and run, and neither returns a value, so the
    // result is null.
    QTest::newRow("empty file") << QByteArray() << "null";
    QTest::newRow("one byte") << QByteArray("1") << "null";
}

void TestSqstdIo::source_encodings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, result);

    ScriptVm vm;
    QString path = write_file("enc.nut", bytes);
    sq_pushroottable(vm.v);
    QString got;
    // With SQFalse the handler stays quiet, and a failed load shows up as "<error>", which no row
    // expects.
    if (SQ_SUCCEEDED(sqstd_dofile(vm.v, path.toUtf8().constData(), SQTrue, SQFalse))) {
        got = sq_gettype(vm.v, -1) == OT_NULL ? QString("null") : QString::fromStdString(vm.top_string());
    } else {
        got = "<error>";
    }
    QCOMPARE(got, result);
}

void TestSqstdIo::bytecode_is_refused()
{
    ScriptVm vm;
    // The explicit length makes sure all six bytes of both literal pieces are written; the loader
    // refuses the file before anything is compiled.
    QString path = write_file("code.cnut", QByteArray("\xfa\xfa" "RIQS", 6));
    QVERIFY(SQ_FAILED(sqstd_loadfile(vm.v, path.toUtf8().constData(), SQTrue)));
    QCOMPARE(vm.last_error(), std::string("bytecode files are not supported"));
    QCOMPARE(sq_gettop(vm.v), SQInteger(0));
}

void TestSqstdIo::file_objects_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("result");

    // 0x1234 is written as a 'w' value and read back from offset 0, giving 4660.
    QTest::newRow("write and read back")
        << "local f = file(dir + \"/a.bin\", \"wb+\"); f.writen(0x1234, 'w'); f.seek(0);"
           "local r = f.readn('w'); f.close(); return r;"
        << "4660";
    // Closing twice does not fail; it is tell on the closed file that raises the error.
    QTest::newRow("closed file") << "local f = file(dir + \"/a.bin\", \"wb\"); f.close(); f.close(); f.tell();"
                                 << "the stream is invalid";
    QTest::newRow("clone refused") << "local f = file(dir + \"/a.bin\", \"wb\"); local g = clone f;"
                                   << "this object cannot be cloned";
    // Closing stdout does not invalidate it, so flush still returns 1.
    QTest::newRow("stdout is borrowed") << "stdout.close(); return stdout.flush();" << "1";
    QTest::newRow("no constructor run") << "file.instance().len();" << "the stream is invalid";
    QTest::newRow("path only") << "file(dir + \"/a.bin\");" << "wrong number of parameters";
    QTest::newRow("wrong parameter") << "file(1, 2);" << "wrong parameter";
    QTest::newRow("write to read-only") << "local f = file(dir + \"/a.bin\", \"wb\"); f.close();"
                                           "f = file(dir + \"/a.bin\", \"rb\"); f.writen(1, 'b');"
                                        << "io error";
    // Right after writing one byte, eos returns 1; after seek(0) it returns null.
    QTest::newRow("eos") << "local f = file(dir + \"/a.bin\", \"wb+\"); f.writen(1, 'b'); local e1 = f.eos();"
                            "f.seek(0); return e1 + \" \" + (f.eos() == null);"
                         << "1 true";
    QTest::newRow("bad origin") << "local f = file(dir + \"/a.bin\", \"wb\"); f.seek(0, 'x');" << "invalid origin";
    QTest::newRow("readblob") << "local f = file(dir + \"/a.bin\", \"wb+\"); f.readblob(1);"
                              << "readblob needs the blob library, which is not available";
    QTest::newRow("writeblob") << "stdout.writeblob(stdout);" << "invalid parameter";
    QTest::newRow("writeclosuretofile")
        << "writeclosuretofile(dir + \"/c.cnut\", function() {});"
        << "writeclosuretofile: bytecode serialisation is not supported";
    QTest::newRow("stream base class") << "return typeof stdin + \" \" + (stdout instanceof stream);" << "file true";
}

void TestSqstdIo::file_objects()
{
    QFETCH(QString, script);
    QFETCH(QString, result);

    ScriptVm vm(true);
    sq_pushroottable(vm.v);
    sq_pushstring(vm.v, "dir", -1);
    sq_pushstring(vm.v, _dir->path().toUtf8().constData(), -1);
    sq_newslot(vm.v, -3, SQFalse);
    sq_pop(vm.v, 1);
    QString got;
    // A successful run is judged by its returned value converted to a string; a failed one by the
    // last error.
    if (SQ_SUCCEEDED(vm.run(script.toUtf8().constData(), SQFalse))) {
        got = QString::fromStdString(vm.top_string());
        sq_pop(vm.v, 1);
    } else {
        got = QString::fromStdString(vm.last_error());
    }
    QCOMPARE(got, result);
    // No row, including the writeclosuretofile one, may leave c.cnut behind.
    QVERIFY(!QFile::exists(_dir->filePath("c.cnut")));
}

void TestSqstdIo::createfile_wraps_a_host_stream()
{
    ScriptVm vm(true);
    FILE *stream = tmpfile();
    QVERIFY(stream);
    // SQFalse means the instance does not close the stream; the read after collection and the
    // fclose at the end depend on that.
    QVERIFY(SQ_SUCCEEDED(sqstd_createfile(vm.v, stream, SQFalse)));
    QCOMPARE(sq_gettop(vm.v), SQInteger(1));
    SQFILE back = nullptr;
    QVERIFY(SQ_SUCCEEDED(sqstd_getfile(vm.v, -1, &back)));
    QCOMPARE(back, static_cast<SQFILE>(stream));

    // The script writes through it; the host still owns the stream after the instance is gone.
    sq_pushroottable(vm.v);
    sq_pushstring(vm.v, "host_file", -1);
    sq_push(vm.v, 1);
    sq_newslot(vm.v, -3, SQFalse);
    // Clearing the stack leaves the global as the only reference, which the script then sets to
    // null before the collection.
    sq_settop(vm.v, 0);
    QVERIFY(SQ_SUCCEEDED(vm.run("host_file.writen('h', 'b'); host_file.writen('i', 'b'); host_file = null;")));
    sq_settop(vm.v, 0);
    sq_collectgarbage(vm.v);
    // The writes left the position at the end, so rewinding is needed before the bytes can be read
    // back.
    rewind(stream);
    char text[3] = {};
    QCOMPARE(fread(text, 1, 2, stream), size_t(2));
    QCOMPARE(QByteArray(text), QByteArray("hi"));
    fclose(stream);

    sq_pushinteger(vm.v, 1);
    // Any value that is not a file instance fails with "not a file".
    QVERIFY(SQ_FAILED(sqstd_getfile(vm.v, -1, &back)));
    QCOMPARE(vm.last_error(), std::string("not a file"));
}

QTEST_APPLESS_MAIN(TestSqstdIo)
#include "tst_sqstd_io.moc"
