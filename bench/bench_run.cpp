// Benchmarks of the real generation path against the raw ODBC limit.
//   bench_run gen FILE N                       write a star-schema script of N inserts
//   bench_run tool|raw SOURCE USER PASSWORD FILE  run it; prints "seconds peak_rss_kb cpu_seconds" (raw: and calls)
//   bench_run rawmt ...                        the raw loop in a process that has started a thread
//   (bench_raw runs the raw loop, also N lines per call, in a process without Qt)
//   bench_run probe|probeall SOURCE USER PASSWORD TABLE
//                                              time one existence probe (row-limited, or reading all);
//                                              prints "seconds rss_growth_kb"
//   bench_run sql SOURCE USER PASSWORD STATEMENT  run one statement and commit
//   bench_run startup N                        time start-up to a shown window with N system data sources
#include "RawLoop.h"
#include "app/Prompter.h"
#include "app/Startup.h"
#include "app/frmDBGeneration.h"
#include "db/Connection.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QTimer>
#include <QLineEdit>
#include <QPushButton>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

long peakRssKb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

double cpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

long currentRssKb() {
    std::ifstream f("/proc/self/statm");
    long pages = 0, resident = 0;
    f >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int gen(const char* path, long n) {
    std::mt19937 rng(20261213);
    const char* products[] = {"Espresso", "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e", "O'Brien's tea", "Stra\xC3\x9F" "e mix",
                              "\xE6\x97\xA5\xE6\x9C\xAC\xE8\x8C\xB6"};
    std::ofstream out(path, std::ios::binary);
    auto line = [&](const std::string& s) { out << s << "\r\n"; };
    line("-- Benchmark star schema");
    line("-- $CRW Sales_fact");
    line("create table Salesdim1 (id integer primary key, name varchar(80))");
    line("create table Salesdim2 (id integer primary key, city varchar(80))");
    line("create table Salesdim3 (id integer primary key, day varchar(20))");
    line("create table Salesdim4 (id integer primary key, channel varchar(20))");
    line("create table Sales_fact (d1 integer, d2 integer, d3 integer, d4 integer, units integer, "
         "note varchar(120))");
    for (long i = 0; i < n; ++i) {
        if (i % 1000 == 0) line("-- block " + std::to_string(i / 1000));
        const char* p = products[rng() % 5];
        std::string note = std::string(p);
        std::string quoted;
        for (char c : note) {
            quoted += c;
            if (c == '\'') quoted += '\'';
        }
        line("insert into Sales_fact values (" + std::to_string(rng() % 100) + ", " + std::to_string(rng() % 50) +
             ", " + std::to_string(rng() % 365) + ", " + std::to_string(rng() % 4) + ", " +
             std::to_string(rng() % 1000) + ", 'sold ''" + quoted + "'' #" + std::to_string(i) + "')");
    }
    return 0;
}

class AutoPrompter final : public Prompter {
public:
    QStringList titles;
    Answer ask(QWidget*, const QString& title, const QString& prompt, Buttons b) override {
        titles << title;
        if (title != "Database Successful") std::fprintf(stderr, "prompt: %s\n", qPrintable(prompt));
        return b == Buttons::Ok ? Answer::Ok : Answer::Yes;
    }
};

int tool(int argc, char** argv, const std::string& source, const std::string& user, const std::string& pw,
         const char* path) {
    prepareProcess();
    QApplication app(argc, argv);
    AutoPrompter prompter;
    frmDBGeneration w(QString::fromLocal8Bit(path), dbgen::createOdbcConnection, prompter);
    w.show();
    if (!user.empty()) {
        w.cmbDB->setCurrentIndex(2);
        emit w.cmbDB->activated(2);
        w.txtUserID->setText(QString::fromStdString(user));
        w.txtPassword->setText(QString::fromStdString(pw));
    }
    w.txtODBC->setEditText(QString::fromStdString(source));
    QCoreApplication::processEvents();
    const auto t0 = Clock::now();
    const double cpu0 = cpuSeconds();
    w.cmdOK->click();
    // The run works on its own thread; the window is idle again when it is over.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!w.isRunning()) loop.quit();
    });
    poll.start(1);
    loop.exec();
    const double s = secondsSince(t0);
    std::printf("%.4f %ld %.4f\n", s, peakRssKb(), cpuSeconds() - cpu0);
    return prompter.titles == QStringList{"Database Successful"} ? 0 : 1;
}

int sql(const std::string& source, const std::string& user, const std::string& pw, const std::string& text) {
    auto c = dbgen::createOdbcConnection();
    c->Open(source, user, pw);
    c->BeginTrans();
    c->Execute(text);
    c->CommitTrans();
    c->Close();
    return 0;
}

int probe(const std::string& source, const std::string& user, const std::string& pw, const std::string& table,
          dbgen::RowLimit limit) {
    auto c = dbgen::createOdbcConnection();
    c->Open(source, user, pw);
    c->BeginTrans();
    const long before = currentRssKb();
    const auto t0 = Clock::now();
    c->Execute("select * from " + table, limit);
    const double s = secondsSince(t0);
    const long after = currentRssKb();
    c->RollbackTrans();
    c->Close();
    std::printf("%.4f %ld\n", s, after - before);
    return 0;
}

int startup(int argc, char** argv, long n) {
    char tmpl[] = "/tmp/dbgen-bench-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    std::ofstream(dir + "/odbcinst.ini") << "";
    std::ofstream ini(dir + "/odbc.ini");
    for (long i = 0; i < n; ++i)
        ini << "[warehouse_" << i << "]\nDriver=/nonexistent/driver.so\nDatabase=/tmp/x" << i << ".db\n\n";
    ini.close();
    setenv("ODBCSYSINI", dir.c_str(), 1);
    const auto t0 = Clock::now();
    prepareProcess();
    QApplication app(argc, argv);
    AutoPrompter prompter;
    frmDBGeneration w(QString(), dbgen::createOdbcConnection, prompter);
    w.show();
    QCoreApplication::processEvents();
    const double s = secondsSince(t0);
    std::printf("%.4f %d\n", s, w.txtODBC->count());
    std::remove((dir + "/odbc.ini").c_str());
    std::remove((dir + "/odbcinst.ini").c_str());
    rmdir(dir.c_str());
    return w.txtODBC->count() == n ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "gen" && argc == 4) return gen(argv[2], std::atol(argv[3]));
        if (mode == "raw" && argc == 6) return rawLoop(argv[2], argv[3], argv[4], argv[5], 1);
        if (mode == "tool" && argc == 6) return tool(argc, argv, argv[2], argv[3], argv[4], argv[5]);
        if (mode == "rawmt" && argc == 6) {
            // glibc makes every lock atomic once a process has had a second thread, as
            // every Qt GUI process has (raster painting pool, X event reader).
            std::thread([] {}).join();
            return rawLoop(argv[2], argv[3], argv[4], argv[5], 1);
        }
        if (mode == "probe" && argc == 6) return probe(argv[2], argv[3], argv[4], argv[5], dbgen::RowLimit::One);
        if (mode == "probeall" && argc == 6) return probe(argv[2], argv[3], argv[4], argv[5], dbgen::RowLimit::All);
        if (mode == "sql" && argc == 6) return sql(argv[2], argv[3], argv[4], argv[5]);
        if (mode == "startup" && argc == 3) return startup(argc, argv, std::atol(argv[2]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: see the top of bench_run.cpp\n");
    return 2;
}
