// The window's keystroke latency: from a key typed into the query box to
// the result text being set, in the real Form1 under the offscreen platform,
// over synthetic tables of 10,000 and 1,000,000 places.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTest>

#include "bench/placegen.h"
#include "window/form1.h"

namespace {

using namespace tessavon;

// Types key into a query box that holds base, timing the key alone: from
// the key event to the lookup having set its result text.
// Makes the current folder one with a table of count places, made once.
void intotable(std::size_t count) {
  const auto folder = std::filesystem::temp_directory_path() / "tessavon-bench" /
                      ("window-" + std::to_string(count));
  std::filesystem::create_directories(folder);
  if (!std::filesystem::exists(folder / "diming.rar")) {
    bench::writeplaces(bench::generateplaces(count, TESSAVON_SAMPLE_CSV), folder / "diming.rar");
  }
  QDir::setCurrent(QString::fromStdString(folder.string()));
}

void keystroke(benchmark::State& state, const char* base, const char* key) {
  intotable(static_cast<std::size_t>(state.range(0)));

  Form1 form;
  form.show();
  form.waitforindex();
  auto* query = form.findChild<QLineEdit*>("Text1");
  query->setFocus();
  const QString text = QString::fromUtf8(key);
  for (auto _ : state) {
    state.PauseTiming();
    query->setText(QString::fromUtf8(base));
    query->end(false);
    state.ResumeTiming();
    QTest::sendKeyEvent(QTest::Click, query, Qt::Key_unknown, text, Qt::NoModifier);
  }
  state.counters["lines"] = static_cast<double>(form.findChild<QPlainTextEdit*>("Text2")->toPlainText().count('\n'));
}

// 无名 is in no name: the key reads all of the file, exact and wide.
void BM_keystroke_fullscan(benchmark::State& state) { keystroke(state, "无", "名"); }
// 永安 is one place in a thousand: the key reads 20,000 places.
void BM_keystroke_oneinthousand(benchmark::State& state) { keystroke(state, "永", "安"); }

// Pinyin that no name begins with: the wide match reads all of the file.
void BM_keystroke_pinyin(benchmark::State& state) { keystroke(state, "zzzzz", "z"); }

// The first key after the window has opened, whatever is made for the
// table then: the window is opened untimed, as a person opens it and
// starts to type. ITEMS: 10,000,000 places where TESSAVON_BENCH_LARGE is
// set (a table of 1.1 GB).
void firstkeystroke(benchmark::State& state, const QString& key) {
  intotable(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto form = std::make_unique<Form1>();
    form->show();
    auto* query = form->findChild<QLineEdit*>("Text1");
    query->setFocus();
    state.ResumeTiming();
    QTest::sendKeyEvent(QTest::Click, query, Qt::Key_unknown, key, Qt::NoModifier);
    state.PauseTiming();
    form.reset();
    state.ResumeTiming();
  }
}

// 永, which many names begin with: the list is full early. 〇, which no
// name begins with: all of the file is read.
void BM_first_keystroke(benchmark::State& state) { firstkeystroke(state, QStringLiteral("永")); }
void BM_first_keystroke_fullscan(benchmark::State& state) { firstkeystroke(state, QStringLiteral("〇")); }

BENCHMARK(BM_first_keystroke)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_first_keystroke_fullscan)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_keystroke_fullscan)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_keystroke_pinyin)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_keystroke_oneinthousand)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!qgetenv("TESSAVON_BENCH_LARGE").isEmpty()) {
    benchmark::RegisterBenchmark("BM_first_keystroke", BM_first_keystroke)
        ->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("BM_first_keystroke_fullscan", BM_first_keystroke_fullscan)
        ->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);
  }
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
