// The waiting indicator: cells by name, the spinner, and a cell that takes the pointer.
#include <gtest/gtest.h>

#include "engine/testing.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "payment/deposit_info_ui.h"
#include "payment/waitting_ui.h"
#include "server/server_links.h"

using namespace payment;
using engine::GameObject;

namespace {

// Drives the waiting indicator through Show and Hide and reads the effect from its cells, from the
// scene objects behind them and from taps that do or don't reach a button. The fixture builds a
// new indicator in a new harness for each test, so cells never carry over. Cells are keyed by
// name: Show makes one or wakes the existing one, Hide switches it off but keeps it. Tests that
// depend on time or the pointer also step the harness.
class WaittingUITest : public ::testing::Test {
protected:
    WaittingUITest() {
        root_ = CreateWaittingUI();
        // Read after CreateWaittingUI, because creating the indicator is what sets Instance; the
        // first test asserts that it did.
        ui_ = WaittingUI::Instance.get();
    }
    // Declared first, so the harness is up before the constructor body creates objects and is torn
    // down after the other members.
    engine::testing::Harness h_;
    GameObject* root_ = nullptr;
    WaittingUI* ui_ = nullptr;
};

TEST_F(WaittingUITest, SameNameSharesOneCellUnderTheIndicatorsOwnNode) {
    ASSERT_NE(ui_, nullptr);
    ASSERT_TRUE(ui_->cellTemp);
    EXPECT_FALSE(ui_->cellTemp->activeSelf());
    ui_->Show("DepositInfoUI", nullptr, "");
    ui_->Show("DepositInfoUI", nullptr, "");
    ASSERT_EQ(ui_->cells.size(), 1u);
    // The reference is kept across later calls, which holds only while no cell is added; the size
    // check after the last Show confirms that.
    const auto& cell = ui_->cells[0];
    GameObject* go = cell.gameObject.get();
    ASSERT_NE(go, nullptr);
    // With no parent given, the object is named after the indicator's node and hung under it. The
    // key "DepositInfoUI" appears only in the lookup, not in the object's name.
    EXPECT_EQ(go->name, "Waitting_WaittingUI");
    EXPECT_EQ(go->transform()->parent(), root_->transform());
    EXPECT_TRUE(go->activeInHierarchy());
    ASSERT_TRUE(cell.text_desc);
    EXPECT_FALSE(cell.text_desc->gameObject()->activeSelf());  // empty text: hidden
    ui_->Hide("DepositInfoUI");
    // Hide switches the object off and sets status to 0 but leaves the cell in the list, so the
    // next Show finds it and the count stays at 1.
    EXPECT_FALSE(go->activeSelf());
    EXPECT_EQ(cell.status, 0);
    ui_->Show("DepositInfoUI", nullptr, "Loading");
    EXPECT_EQ(ui_->cells.size(), 1u);
    EXPECT_TRUE(go->activeSelf());
    EXPECT_TRUE(cell.text_desc->gameObject()->activeSelf());
    EXPECT_EQ(cell.text_desc->text, "Loading");
    ui_->Hide("never shown");  // nothing happens
    EXPECT_TRUE(go->activeSelf());
}

TEST_F(WaittingUITest, NamesAreIndependentAndAParentNamesItsCell) {
    GameObject* panel = nullptr;
    h_.Build([&] {
        GameObject* canvas = engine::CreateGameObject("SceneCanvas");
        canvas->AddComponent<engine::Canvas>();
        panel = engine::UI::CreateNode("PageletCanvas", canvas, {960, 540}, {800, 600});
    });
    ui_->Show(panel, "Please wait");
    ui_->Show("CreditCardUI", nullptr, "");
    ASSERT_EQ(ui_->cells.size(), 2u);
    EXPECT_TRUE(ui_->IsShowing("PageletCanvas"));
    EXPECT_TRUE(ui_->IsShowing("CreditCardUI"));
    GameObject* first = ui_->FindCell("PageletCanvas")->gameObject.get();
    EXPECT_EQ(first->name, "Waitting_PageletCanvas");
    EXPECT_EQ(first->transform()->parent(), panel->transform());
    EXPECT_EQ(ui_->FindCell("PageletCanvas")->text_desc->text, "Please wait");
    ui_->Hide("PageletCanvas");
    EXPECT_FALSE(ui_->IsShowing("PageletCanvas"));
    EXPECT_TRUE(ui_->IsShowing("CreditCardUI"));
    // A later Show with another parent reuses the cell where it is.
    ui_->Show("PageletCanvas", nullptr, "");
    EXPECT_EQ(ui_->cells.size(), 2u);
    EXPECT_EQ(first->transform()->parent(), panel->transform());
    // The dispatchers reach it through the server links.
    NetWork::ServerLinks::Current().hideWaitting("CreditCardUI");
    EXPECT_FALSE(ui_->IsShowing("CreditCardUI"));
    NetWork::ServerLinks::Current().showWaitting("Courier", nullptr, "x");
    EXPECT_TRUE(ui_->IsShowing("Courier"));
}

TEST_F(WaittingUITest, TheBoxIsWiderThanTheDepositPanelAndItsButtons) {
    h_.Build([] { CreateDepositInfoUI(); });
    h_.Step();
    DepositInfoUI* deposit = DepositInfoUI::Instance.get();
    ASSERT_NE(deposit, nullptr);
    deposit->Show(Commodity{});
    ui_->Show("DepositInfoUI", nullptr, "");
    h_.Step();
    engine::Transform* box = ui_->FindCell("DepositInfoUI")->gameObject->transform()->Find("Panel");
    ASSERT_NE(box, nullptr);
    engine::Rect b = box->gameObject()->GetComponent<engine::UiRect>()->screenRect();
    GameObject* window = deposit->gameObject()->Find("No_Main/Window");
    for (GameObject* g : {window, deposit->OnPaypal->gameObject(), deposit->OnCredit->gameObject()}) {
        engine::Rect r = g->GetComponent<engine::UiRect>()->screenRect();
        EXPECT_LE(b.x, r.x) << g->name;
        EXPECT_GE(b.x + b.w, r.x + r.w) << g->name;
    }
}

TEST_F(WaittingUITest, SpinnerTurnsAtItsSpeedWhileShown) {
    ui_->Show("spin", nullptr, "");
    // One frame passes before the start angle is read, so the measurement covers a spinner that is
    // already running.
    h_.Step();
    auto* spinner = ui_->FindCell("spin")->gameObject->transform()->Find("Spinner");
    ASSERT_NE(spinner, nullptr);
    auto* sp = spinner->gameObject()->GetComponent<ImageSpiner>();
    ASSERT_NE(sp, nullptr);
    EXPECT_FLOAT_EQ(sp->speed, -200);
    EXPECT_TRUE(sp->rtf);
    float before = spinner->localRotationZ();
    h_.Step(30);  // half a second
    // Speed is in degrees per second: -200 over 30 frames of 1/60 s gives -100. The tolerance
    // covers the rounding of 30 small additions.
    EXPECT_NEAR(spinner->localRotationZ() - before, -100.0f, 0.01f);
}

// Counts the taps that get through to the button. It is a component because the listener is
// registered as an object plus a member function.
class Counter : public engine::Component {
public:
    int clicks = 0;
    void Click() { ++clicks; }
};

// Three taps on the same spot, the button's centre, give counts of 1, 1 and 2: the cell swallows
// the middle one although it belongs to another canvas, and Hide gives the pointer back.
TEST_F(WaittingUITest, AShownCellTakesThePointerFromTheSceneBelow) {
    Counter* counter = nullptr;
    h_.Build([&] {
        GameObject* canvas = engine::CreateGameObject("SceneCanvas");
        canvas->AddComponent<engine::Canvas>();
        GameObject* b = engine::UI::CreateNode("Buy", canvas, {960, 540}, {200, 100});
        engine::UI::AddImage(b, "");
        counter = b->AddComponent<Counter>();
        b->AddComponent<engine::Button>()->AddListener(counter, &Counter::Click);
    });
    h_.Step();
    h_.TapScreen({960, 540});
    EXPECT_EQ(counter->clicks, 1);
    ui_->Show("DepositInfoUI", nullptr, "");
    h_.TapScreen({960, 540});
    EXPECT_EQ(counter->clicks, 1);
    ui_->Hide("DepositInfoUI");
    h_.TapScreen({960, 540});
    EXPECT_EQ(counter->clicks, 2);
}

}  // namespace
