// Manual measurement, not a test: copies one table through CopyTableRows into a sink that only
// counts (or into a new destination file with --file PATH) and prints the peak memory, so one can
// see that memory does not grow with the table. With --stop-after N it requests a stop after N
// rows and prints how long the stage took to return (the rest of the stream is drained).
//
//   copy_memory_probe DATABASE TABLE [--file PATH] [--stop-after N]
// Server address from ROWVANE_TEST_MYSQL_HOST, _PORT, _USER, _PASSWORD.
#include <mysql.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "convert/schema_mapping.h"
#include "convert/table_stages.h"
#include "target/target_database.h"
#include "tests/convert/stages/stage_fakes.h"

namespace {

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

const char* Env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value == nullptr ? fallback : value;
}

// Counts statements; asks for a stop after `stop_after` INSERTs when that is not zero.
class CountingSink : public rowvane::convert::StatementSink {
 public:
  CountingSink(std::atomic<bool>& stop, long stop_after, rowvane::target::TargetDatabase* target)
      : stop_(stop), stop_after_(stop_after), target_(target) {}
  rowvane::Status Execute(std::string_view sql) override {
    if (sql.starts_with("INSERT") && ++inserts_ == stop_after_) stop_ = true;
    return target_ == nullptr ? rowvane::Status::Ok() : target_->Execute(sql);
  }
  const std::vector<rowvane::target::DeclinedIndex>& DeclinedIndexes() const override {
    return target_ == nullptr ? none_ : target_->declined_indexes();
  }

 private:
  std::atomic<bool>& stop_;
  long stop_after_;
  long inserts_ = 0;
  rowvane::target::TargetDatabase* target_;
  std::vector<rowvane::target::DeclinedIndex> none_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DATABASE TABLE [--file PATH] [--stop-after N]\n", argv[0]);
    return 2;
  }
  std::string file;
  long stop_after = 0;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--file") file = argv[i + 1];
    if (option == "--stop-after") stop_after = std::atol(argv[i + 1]);
  }
  mysql_library_init(0, nullptr, nullptr);
  MYSQL* source = mysql_init(nullptr);
  mysql_options(source, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (mysql_real_connect(
          source, Env("ROWVANE_TEST_MYSQL_HOST", "127.0.0.1"),
          Env("ROWVANE_TEST_MYSQL_USER", "root"), Env("ROWVANE_TEST_MYSQL_PASSWORD", ""), argv[1],
          static_cast<unsigned int>(std::atoi(Env("ROWVANE_TEST_MYSQL_PORT", "3306"))), nullptr,
          0) == nullptr) {
    std::fprintf(stderr, "connect: %s\n", mysql_error(source));
    return 1;
  }
  rowvane::target::TargetDatabase target;
  rowvane::target::TargetDatabase* target_used = nullptr;
  if (!file.empty()) {
    std::remove(file.c_str());
    rowvane::Status status = rowvane::target::CreateDatabaseFile(file);
    if (status.ok()) status = target.Open(file);
    if (!status.ok()) {
      std::fprintf(stderr, "destination: %s\n", status.ToString().c_str());
      return 1;
    }
    target_used = &target;
  }
  std::atomic<bool> stop{false};
  CountingSink sink(stop, stop_after, target_used);
  rowvane::convert::testing::RecordingWindow window;
  rowvane::convert::StageContext context{window, source, sink, stop, nullptr, nullptr};
  rowvane::convert::TableReport report;
  const long before = PeakKilobytes();
  const auto start = std::chrono::steady_clock::now();
  rowvane::convert::TableStages& stages = rowvane::convert::DefaultTableStages();
  std::optional<rowvane::convert::TablePlan> plan = std::move(stages.PlanTables(
      context, rowvane::convert::MappingFor(rowvane::convert::SchemaMode::kClassic), {argv[2]})[0]);
  if (!plan) {
    std::fprintf(stderr, "the table could not be described\n");
    return 1;
  }
  stages.CreateTable(context, *plan, &report);
  stages.CopyTableRows(context, *plan, &report);
  const auto copied = std::chrono::steady_clock::now();
  if (target_used != nullptr) (void)target.Close();
  const double seconds = std::chrono::duration<double>(copied - start).count();
  std::printf("rows read %lld, inserted %lld, rejected %lld, stopped %d\n",
              static_cast<long long>(report.rows_read),
              static_cast<long long>(report.rows_inserted),
              static_cast<long long>(report.rows_rejected), report.stopped ? 1 : 0);
  std::printf("stages took %.2f s; peak RSS before %ld KB, after %ld KB\n", seconds, before,
              PeakKilobytes());
  mysql_close(source);
  mysql_library_end();
  return 0;
}
