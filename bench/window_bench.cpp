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
void keystroke(benchmark::State& state, const char* base, const char* key) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto folder = std::filesystem::temp_directory_path() / "tessavon-bench" /
                      ("window-" + std::to_string(count));
  std::filesystem::create_directories(folder);
  if (!std::filesystem::exists(folder / "diming.rar")) {
    bench::writeplaces(bench::generateplaces(count, TESSAVON_SAMPLE_CSV), folder / "diming.rar");
  }
  QDir::setCurrent(QString::fromStdString(folder.string()));

  Form1 form;
  form.show();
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

BENCHMARK(BM_keystroke_fullscan)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_keystroke_pinyin)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_keystroke_oneinthousand)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
