/*
 * Runs the full cost calculation against one customer database and reports what each step wrote.
 * calc takes the database lock and opens a working and a monitoring attachment. It runs each step
 * of cost::fullCalculation on the working attachment, while ProgressWatch, on a thread of its own,
 * polls the monitoring tables through the second attachment to draw progress. The rows each step
 * wrote are measured from the working attachment's record counters before and after it. Step
 * totals and product unit costs go into two history tables, which the next run reads for its
 * progress totals and for the report's cost changes.
 */
#include "tools/calc.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#include "cost/calculation_steps.h"
#include "db/connection.h"
#include "db/database_lock.h"
#include "db/error.h"
#include "db/query.h"
#include "tools/calc_report.h"
#include "tools/db_tool.h"

namespace tarvento::tools {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kHistoryTable = "CALC_STEP_HISTORY";
constexpr const char* kProductHistoryTable = "CALC_PRODUCT_HISTORY";
// At most this many product cost changes are listed in the report.
constexpr std::size_t kChangesShown = 20;

// Rows one table had written by the working attachment.
struct Written {
    std::int64_t inserted = 0;
    std::int64_t updated = 0;
    std::int64_t deleted = 0;
    std::int64_t total() const { return inserted + updated + deleted; }
};
using TableWrites = std::map<std::string, Written>;

// The user tables' record counters of one attachment. The system tables are left out: the
// engine writes them for its own bookkeeping, not for the calculation.
constexpr const char* kTableStats =
    "select trim(t.MON$TABLE_NAME) as TABELA, r.MON$RECORD_INSERTS as INSERIDAS, "
    "r.MON$RECORD_UPDATES as ALTERADAS, r.MON$RECORD_DELETES as EXCLUIDAS "
    "from MON$ATTACHMENTS a join MON$TABLE_STATS t on t.MON$STAT_ID = a.MON$STAT_ID "
    "join MON$RECORD_STATS r on r.MON$STAT_ID = t.MON$RECORD_STAT_ID "
    "where a.MON$ATTACHMENT_ID = :ATTACHMENT and t.MON$STAT_GROUP = 1 "
    "and t.MON$TABLE_NAME not starting with 'RDB$' and t.MON$TABLE_NAME not starting with 'MON$'";

// Every statement outside a scope runs in a transaction of its own, so each read sees a fresh
// snapshot of the monitoring tables.
TableWrites tableWrites(db::Connection& c, std::int64_t attachment) {
    db::Query q(c, kTableStats);
    q.setParam("ATTACHMENT", attachment);
    q.open();
    TableWrites writes;
    for (; !q.eof(); q.next()) {
        // Rows with the same table name are added together into one entry.
        Written& w = writes[q.field("TABELA").asString()];
        w.inserted += q.field("INSERIDAS").asInteger();
        w.updated += q.field("ALTERADAS").asInteger();
        w.deleted += q.field("EXCLUIDAS").asInteger();
    }
    return writes;
}

// Sums all three counters over every table; both the step row counts and the progress bar are
// differences of this value.
std::int64_t totalOf(const TableWrites& writes) {
    std::int64_t total = 0;
    for (const auto& [table, w] : writes)
        total += w.total();
    return total;
}

// Tables missing from before count from zero. Tables only in before, and tables whose counters did
// not change, are left out. For example, after {A: 5 inserted} and before {A: 3 inserted} gives
// {A: 2 inserted}.
TableWrites difference(const TableWrites& after, const TableWrites& before) {
    TableWrites d;
    for (const auto& [table, w] : after) {
        Written b;
        if (auto it = before.find(table); it != before.end())
            b = it->second;
        const Written delta{w.inserted - b.inserted, w.updated - b.updated, w.deleted - b.deleted};
        if (delta.total() != 0)
            d[table] = delta;
    }
    return d;
}

// Returns the id of this connection's attachment, which selects its counters in MON$ATTACHMENTS.
std::int64_t currentAttachment(db::Connection& c) {
    db::Query q(c, "select CURRENT_CONNECTION as ID from RDB$DATABASE");
    q.open();
    return q.field("ID").asInteger();
}

// The customer database file in a local folder, found whatever the letter case of the name,
// as the server finds it.
fs::path localDatabase(const fs::path& folder, const std::string& name) {
    const std::string fileName = name + ".FDB";
    std::error_code ec;
    // The exact name is tried first; the folder is scanned only when that file is missing.
    if (fs::exists(folder / fileName, ec))
        return folder / fileName;
    const auto upper = [](std::string s) {
        for (char& ch : s)
            if (ch >= 'a' && ch <= 'z')
                ch = static_cast<char>(ch - 'a' + 'A');
        return s;
    };
    std::vector<fs::path> found;
    // A folder that cannot be read stops the scan through ec and ends in the does-not-exist error
    // instead of an exception from the iterator.
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        if (upper(it->path().filename().string()) == upper(fileName))
            found.push_back(it->path());
    if (found.empty())
        throw ToolError("the database " + (folder / fileName).string() + " does not exist");
    // When several names differ only by case, the smallest path wins, so the choice does not
    // depend on directory order.
    return *std::min_element(found.begin(), found.end());
}

db::ConnectionParams connectionParams(const CalcOptions& o) {
    db::ConnectionParams p{{"DriverID", "FB"}, {"CharacterSet", "WIN1252"}};
    // The Firebird client's own variables give the user and password for a server.
    const char* user = std::getenv("ISC_USER");
    // An unset or empty ISC_USER falls back to SYSDBA; the password is set only when ISC_PASSWORD
    // is non-empty.
    p.set("User_Name", user && *user ? user : "SYSDBA");
    if (const char* password = std::getenv("ISC_PASSWORD"); password && *password)
        p.set("Password", password);
    if (o.server.empty()) {
        p.set("Database", localDatabase(o.folder, o.name).string());
    } else {
        p.set("Server", o.server);
        if (!o.port.empty())
            p.set("Port", o.port);
        // For a server the path is passed as written, because the case-insensitive search only
        // works on a folder this process can list.
        p.set("Database", (o.folder / (o.name + ".FDB")).string());
    }
    return p;
}

// Takes the first CUSTOCOMPLEMENTOS row by id. A missing row or a null value stops the run; calc
// calls this only when --dias was not given.
int workingDays(db::Connection& c) {
    db::Query q(c,
                "select first 1 DIASUTEIS_CUSTOCOMPLEMENTOS as DIAS from CUSTOCOMPLEMENTOS "
                "order by ID_CUSTOCOMPLEMENTOS");
    q.open();
    if (q.eof() || q.field("DIAS").isNull())
        throw ToolError(
            "no working days: CUSTOCOMPLEMENTOS has no DIASUTEIS_CUSTOCOMPLEMENTOS; pass --dias N");
    return static_cast<int>(q.field("DIAS").asInteger());
}

// Looks the name up in the system catalog; it must match the stored name exactly, so the
// upper-case history names are passed as they are stored.
bool tableExists(db::Connection& c, const char* table) {
    db::Query q(c, "select 1 from RDB$RELATIONS where RDB$RELATION_NAME = :NOME");
    q.setParam("NOME", std::string(table));
    q.open();
    return !q.eof();
}

// Rows each step wrote in the previous run, by event.
std::map<std::string, std::int64_t> previousRun(db::Connection& c) {
    std::map<std::string, std::int64_t> rows;
    // Before the first saved run the table does not exist, so no step gets a total and the bars
    // show question marks.
    if (!tableExists(c, kHistoryTable))
        return rows;
    db::Query q(c, std::string("select STEP_EVENT, ROWS_WRITTEN from ") + kHistoryTable);
    q.open();
    for (; !q.eof(); q.next())
        rows[q.field("STEP_EVENT").asString()] = q.field("ROWS_WRITTEN").asInteger();
    return rows;
}

// The product rows of the cost table, in the order of their identities.
std::vector<ProductCost> productCosts(db::Connection& c) {
    db::Query q(
        c,
        "select IDENTIFICADOR_CUSTO, DESC_CUSTO, VLRTMATPRIMA_CUSTO, VLRCIF_CUSTO, "
        "VLRCDF_CUSTO, VLRMOD_CUSTO, VLRMOI_CUSTO, VLRTOTAL_CUSTO from CUSTO "
        "where TIPO_CUSTO = 2 and ATIVO_CUSTO = TRUE order by IDENTIFICADOR_CUSTO, ID_CUSTO");
    q.open();
    std::vector<ProductCost> out;
    for (; !q.eof(); q.next()) {
        const auto number = [&](const char* column) {
            // Every cost column is read as a float and widened to double.
            return static_cast<double>(q.field(column).asFloat());
        };
        out.push_back({q.field("IDENTIFICADOR_CUSTO").asString(), q.field("DESC_CUSTO").asString(),
                       number("VLRTMATPRIMA_CUSTO"), number("VLRCIF_CUSTO"), number("VLRCDF_CUSTO"),
                       number("VLRMOD_CUSTO"), number("VLRMOI_CUSTO"), number("VLRTOTAL_CUSTO")});
    }
    return out;
}

// The unit costs of the previous complete run, by product identity; nullopt before the first.
std::optional<std::map<std::string, double>> previousProductCosts(db::Connection& c) {
    // A missing table gives nullopt, which tells the report there was no previous run rather than
    // a run with no products.
    if (!tableExists(c, kProductHistoryTable))
        return std::nullopt;
    db::Query q(c, std::string("select IDENTITY_KEY, UNIT_COST from ") + kProductHistoryTable);
    q.open();
    std::map<std::string, double> costs;
    for (; !q.eof(); q.next())
        costs[q.field("IDENTITY_KEY").asString()] =
            static_cast<double>(q.field("UNIT_COST").asFloat());
    return costs;
}

// One finished step: its event, its title, the rows the working attachment wrote during it and its
// wall time in seconds.
struct StepResult {
    std::string event;
    std::string title;
    std::int64_t rows = 0;
    double seconds = 0;
};

// Keeps the step totals and the product costs of a complete run for the next one.
void saveRun(db::Connection& c, const std::vector<StepResult>& steps,
             const std::vector<ProductCost>& products) {
    // Both history tables are created on the first save; from then on previousRun and
    // previousProductCosts find them.
    if (!tableExists(c, kProductHistoryTable))
        c.execute(std::string("create table ") + kProductHistoryTable +
                  " (IDENTITY_KEY varchar(30) not null primary key, UNIT_COST double precision)");
    if (!tableExists(c, kHistoryTable))
        c.execute(std::string("create table ") + kHistoryTable +
                  " (STEP_EVENT varchar(64) not null primary key, ROWS_WRITTEN bigint, "
                  "SECONDS double precision, RUN_AT timestamp)");
    // The step rows and product rows below are committed together by the scope.commit at the end.
    db::TransactionScope scope(c, db::CommitBound::none());
    for (const StepResult& s : steps) {
        db::Query q(c, std::string("update or insert into ") + kHistoryTable +
                           " (STEP_EVENT, ROWS_WRITTEN, SECONDS, RUN_AT) values (:EVENTO, "
                           ":LINHAS, :SEGUNDOS, current_timestamp) matching (STEP_EVENT)");
        q.setParam("EVENTO", s.event);
        q.setParam("LINHAS", s.rows);
        q.setParam("SEGUNDOS", static_cast<long double>(s.seconds));
        q.exec();
    }
    // Products are replaced, not merged, so a product no longer in CUSTO drops out. Step rows are
    // updated in place, so a step that no longer runs keeps its old row.
    c.execute(std::string("delete from ") + kProductHistoryTable);
    for (const ProductCost& p : products) {
        db::Query q(c, std::string("update or insert into ") + kProductHistoryTable +
                           " (IDENTITY_KEY, UNIT_COST) values (:PRODUTO, :CUSTO) "
                           "matching (IDENTITY_KEY)");
        q.setParam("PRODUTO", p.identity);
        q.setParam("CUSTO", static_cast<long double>(p.total));
        q.exec();
    }
    scope.commit();
}

// Formats the local time as day/month/year hours:minutes:seconds for the report header.
std::string now() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", &local);
    return text;
}

