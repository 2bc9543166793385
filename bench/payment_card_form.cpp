// The card form's cost: a frame of the shown form with six filled fields (checks, brand, the
// UI step with the focused input's caret), typing a card number through the formatter, and a
// pointer hit test that passes the scroll view's mask.
#include <benchmark/benchmark.h>

#include "engine/testing.h"
#include "engine/ui.h"
#include "engine/ui_input.h"
#include "engine/world.h"
#include "payment/credit_card_ui.h"

using namespace payment;

namespace {

struct Form {
    engine::testing::Harness h;
    CreditCardUI* ui = nullptr;
    Form() {
        h.Build([] { CreateCreditCardUI(); });
        ui = CreditCardUI::Instance.get();
        ui->Show({});
        h.Step();
    }
    void fill() {
        ui->if_cardnumber->Value("4111 1111 1111 1111 ");
        ui->if_carddate->Value("12/30");
        ui->if_cardcvc->Value("123");
        ui->if_firstname->Value("Ann");
        ui->if_lastname->Value("Lee");
        ui->if_email->Value("ann.lee@example.com");
        ui->if_email->inputField->ActivateInputField();
        h.Step();
    }
};

void BM_FilledFormFrame(benchmark::State& state) {
    Form f;
    f.fill();
    for (auto _ : state) f.h.Step();
    if (f.ui->checkCount != 6) state.SkipWithError("the form does not pass");
}
BENCHMARK(BM_FilledFormFrame);

// Sixteen digits, each its own change with the number formatter rewriting the text.
void BM_TypeCardNumber(benchmark::State& state) {
    Form f;
    engine::TextInput* in = f.ui->if_cardnumber->inputField.get();
    in->ActivateInputField();
    for (auto _ : state) {
        in->setText("");
        f.ui->if_cardnumber->lastLength = 0;
        for (char c : std::string("4111111111111111")) in->Append(std::string(1, c));
        benchmark::DoNotOptimize(in->text());
    }
    state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_TypeCardNumber);

void BM_HitTestThroughTheMask(benchmark::State& state) {
    Form f;
    engine::Rect r = f.ui->if_email->rectTransform()->screenRect();
    engine::Vec2 at{r.x + r.w / 2, r.y + r.h - 5};
    for (auto _ : state) benchmark::DoNotOptimize(engine::UI::HitTest(at));
}
BENCHMARK(BM_HitTestThroughTheMask);

}  // namespace

BENCHMARK_MAIN();
