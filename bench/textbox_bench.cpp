// The text box on a large document of one line: searching its text (the model's search alone,
// and the find bar's Enter: search, select, scroll), and what a screen reader's queries by
// offset cost near its end (offscreen).

#include "inputs.h"

#include "ui/application.h"
#include "ui/findbar.h"
#include "ui/editor/textbox.h"

#include <benchmark/benchmark.h>

#include <QAccessible>
#include <QLineEdit>

#include <map>
#include <memory>

namespace {

const QString& document(int megabytes)
{
    static std::map<int, QString> cache;
    auto [it, fresh] = cache.try_emplace(megabytes);
    if (fresh)
        it->second = QString::fromUtf8(benchXml(qsizetype(megabytes) << 20, false));
    return it->second;
}

// Released before the application object, as widgets must be.
std::map<int, std::unique_ptr<TextBox>>& boxes()
{
    static std::map<int, std::unique_ptr<TextBox>> made;
    return made;
}

// A box holding the document, wrapped as far as its end (as after scrolling there once).
TextBox& box(int megabytes)
{
    auto& b = boxes()[megabytes];
    if (!b) {
        b = std::make_unique<TextBox>();
        b->resize(815, 151);
        b->setReadOnly(true);
        b->setText(document(megabytes));
        b->lineCount();
    }
    return *b;
}

// The closing tag is the document's last word and found nowhere else.
void FindAtEnd(benchmark::State& state)
{
    const TextModel& model = box(int(state.range(0))).model();
    const auto cs = state.range(1) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const QString needle = QStringLiteral("</nfeProc>");
    for (auto _ : state)
        benchmark::DoNotOptimize(model.find(needle, 0, TextModel::Direction::Forward, cs));
    state.SetBytesProcessed(int64_t(state.iterations()) * model.size() * 2);
    state.SetLabel(cs == Qt::CaseSensitive ? "case-sensitive" : "any case");
}

// Enter in the find bar: the one match, at the end, is found again from the start each time,
// selected, and scrolled to.
void FindBarEnter(benchmark::State& state)
{
    TextBox& b = box(int(state.range(0)));
    auto* bar = b.findChild<FindBar*>();
    if (!bar)
        bar = new FindBar(&b);
    bar->field()->setText(QStringLiteral("</nfeProc>"));
    for (auto _ : state) {
        bar->findNext();
        benchmark::DoNotOptimize(b.cursorPosition());
    }
    if (b.selectedText() != bar->field()->text())
        state.SkipWithError("the match was not selected");
}

// Text at an offset near the end, for each unit a reader asks for.
void AccessibleTextAtOffset(benchmark::State& state)
{
    TextBox& b = box(int(state.range(0)));
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(&b)->textInterface();
    const auto boundary = QAccessible::TextBoundaryType(state.range(1));
    const int offset = text->characterCount() - 1000;
    int start = 0, end = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(text->textAtOffset(offset, boundary, &start, &end));
    static const char* const names[] = {"char", "word", "sentence", "paragraph", "line"};
    state.SetLabel(names[state.range(1)]);
}

} // namespace

BENCHMARK(FindAtEnd)->ArgsProduct({{1, 16, 64}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(FindBarEnter)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(AccessibleTextAtOffset)
    ->ArgsProduct({{64},
                   {QAccessible::CharBoundary, QAccessible::WordBoundary,
                    QAccessible::SentenceBoundary, QAccessible::ParagraphBoundary,
                    QAccessible::LineBoundary}})
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int appArgc = 1;
    TApplication app(appArgc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    boxes().clear();
    return 0;
}