void writeReport(const fs::path& file, const std::string& html) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << html;
    out.close();
    // Checked after close, so a failure to flush the last bytes is reported too.
    if (!out)
        throw ToolError("cannot write the report " + file.string());
}

// Rounds to whole seconds and prints minutes:seconds. For example, 125.6 s becomes 126 and shows
// as 2:06. Minutes are not split into hours, so 3700 s shows as 61:40.
std::string duration(double seconds) {
    const long long s = static_cast<long long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

// Draws the progress of the running step from a second attachment until stopped.
class ProgressWatch {
  public:
    struct Step {
        std::string label;                  // "6/13 piece formulas"
        std::optional<std::int64_t> total;  // rows of the previous run
        std::int64_t base = 0;              // the working attachment's rows before the step
    };

    // monitor is used only by the watch's thread, so it must be a different connection from the
    // one running the steps.
    ProgressWatch(db::Connection& monitor, std::int64_t attachment, bool terminal,
                  std::ostream& out)
        : monitor_(monitor), attachment_(attachment), terminal_(terminal), out_(out) {}
    ~ProgressWatch() { stop(); }
    ProgressWatch(const ProgressWatch&) = delete;
    ProgressWatch& operator=(const ProgressWatch&) = delete;

    // step_ is replaced only after stop has joined the old thread, so no thread ever reads a
    // half-written step.
    void start(Step step) {
        stop();
        step_ = std::move(step);
        stopping_ = false;
        thread_ = std::thread([this] { loop(); });
    }

    // Ends the drawing; a terminal's bar line is cleared for the step's closing line.
    void stop() {
        // Returns at once when no thread runs, so the destructor after an explicit stop does
        // nothing.
        if (!thread_.joinable())
            return;
        {
            std::lock_guard guard(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
        // \r returns to the start of the line and ESC [K erases it, so the next output begins on a
        // clean line.
        if (terminal_ && drawn_)
            out_ << "\r\x1b[K" << std::flush;
        drawn_ = false;
    }

  private:
    // Wakes every 250 ms until stopping_ is set. The mutex is held except while waiting, so stop
    // can only set the flag between readings.
    void loop() {
        const auto started = Clock::now();
        auto lastPlain = started;
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(250), [&] { return stopping_; })) {
            std::int64_t done = 0;
            try {
                // Subtracting the step's base leaves only the rows written since this step
                // started.
                done = totalOf(tableWrites(monitor_, attachment_)) - step_.base;
            } catch (const std::exception&) {
                continue;  // a missed reading only delays the bar
            }
            const auto now = Clock::now();
            const double elapsed = std::chrono::duration<double>(now - started).count();
            // Without a terminal, a line is printed at most every 10 seconds, because each reading
            // becomes a new line instead of redrawing the old one.
            if (!terminal_ && now - lastPlain < std::chrono::seconds(10))
                continue;
            lastPlain = now;
            draw(done, elapsed);
        }
    }

    void draw(std::int64_t done, double elapsed) {
        // The rate is the average since the step began, not the rate of the latest interval.
        const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
        char counts[160];
        if (step_.total && *step_.total > 0) {
            // A step that writes more than last time raises the total to done, so the time left
            // shows 0:00 instead of going negative.
            const std::int64_t total = std::max(*step_.total, done);
            // Before the first row there is no rate to tell the time left by.
            const std::string left =
                rate > 0 ? duration(static_cast<double>(total - done) / rate) : "-:--";
            std::snprintf(counts, sizeof counts, "%lld/%lld rows  %.0f rows/s  %s left",
                          static_cast<long long>(done), static_cast<long long>(total), rate,
                          left.c_str());
        } else {
            std::snprintf(counts, sizeof counts, "%lld rows  %.0f rows/s",
                          static_cast<long long>(done), rate);
        }
        if (!terminal_) {
            out_ << "  " << step_.label << ": " << counts << "\n" << std::flush;
            return;
        }
        constexpr int kWidth = 24;
        int filled = 0;
        // For example, a total of 1000 with 250 done fills 24 * 0.25 = 6 of the 24 places; the
        // fill is capped at full.
        if (step_.total && *step_.total > 0)
            filled = static_cast<int>(
                kWidth * std::min<double>(1.0, static_cast<double>(done) / *step_.total));
        const std::string bar = step_.total && *step_.total > 0
                                    ? std::string(filled, '#') + std::string(kWidth - filled, '.')
                                    : std::string(kWidth, '?');
        out_ << "\r\x1b[K  " << step_.label << "  [" << bar << "]  " << counts << std::flush;
        drawn_ = true;
    }

    db::Connection& monitor_;
    const std::int64_t attachment_;
    const bool terminal_;
    std::ostream& out_;
    Step step_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool drawn_ = false;
};

}  // namespace

void calc(const CalcOptions& options, std::ostream& out) {
    const db::ConnectionParams params = connectionParams(options);
    const std::string database = params.connectionString();
    // The cost events of the servers on this machine hold the same lock while they run; it is
    // taken before the file is opened, so that a waiting run holds nothing of it.
    db::DatabaseLock lock(params);
    db::Connection worker(params);
    // This second attachment serves the watch thread, so monitoring queries never use the working
    // connection while a step runs on it.
    db::Connection monitor(params);
    try {
        worker.open();
        monitor.open();
    } catch (const db::DbError& e) {
        throw ToolError("cannot open " + database + ": " + e.what());
    }
    // --dias overrides the value stored in the database.
    const int dias = options.diasUteis ? *options.diasUteis : workingDays(worker);
    const std::map<std::string, std::int64_t> previous = previousRun(worker);
    // The working attachment's id, used for every counter reading, including those made from the
    // monitor connection.
    const std::int64_t attachment = currentAttachment(worker);
    const auto& steps = cost::fullCalculation();
    out << "calculating " << database << " with " << dias << " working days\n" << std::flush;

    // Counters before the first step; the per-step counts and the final per-table difference are
    // both measured from here.
    const TableWrites before = tableWrites(worker, attachment);
    TableWrites stepStart = before;
    std::vector<StepResult> results;
    ProgressWatch watch(monitor, attachment, options.terminal, out);
    const auto runStart = Clock::now();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const cost::CalculationStep& step = steps[i];
        const std::string label = std::to_string(i + 1) + "/" + std::to_string(steps.size()) + " " +
                                  std::string(step.title);
        // base is the counter total at the step's start; the total comes from the previous run's
        // row for the same event, when there is one.
        ProgressWatch::Step shown{label, std::nullopt, totalOf(stepStart)};
        if (auto it = previous.find(std::string(step.event)); it != previous.end())
            shown.total = it->second;
        watch.start(shown);
        const auto started = Clock::now();
        std::string failure;
        try {
            // Every step runs on the worker in one shared transaction. A failure arrives either as
            // returned text or as an exception, and both are handled the same way.
            failure = step.run(worker, dias, cost::CommitMode::SharedTransaction);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        // The watch is stopped before any output, so its bar line is cleared before the step's
        // result or error is printed.
        watch.stop();
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        // A failed step ends the run at once: no later step runs and nothing is saved, since
        // saveRun is reached only after every step has finished.
        if (!failure.empty())
            throw ToolError("step " + label + " (" + std::string(step.event) + ") failed after " +
                            duration(seconds) + ": " + failure);
        const TableWrites now = tableWrites(worker, attachment);
        // For example, a total of 1200 at the step's start and a reading of 1500 give 300 rows for
        // this step.
        const std::int64_t rows = totalOf(now) - totalOf(stepStart);
        stepStart = now;
        results.push_back({std::string(step.event), std::string(step.title), rows, seconds});
        char line[200];
        std::snprintf(line, sizeof line, "  %-62s %8lld rows %8.2f s\n",
                      (label + " (" + std::string(step.event) + ")").c_str(),
                      static_cast<long long>(rows), seconds);
        out << line << std::flush;
    }
    const double total = std::chrono::duration<double>(Clock::now() - runStart).count();

    // stepStart now holds the counters after the last step, so this is what the whole run wrote,
    // table by table.
    const TableWrites written = difference(stepStart, before);
    out << "rows written per table:\n";
    char line[200];
    std::snprintf(line, sizeof line, "  %-31s %10s %10s %10s\n", "table", "inserted", "updated",
                  "deleted");
    out << line;
    for (const auto& [table, w] : written) {
        std::snprintf(line, sizeof line, "  %-31s %10lld %10lld %10lld\n", table.c_str(),
                      static_cast<long long>(w.inserted), static_cast<long long>(w.updated),
                      static_cast<long long>(w.deleted));
        out << line;
    }
    std::snprintf(line, sizeof line, "done: %zu steps in %.2f s, %lld rows written\n", steps.size(),
                  total, static_cast<long long>(totalOf(written)));
    out << line << std::flush;

    const std::vector<ProductCost> products = productCosts(worker);
    if (options.report) {
        CalcReport report;
        report.database = database;
        report.finishedAt = now();
        report.diasUteis = dias;
        report.products = products;
        // Read before saveRun replaces them, so the changes compare against the previous complete
        // run.
        const auto before = previousProductCosts(worker);
        report.hadPreviousRun = before.has_value();
        if (before)
            report.changes = largestChanges(products, *before, kChangesShown);
        for (const StepResult& s : results)
            report.steps.push_back({s.title, s.event, s.rows, s.seconds});
        report.seconds = total;
        writeReport(*options.report, reportHtml(report));
        out << "report: " << options.report->string() << "\n" << std::flush;
    }
    // Saved last, so the next run's progress totals and cost changes come from this run.
    saveRun(worker, results, products);
}

}  // namespace tarvento::tools
